/*
 * Gives a 32-bit millisecond counter taken from the steady clock and truncated so that it wraps,
 * unless a test has installed a replacement source function.
 */
#include "platform/ticks.h"

#include <chrono>

namespace {
std::function<uint32_t()> &source()
{
    static std::function<uint32_t()> s;
    return s;
}
} // namespace

uint32_t GetTickCount()
{
    if (source())
        return source()();
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickCountSource(std::function<uint32_t()> s)
{
    source() = std::move(s);
}

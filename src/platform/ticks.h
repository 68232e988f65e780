#pragma once

#include <cstdint>
#include <functional>

// The system's millisecond tick counter, 32 bits wide: it wraps every
// 2^32 ms, so differences are taken in unsigned 32-bit arithmetic.
uint32_t GetTickCount();

// Tests replace the counter (for example to stand just before a wrap);
// an empty function puts the real one back.
void SetTickCountSource(std::function<uint32_t()> source);

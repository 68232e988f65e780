#include "platform/fbrowpipe.h"

#include "platform/fbclient.h"

using namespace Firebird;

namespace Fb {

RowPipe::RowPipe(IResultSet *cursor, unsigned messageLength)
    : m_cursor(cursor), m_stride((messageLength + 7u) & ~7u), m_thread([this] { Run(); })
{
}

RowPipe::~RowPipe()
{
    m_stop = true;
    m_thread.join();
}

bool RowPipe::Next(std::unique_ptr<unsigned char[]> &block, unsigned &rows)
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_blocks.empty() || m_done; });
    if (!m_blocks.empty()) {
        block = std::move(m_blocks.front().first);
        rows = m_blocks.front().second;
        m_blocks.pop_front();
        return true;
    }
    if (m_error)
        std::rethrow_exception(m_error);
    return false;
}

void RowPipe::Run()
{
    const size_t blockSize = size_t(m_stride) * kRowsPerBlock;
    std::unique_ptr<unsigned char[]> block;
    unsigned rows = 0;
    auto hand = [&] {
        std::lock_guard lock(m_mutex);
        m_blocks.emplace_back(std::move(block), rows);
        rows = 0;
        m_ready.notify_one();
    };
    // Nothing may leave the thread: a failure (the fetch's, or memory's)
    // is raised again on the caller's thread, after the rows before it.
    std::exception_ptr error;
    try {
        Status st;
        for (;;) {
            // Left uninitialised: the client writes every byte the reader looks at.
            if (!block)
                block.reset(new unsigned char[blockSize]);
            if (m_stop || m_cursor->fetchNext(&st, block.get() + size_t(rows) * m_stride) != IStatus::RESULT_OK)
                break;
            if (++rows == kRowsPerBlock)
                hand();
        }
    } catch (...) {
        error = std::current_exception();
    }
    try {
        if (rows)
            hand();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_error = error;
    m_done = true;
    m_ready.notify_one();
}

} // namespace Fb


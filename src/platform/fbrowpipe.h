#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <firebird/Interface.h>

namespace Fb {

// Fetches the rows of an open cursor on a thread of its own while the caller
// turns the rows that have come into values, so the client's network work and
// the conversion overlap. Only this thread calls the client meanwhile (no blob
// columns), and the client serialises calls on an attachment anyway.
class RowPipe
{
public:
    // Below this many rows a result is fetched by the caller: the thread pays
    // off only for long ones.
    static constexpr int RowsBeforePipe = 500;

    RowPipe(Firebird::IResultSet *cursor, unsigned messageLength);
    ~RowPipe();
    unsigned Stride() const { return m_stride; }

    // The next block of rows, one every Stride() bytes; false at the end.
    // A fetch error is raised here, on the caller's thread.
    bool Next(std::unique_ptr<unsigned char[]> &block, unsigned &rows);

private:
    static constexpr unsigned kRowsPerBlock = 256;

    void Run();

    Firebird::IResultSet *m_cursor;
    unsigned m_stride;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<std::unique_ptr<unsigned char[]>, unsigned>> m_blocks;
    std::exception_ptr m_error;
    bool m_done = false;
    std::thread m_thread; // last: started once everything else exists
};

} // namespace Fb

/*
 * Runs a client call on a worker thread against a deadline. The waiter and the worker share one
 * Call record through a shared_ptr, so either side may end first. Under the record's mutex they
 * settle once whether the result is taken (done) or abandoned (left). An abandoned worker runs
 * undo itself and stays counted in g_leftRunning until it ends.
 */
#include "platform/fbcall.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/signals.h"

namespace Fb {

namespace {

// Raised by the waiter while it still holds the lock, lowered by the worker as its last step.
std::atomic<int> g_leftRunning{0};

struct Call
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool left = false;
    std::exception_ptr error;
};

} // namespace

CallOutcome CallWithin(std::function<void()> work, std::function<void()> undo, std::chrono::milliseconds limit,
                       bool givesWayToSignals)
{
    using namespace std::chrono;
    // How often the wait looks for a signal.
    constexpr auto kSignalPoll = milliseconds(50);

    auto call = std::make_shared<Call>();
    std::thread worker([call, work = std::move(work), undo = std::move(undo)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(call->mutex);
            // The same lock guards left, so exactly one side wins: either the waiter sees done or
            // the worker sees left.
            if (!call->left) {
                call->error = error;
                call->done = true;
                call->finished.notify_one();
                return;
            }
        }
        if (!error && undo) {
            try {
                undo();
            } catch (...) {
            }
        }
        --g_leftRunning;
    });

    CallOutcome outcome;
    const auto deadline = steady_clock::now() + limit;
    std::unique_lock lock(call->mutex);
    for (;;) {
        const auto now = steady_clock::now();
        const auto step = givesWayToSignals ? std::min(kSignalPoll, duration_cast<milliseconds>(deadline - now))
                                            : duration_cast<milliseconds>(deadline - now);
        // With signals the wait goes in steps of at most 50 ms, so a 120 ms limit waits 50, 50,
        // then 20. A remainder that has gone negative is clamped to zero.
        if (call->finished.wait_for(lock, std::max(step, milliseconds(0)), [&] { return call->done; }))
            break;
        if (givesWayToSignals && TerminationPending()) {
            outcome.end = CallEnd::Signal;
            break;
        }
        if (steady_clock::now() >= deadline) {
            outcome.end = CallEnd::TimeUp;
            break;
        }
    }
    if (!call->done) {
        call->left = true;
        ++g_leftRunning;
        lock.unlock();
        // A join would hold the caller for as long as the peer holds the call.
        worker.detach();
        return outcome;
    }
    lock.unlock();
    worker.join();
    outcome.end = CallEnd::Done;
    outcome.error = call->error;
    return outcome;
}

int LeftCallsRunning()
{
    return g_leftRunning.load();
}

} // namespace Fb

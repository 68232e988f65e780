#pragma once

#include <chrono>
#include <exception>
#include <functional>

// A call into the database client that a peer can hold up without bound: an
// attach to a host that drops the connection request or to a server that
// falls silent after its first reply (the client's own connect time-out
// covers neither), a detach from a server that has fallen silent.
namespace Fb {

enum class CallEnd {
    Done,   // it ended in time; error is what it raised
    TimeUp, // the limit was up first
    Signal, // a termination signal waits for the user-interface thread
};

struct CallOutcome
{
    CallEnd end = CallEnd::Done;
    std::exception_ptr error;
};

// Runs work on a thread of its own while the caller waits, blocked, until it
// ends, the limit is up or, with givesWayToSignals, a termination signal
// waits (TerminationPending). Whether it ended in time is decided once,
// under one lock: a call that did not is left to end by itself, whatever it
// returns later, and undo then runs on its thread when it succeeded (an
// attach that came too late is detached). Nothing it raises leaves its thread.
CallOutcome CallWithin(std::function<void()> work, std::function<void()> undo, std::chrono::milliseconds limit,
                       bool givesWayToSignals);

// Left calls that have not ended yet. The client's shutdown at the end of the
// process waits for every call inside the client: one held by a peer holds
// the process too.
int LeftCallsRunning();

} // namespace Fb

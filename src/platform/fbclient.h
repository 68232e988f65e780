#pragma once

#include <firebird/Interface.h>

// The one boundary with the Firebird client library's object interfaces:
// the master interface, statuses that throw, holders that release what the
// normal path has not ended, and the client's errors raised as ours.
namespace Fb {

Firebird::IMaster *Master();

// Which of our error classes a client error becomes. Attaching and detaching
// raise EIB_ISCError, the statements of a query EIBO_ISCError: the Italian
// error texts rely on that split (login and missing-file codes come from the
// connection, statement and network codes from the queries).
enum class Side { Connection, Query };

// The one place where a client error becomes one of ours: its text, and the
// first code of its status vector as ERRCODE.
[[noreturn]] void Raise(const Firebird::IStatus *status, Side side);

// Whether an error says that the connection itself is gone: the network
// failed (a cut, a server that restarted) or the server ended the attachment
// (its database shut down, the attachment deleted). Nothing else tells: the
// client goes on calling such a connection attached.
bool ConnectionLost(const Firebird::IStatus *status);

// A status for the calls of one operation; the calls throw FbException.
class Status : public Firebird::ThrowStatusWrapper
{
public:
    Status() : ThrowStatusWrapper(Master()->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
};

// Releases an interface unless the normal path has already ended it (commit,
// detach, close and free release it themselves when they succeed).
template <class T>
class Ref
{
public:
    explicit Ref(T *p = nullptr) : m_p(p) {}
    ~Ref() { drop(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    void reset(T *p)
    {
        drop();
        m_p = p;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    void drop()
    {
        if (!m_p)
            return;
        if constexpr (requires(T *t) { t->release(); })
            m_p->release();
        else
            m_p->dispose();
    }
    T *m_p;
};

} // namespace Fb

#pragma once

#include <atomic>
#include <exception>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "platform/dataset.h"

namespace Firebird {
class IAttachment;
}

enum TProtocol { cpLocal, cpNetBEUI, cpTCP_IP };
enum TIsolation { tiCommitted, tiConcurrency, tiConsistency };

// A connection to a Firebird database over the client library.
//
// Which errors raise what: attaching and detaching raise EIB_ISCError, the
// statements of a query (prepare, execute, fetch, commit) raise EIBO_ISCError.
// The Italian error texts rely on that split: login and missing-file codes
// come from the connection, statement and network codes from the queries.
// A query on a lost connection attaches again first, and raises that
// attach's EIB_ISCError when the server is still away.
//
// Signals: the client puts in SIGINT and SIGTERM handlers of its own at its
// first attach, which shut every connection down and leave the process
// running. The program blocks those signals in every thread before any
// exists (BlockTerminationSignals, first in main), so they never run; a
// statement that a signal finds held by a silent server is broken off by
// BreakOffConnections instead.
class TIBODatabase : public QObject
{
    Q_OBJECT
public:
    explicit TIBODatabase(QObject *parent = nullptr);
    ~TIBODatabase() override; // disconnects quietly

    QString DatabaseName; // the file's path on the server
    QString Server;
    QString Username;
    QString Password;
    TProtocol Protocol = cpTCP_IP;
    QString CharSet = QStringLiteral("ISO8859_1");
    // Seconds an attach may take, whatever holds it up: a host that never
    // answers, or a server that accepts and then falls silent. 0: as long as
    // the client waits, which for the first two is minutes.
    // Once connected, a network that falls silent for as long (nothing the
    // client sends is acknowledged, no reply to its keep-alive probes) ends
    // the connection: the statement that meets it fails with a network
    // error. A slow server that is reachable is waited for as long as it
    // takes. 0: the system's timings, a quarter of an hour.
    int ConnectTimeout = 20;
    // Seconds the close may wait for the server to take its leave; then the
    // connection is broken off and dropped without a word. 0: as long as the
    // client waits, which for a server that has fallen silent is for ever.
    int DisconnectTimeout = 5;
    bool LoginPrompt = false; // never shown: a refused login is an error
    bool CacheStatementHandles = false;
    bool LockWait = true;
    bool AutoCommit = true; // queries only read: each one's transaction ends with its fetch either way
    int SQLDialect = 3;
    TIsolation Isolation = tiCommitted;

    // A lost connection counts as connected until it is closed.
    bool Connected() const { return m_attachment != nullptr || m_lost; }
    void Connect();    // nothing when connected
    void Disconnect(); // nothing when not connected; a lost connection is dropped without a word

    // Whether a statement found the connection gone (see Fb::ConnectionLost):
    // a server restart, a cut network, the database shut down. The next query
    // attaches again (Reattach) before its statements.
    bool Lost() const { return m_lost; }
    void MarkLost() noexcept { m_lost = true; }
    // Drops the lost attachment without a word (the client finds its own
    // side gone at once; DisconnectTimeout bounds it all the same) and
    // attaches again as Connect does, within ConnectTimeout. When the server
    // is still away the error is raised and the connection stays lost, so
    // the next query tries again.
    void Reattach();

    // Server + ":" + path for TCP/IP, the server on this computer
    // ("localhost") when none is named. A server the client would not read
    // as a host (an IPv6 address, blanks) goes in brackets, and "host:port"
    // becomes the client's "host/port". The path alone for cpLocal.
    QString ConnectionString() const;

    Firebird::IAttachment *Attachment() const { return m_attachment; }
    // Transaction parameters that follow Isolation and LockWait.
    QByteArray TransactionParameters() const;

private:
    friend void BreakOffConnections() noexcept;
    void attach();
    // Ends the attachment within DisconnectTimeout; the error when it failed
    // and the connection was not broken off.
    std::exception_ptr detach();

    Firebird::IAttachment *m_attachment = nullptr;
    std::atomic<bool> m_brokenOff{false}; // its errors are ours: closing it drops it without a word
    bool m_lost = false;
};

// Closes the client's side of every open connection (its forced cancel), so
// that a call waiting on a silent server fails at once as on a broken
// network; closing such a connection later drops it without a word. Safe
// from any thread.
void BreakOffConnections() noexcept;

// The statement text of a query as a list of lines.
class TSQLStrings
{
public:
    // The lines each followed by "\r\n".
    QString Text() const;
    // Splits at "\r\n", "\r" or "\n"; a final line break adds no empty line.
    void SetText(const QString &text);
    void Clear() { m_lines.clear(); }
    void Add(const QString &line) { m_lines.append(line); }
    int Count() const { return int(m_lines.size()); }
    const QString &operator[](int i) const { return m_lines.at(i); }

private:
    QStringList m_lines;
};

// A read query whose rows are all fetched in Open, in one transaction that is
// committed once the last row has come.
class TIBOQuery : public TDataSet
{
    Q_OBJECT
public:
    explicit TIBOQuery(QObject *parent = nullptr);

    QPointer<TIBODatabase> Database;
    TSQLStrings SQL;
    // Rows are always all fetched, so RecordCount is exact either way; with it
    // off the count is still 0 exactly when no row came.
    bool RecordCountAccurate = true;

protected:
    void InternalOpen() override;
    void InternalClose() override;

private:
    bool m_dynamicFields = false; // fields made from the result, dropped on close
};

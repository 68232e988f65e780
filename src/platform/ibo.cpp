#include "platform/ibo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <firebird/Interface.h>

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QScopeGuard>
#include <QTime>

#include "platform/exceptions.h"
#include "platform/signals.h"

using namespace Firebird;

namespace {

IMaster *Master()
{
    static IMaster *master = fb_get_master_interface();
    return master;
}

// The client reads the texts of an attach in the locale's encoding (settled
// at its first conversion) and hands them to the server as UTF-8. A character
// that encoding lacks becomes '?', as with a Windows code page.
QByteArray ToSystemEncoding(const QString &text)
{
    QByteArray bytes;
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    for (const uint c : text.toUcs4()) {
        const size_t n = std::wcrtomb(buffer, wchar_t(c), &state);
        if (n == size_t(-1)) {
            bytes += '?';
            state = {};
        } else {
            bytes.append(buffer, qsizetype(n));
        }
    }
    return bytes;
}

// The client's messages come back in the same encoding (a path in them
// included); a byte that does not read is taken as Latin-1.
QString FromSystemEncoding(const char *text)
{
    QString result;
    std::mbstate_t state{};
    size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text, left, &state);
        if (n == size_t(-1) || n == size_t(-2)) {
            result += QChar(uchar(*text));
            ++text;
            --left;
            state = {};
            continue;
        }
        const char32_t c = char32_t(wc);
        result += QString::fromUcs4(&c, 1);
        text += n;
        left -= n;
    }
    return result;
}

enum class FbSide { Connection, Query };

// The one place where a client error becomes one of ours.
[[noreturn]] void RaiseFbError(const IStatus *status, FbSide side)
{
    char buffer[2048];
    Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, const_cast<IStatus *>(status));
    QString text = FromSystemEncoding(buffer).trimmed();
    text.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const intptr_t *errors = const_cast<IStatus *>(status)->getErrors();
    const int32_t code = errors && errors[0] == isc_arg_gds ? int32_t(errors[1]) : 0;
    if (side == FbSide::Connection)
        throw EIB_ISCError(text, code);
    throw EIBO_ISCError(text, code);
}

// Releases an interface unless the normal path has already ended it (commit,
// detach, close and free release it themselves when they succeed).
template <class T>
class FbRef
{
public:
    explicit FbRef(T *p = nullptr) : m_p(p) {}
    ~FbRef() { drop(); }
    FbRef(const FbRef &) = delete;
    FbRef &operator=(const FbRef &) = delete;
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

// A status for the calls of one operation; the calls throw FbException.
class FbStatus : public ThrowStatusWrapper
{
public:
    FbStatus() : ThrowStatusWrapper(Master()->getStatus()) {}
    ~FbStatus() { dispose(); }
    FbStatus(const FbStatus &) = delete;
    FbStatus &operator=(const FbStatus &) = delete;
};

// How one column of the result reaches its field.
struct Column
{
    unsigned type = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    int fieldIndex = -1;
    TFieldType fieldType = TFieldType::ftUnknown;
    bool coerce = false; // the field's type differs from what the column gives
};

constexpr qint64 kIscBaseJulianDay = 2400001; // 17 November 1858, day 0 of ISC_DATE

// One division, so 125 with scale -2 reads exactly as the literal 1.25 does.
double Scaled(qint64 v, int scale)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const int k = std::clamp(-scale, 0, 18);
    return double(v) / kPowers[k];
}

TFieldType NaturalType(unsigned type, int subType, int scale)
{
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING: return TFieldType::ftString;
    case SQL_SHORT: return scale ? TFieldType::ftFloat : TFieldType::ftSmallint;
    case SQL_LONG: return scale ? TFieldType::ftFloat : TFieldType::ftInteger;
    case SQL_INT64: return scale ? TFieldType::ftFloat : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFieldType::ftFloat;
    case SQL_TYPE_DATE: return TFieldType::ftDate;
    case SQL_TIMESTAMP: return TFieldType::ftDateTime;
    case SQL_TYPE_TIME: return TFieldType::ftTime;
    case SQL_BLOB: return subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
    }
}

// Whole numbers of any width are stored alike, so only a change of kind counts.
int Family(TFieldType t)
{
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return 1;
    case TFieldType::ftString:
    case TFieldType::ftMemo: return 2;
    default: return 10 + int(t);
    }
}

QVariant Coerce(const QVariant &v, TFieldType to)
{
    if (!v.isValid())
        return v;
    switch (to) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: return v.toString();
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return v.toLongLong();
    case TFieldType::ftFloat: return v.toDouble();
    case TFieldType::ftDate: return v.toDate();
    case TFieldType::ftDateTime: return v.typeId() == QMetaType::QDate ? QVariant(v.toDate().startOfDay()) : QVariant(v.toDateTime());
    case TFieldType::ftTime: return v.toTime();
    default: return v;
    }
}

QByteArray ReadBlob(IAttachment *att, ITransaction *tra, const ISC_QUAD *id)
{
    FbStatus st;
    FbRef<IBlob> blob(att->openBlob(&st, tra, const_cast<ISC_QUAD *>(id), 0, nullptr));
    QByteArray data;
    char chunk[16384];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        if (rc == IStatus::RESULT_NO_DATA)
            break;
        data.append(chunk, int(got));
    }
    blob->close(&st);
    blob.take();
    return data;
}

// Local date-times without asking the time zone for every row: the offset is
// looked up once per day, and a day on which it changes (a daylight-saving
// switch) takes the slow road.
class LocalStamps
{
public:
    QDateTime Make(const QDate &date, const QTime &time)
    {
        const qint64 day = date.toJulianDay();
        auto it = m_offsets.constFind(day);
        if (it == m_offsets.cend()) {
            const int start = QDateTime(date, QTime(0, 0)).offsetFromUtc();
            const int end = QDateTime(date, QTime(23, 59, 59, 999)).offsetFromUtc();
            it = m_offsets.insert(day, start == end ? start : kChanging);
        }
        if (*it == kChanging)
            return QDateTime(date, time);
        return QDateTime(date, time, Qt::OffsetFromUTC, *it);
    }

private:
    static constexpr int kChanging = std::numeric_limits<int>::min();
    QHash<qint64, int> m_offsets;
};

// Texts of one column: a value equal to the row before's shares its string
// (the customer's name and town repeats on every line), and one-letter flags
// come from a table, so most cells cost no allocation.
class ColumnTexts
{
public:
    QString Make(const char *p, qsizetype len)
    {
        if (len == 0)
            return QString();
        if (len == 1) {
            QString &s = m_single[static_cast<unsigned char>(*p)];
            if (s.isNull())
                s = QString::fromLatin1(p, 1);
            return s;
        }
        if (len == m_lastBytes.size() && std::memcmp(p, m_lastBytes.constData(), size_t(len)) == 0)
            return m_last;
        m_lastBytes = QByteArray(p, len);
        m_last = QString::fromLatin1(p, len);
        return m_last;
    }

private:
    QString m_single[256];
    QByteArray m_lastBytes;
    QString m_last;
};

struct RowReader
{
    IAttachment *att;
    ITransaction *tra;
    LocalStamps stamps;
    std::vector<ColumnTexts> texts;
};

QVariant ReadValue(const Column &c, const unsigned char *msg, RowReader &r, size_t col)
{
    if (*reinterpret_cast<const short *>(msg + c.nullOffset))
        return {};
    const unsigned char *p = msg + c.offset;
    switch (c.type) {
    case SQL_VARYING: {
        const unsigned short len = *reinterpret_cast<const unsigned short *>(p);
        return r.texts[col].Make(reinterpret_cast<const char *>(p + 2), len);
    }
    case SQL_TEXT: {
        // Fixed-width texts come padded with blanks, which are dropped.
        qsizetype len = c.length;
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return r.texts[col].Make(reinterpret_cast<const char *>(p), len);
    }
    case SQL_SHORT: {
        const qint64 v = *reinterpret_cast<const ISC_SHORT *>(p);
        return c.scale ? QVariant(Scaled(v, c.scale)) : QVariant(v);
    }
    case SQL_LONG: {
        const qint64 v = *reinterpret_cast<const ISC_LONG *>(p);
        return c.scale ? QVariant(Scaled(v, c.scale)) : QVariant(v);
    }
    case SQL_INT64: {
        const qint64 v = *reinterpret_cast<const ISC_INT64 *>(p);
        return c.scale ? QVariant(Scaled(v, c.scale)) : QVariant(v);
    }
    case SQL_FLOAT: return double(*reinterpret_cast<const float *>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return *reinterpret_cast<const double *>(p);
    case SQL_TYPE_DATE: return QDate::fromJulianDay(kIscBaseJulianDay + *reinterpret_cast<const ISC_DATE *>(p));
    case SQL_TYPE_TIME: return QTime::fromMSecsSinceStartOfDay(int(*reinterpret_cast<const ISC_TIME *>(p) / 10));
    case SQL_TIMESTAMP: {
        const auto *ts = reinterpret_cast<const ISC_TIMESTAMP *>(p);
        return r.stamps.Make(QDate::fromJulianDay(kIscBaseJulianDay + ts->timestamp_date),
                             QTime::fromMSecsSinceStartOfDay(int(ts->timestamp_time / 10)));
    }
    case SQL_BOOLEAN: return *p != 0;
    case SQL_BLOB: {
        const QByteArray data = ReadBlob(r.att, r.tra, reinterpret_cast<const ISC_QUAD *>(p));
        return c.subType == 1 ? QVariant(QString::fromLatin1(data)) : QVariant(data);
    }
    default: return {};
    }
}

// Fetches the rows of an open cursor on a thread of its own while the caller
// turns the rows that have come into values, so the client's network work and
// the conversion overlap. Only this thread calls the client meanwhile (no blob
// columns), and the client serialises calls on an attachment anyway.
class RowPipe
{
public:
    RowPipe(IResultSet *cursor, unsigned messageLength)
        : m_cursor(cursor), m_stride((messageLength + 7u) & ~7u),
          m_thread([this] { Run(); })
    {
    }
    ~RowPipe()
    {
        m_stop = true;
        m_thread.join();
    }
    unsigned Stride() const { return m_stride; }

    // The next block of rows, one every Stride() bytes; false at the end.
    // A fetch error is raised here, on the caller's thread.
    bool Next(std::unique_ptr<unsigned char[]> &block, unsigned &rows)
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

private:
    static constexpr unsigned kRowsPerBlock = 256;

    void Run()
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
            FbStatus st;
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

    IResultSet *m_cursor;
    unsigned m_stride;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<std::unique_ptr<unsigned char[]>, unsigned>> m_blocks;
    std::exception_ptr m_error;
    bool m_done = false;
    std::thread m_thread; // last: started once everything else exists
};

constexpr int kRowsBeforePipe = 500;

// The client bounds only the wait for the server's first reply with its
// connect time-out. A host that drops the connection request holds the attach
// for the system's retries (over two minutes), and a server that falls silent
// holds an attach, a detach or a statement for ever. So the attach and the
// detach run on a thread of their own, and when their time is up the sockets
// of the connection are shut down under the client, which then fails as on a
// broken network. A socket is known by its inode as well as its number, so a
// number that has gone to another socket since is never touched.

struct OpenSocket
{
    int fd;
    unsigned long inode;
};

// The inode of the socket behind fd; 0 when fd is no socket.
unsigned long SocketInode(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    char link[64];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0)
        return 0;
    link[n] = '\0';
    unsigned long inode = 0;
    return std::sscanf(link, "socket:[%lu]", &inode) == 1 ? inode : 0;
}

std::vector<OpenSocket> OpenSockets()
{
    std::vector<OpenSocket> sockets;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    while (const dirent *entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (const unsigned long inode = entry->d_name[0] != '.' ? SocketInode(fd) : 0)
            sockets.push_back({fd, inode});
    }
    ::closedir(dir);
    return sockets;
}

bool IsTcpClient(int fd)
{
    int protocol = 0;
    int listening = 0;
    socklen_t len = sizeof protocol;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 || protocol != IPPROTO_TCP)
        return false;
    len = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && !listening;
}

// The port at the other end; -1 while the connection is being made.
int PeerPort(int fd)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return -1;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    return -1;
}

// The server's port as the client reads it: "host/3051" names it, a bare
// host means the default; 0 for a service name, which we do not look up.
int ServerPort(const QString &server)
{
    const qsizetype slash = server.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return 3050;
    bool ok = false;
    const int port = server.mid(slash + 1).toInt(&ok);
    return ok ? port : 0;
}

// The caller waits for the client meanwhile, so the TCP sockets that appeared
// since `before` are the client's: those that lead to the server's port when
// some do (a relay in the same process has sockets of its own), else all of
// them (a connection still being made has no other end yet).
std::vector<OpenSocket> ClientSocketsSince(const std::vector<OpenSocket> &before, int port)
{
    std::vector<OpenSocket> fresh;
    std::vector<OpenSocket> toServer;
    for (const OpenSocket &s : OpenSockets()) {
        if (std::any_of(before.begin(), before.end(), [&](const OpenSocket &b) { return b.inode == s.inode; })
            || !IsTcpClient(s.fd))
            continue;
        fresh.push_back(s);
        if (port > 0 && PeerPort(s.fd) == port)
            toServer.push_back(s);
    }
    return toServer.empty() ? fresh : toServer;
}

void CutSockets(const std::vector<OpenSocket> &sockets)
{
    for (const OpenSocket &s : sockets)
        if (SocketInode(s.fd) == s.inode)
            ::shutdown(s.fd, SHUT_RDWR);
}

// How a call on a thread of its own ended for the caller that waited.
struct BoundedOutcome
{
    bool cut = false;       // its time was up and its sockets were shut down
    bool abandoned = false; // it did not end even then; it ends by itself
    bool ending = false;    // a signal came that the user-interface thread has not taken
    std::exception_ptr error;
};

struct BoundedCall
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
};

// Runs work on a thread of its own and waits for it until the limit is up
// or, with givesWayToSignals, a signal waits for the user-interface thread;
// then cut() shuts its sockets down and it gets a few seconds more to fail.
// Past that it is left to end by itself, and afterLeft runs on its thread
// when it has succeeded.
BoundedOutcome RunWithin(std::function<void()> work, std::function<void()> afterLeft, std::chrono::milliseconds limit,
                         bool givesWayToSignals, const std::function<void()> &cut)
{
    using namespace std::chrono;
    constexpr auto kAfterCut = milliseconds(3000);
    constexpr auto kSignalPoll = milliseconds(100);

    auto call = std::make_shared<BoundedCall>();
    std::thread worker([call, work = std::move(work), afterLeft = std::move(afterLeft)] {
        // Nothing may leave the thread: the outcome is handed over.
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        bool left = false;
        {
            std::lock_guard lock(call->mutex);
            left = call->abandoned;
            if (!left) {
                call->error = error;
                call->done = true;
                call->finished.notify_one();
            }
        }
        if (left && !error && afterLeft)
            afterLeft();
    });

    BoundedOutcome outcome;
    std::unique_lock lock(call->mutex);
    const auto done = [&] { return call->done; };
    const auto deadline = steady_clock::now() + limit;
    while (!call->finished.wait_for(lock, kSignalPoll, done)
           && !(givesWayToSignals && (outcome.ending = TerminationPending())) && steady_clock::now() < deadline) {
    }
    if (!call->done) {
        outcome.cut = true;
        cut();
        if (!call->finished.wait_for(lock, kAfterCut, done)) {
            // Sockets that could not be found.
            call->abandoned = true;
            lock.unlock();
            worker.detach();
            outcome.abandoned = true;
            return outcome;
        }
    }
    lock.unlock();
    worker.join();
    outcome.error = call->error;
    return outcome;
}

void DetachQuietly(IAttachment *att)
{
    try {
        FbStatus st;
        att->detach(&st);
    } catch (...) {
        att->release();
    }
}

IAttachment *Attach(const QByteArray &target, const QByteArray &dpb)
{
    FbStatus st;
    FbRef<IProvider> provider(Master()->getDispatcher());
    return provider->attachDatabase(&st, target.constData(), unsigned(dpb.size()),
                                    reinterpret_cast<const unsigned char *>(dpb.constData()));
}

// A signal that asks the program to end is not held back for the limit.
IAttachment *AttachWithin(const QByteArray &target, const QByteArray &dpb, int seconds, const QString &server,
                          const std::vector<OpenSocket> &before, int port)
{
    // The client's own time-out speaks first where it applies.
    constexpr auto kGrace = std::chrono::milliseconds(1000);
    auto attachment = std::make_shared<IAttachment *>(nullptr);
    const BoundedOutcome outcome = RunWithin([=] { *attachment = Attach(target, dpb); },
                                             [attachment] { DetachQuietly(*attachment); },
                                             std::chrono::seconds(seconds) + kGrace, true,
                                             [&] { CutSockets(ClientSocketsSince(before, port)); });
    if (outcome.ending) {
        if (*attachment && !outcome.abandoned)
            DetachQuietly(*attachment);
        throw EAbort();
    }
    if (outcome.abandoned)
        throw EIB_ISCError(QStringLiteral("Unable to complete network request to host \"%1\".\r"
                                          "-No answer within %2 seconds.")
                               .arg(server)
                               .arg(seconds),
                           int32_t(isc_network_error));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return *attachment;
}

// Path, server, user and password go in the locale's encoding, which the
// client reads them in.
QByteArray ConnectionParameters(const TIBODatabase &db)
{
    FbStatus st;
    IUtil *util = Master()->getUtilInterface();
    FbRef<IXpbBuilder> dpb(util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&st, isc_dpb_user_name, ToSystemEncoding(db.Username).constData());
    dpb->insertString(&st, isc_dpb_password, ToSystemEncoding(db.Password).constData());
    if (!db.CharSet.isEmpty())
        dpb->insertString(&st, isc_dpb_lc_ctype, db.CharSet.toLatin1().constData());
    dpb->insertInt(&st, isc_dpb_sql_dialect, db.SQLDialect);
    if (db.ConnectTimeout > 0)
        dpb->insertInt(&st, isc_dpb_connect_timeout, db.ConnectTimeout);
    return QByteArray(reinterpret_cast<const char *>(dpb->getBuffer(&st)), int(dpb->getBufferLength(&st)));
}

} // namespace

// The sockets of one attachment, found when it was made.
struct ConnectionSockets
{
    std::vector<OpenSocket> sockets;
    std::atomic<bool> cut{false}; // shut down under the client: its errors are ours
};

namespace {

std::mutex g_openMutex;
std::vector<std::shared_ptr<ConnectionSockets>> g_open; // of every connection that is open

void Cut(ConnectionSockets &connection)
{
    connection.cut = true;
    CutSockets(connection.sockets);
}

} // namespace

void BreakOffConnections() noexcept
{
    std::lock_guard lock(g_openMutex);
    for (const auto &connection : g_open)
        Cut(*connection);
}

// ---- TIBODatabase

TIBODatabase::TIBODatabase(QObject *parent) : QObject(parent) {}

TIBODatabase::~TIBODatabase()
{
    try {
        Disconnect();
    } catch (...) {
    }
}

QString TIBODatabase::ConnectionString() const
{
    if (Protocol == cpTCP_IP && !Server.isEmpty())
        return Server + QLatin1Char(':') + DatabaseName;
    return DatabaseName;
}

void TIBODatabase::Connect()
{
    if (m_attachment)
        return;
    try {
        const QByteArray dpb = ConnectionParameters(*this);
        const QByteArray target = ToSystemEncoding(ConnectionString());
        const int port = Protocol == cpTCP_IP && !Server.isEmpty() ? ServerPort(Server) : 0;
        const std::vector<OpenSocket> before = OpenSockets();
        auto sockets = std::make_shared<ConnectionSockets>();
        m_attachment =
            ConnectTimeout > 0 ? AttachWithin(target, dpb, ConnectTimeout, Server, before, port) : Attach(target, dpb);
        sockets->sockets = ClientSocketsSince(before, port);
        m_sockets = sockets;
        std::lock_guard lock(g_openMutex);
        g_open.push_back(std::move(sockets));
    } catch (const FbException &e) {
        RaiseFbError(e.getStatus(), FbSide::Connection);
    }
}

void TIBODatabase::Disconnect()
{
    if (!m_attachment)
        return;
    // Disconnected afterwards whatever happens: a connection that cannot be
    // closed properly (the server is gone) is dropped, and the error reported.
    // One whose sockets had to be shut down (its server fell silent) is
    // dropped without a word: it could not say goodbye, and nothing is lost.
    IAttachment *att = m_attachment;
    m_attachment = nullptr;
    const std::shared_ptr<ConnectionSockets> sockets =
        m_sockets ? std::move(m_sockets) : std::make_shared<ConnectionSockets>();
    const auto forget = qScopeGuard([&sockets] {
        std::lock_guard lock(g_openMutex);
        g_open.erase(std::remove(g_open.begin(), g_open.end(), sockets), g_open.end());
    });
    const auto detach = [att] {
        try {
            FbStatus st;
            att->detach(&st);
        } catch (...) {
            att->release();
            throw;
        }
    };
    std::exception_ptr error;
    if (DisconnectTimeout > 0) {
        error = RunWithin(detach, nullptr, std::chrono::seconds(DisconnectTimeout), false, [&] { Cut(*sockets); })
                    .error;
    } else {
        try {
            detach();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!error || sockets->cut)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const FbException &e) {
        RaiseFbError(e.getStatus(), FbSide::Connection);
    }
}

QByteArray TIBODatabase::TransactionParameters() const
{
    QByteArray tpb;
    tpb.append(char(isc_tpb_version3));
    tpb.append(char(isc_tpb_write));
    switch (Isolation) {
    case tiCommitted:
        tpb.append(char(isc_tpb_read_committed));
        tpb.append(char(isc_tpb_rec_version));
        break;
    case tiConcurrency: tpb.append(char(isc_tpb_concurrency)); break;
    case tiConsistency: tpb.append(char(isc_tpb_consistency)); break;
    }
    tpb.append(char(LockWait ? isc_tpb_wait : isc_tpb_nowait));
    return tpb;
}

// ---- TSQLStrings

QString TSQLStrings::Text() const
{
    QString text;
    for (const QString &line : m_lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

void TSQLStrings::SetText(const QString &text)
{
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            m_lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        m_lines.append(text.mid(start));
}

// ---- TIBOQuery

TIBOQuery::TIBOQuery(QObject *parent) : TDataSet(parent) {}

void TIBOQuery::InternalClose()
{
    if (m_dynamicFields) {
        RemoveFields(TFieldKind::fkData);
        m_dynamicFields = false;
    }
}

namespace {

// Rolls back a transaction left open by a failed open; its own errors are of
// no interest then (the connection may be gone).
void RollbackQuietly(FbRef<ITransaction> &tra)
{
    try {
        FbStatus st;
        tra->rollback(&st);
        tra.take();
    } catch (const FbException &) {
    }
}

// A data set's own error, named after the component as the platform does.
EDatabaseError DataSetError(const QObject &dataSet, const QString &text)
{
    const QString owner = dataSet.objectName();
    return EDatabaseError(owner.isEmpty() ? text : owner + QStringLiteral(": ") + text);
}

} // namespace

void TIBOQuery::InternalOpen()
{
    if (!Database || !Database->Connected())
        throw DataSetError(*this, QStringLiteral("Database not connected"));
    IAttachment *att = Database->Attachment();
    const QByteArray sql = SQL.Text().toLatin1();
    const QByteArray tpb = Database->TransactionParameters();
    const bool hadFields = FieldCount() > 0;
    // Set before any field is made, so a failure part way drops them again.
    m_dynamicFields = !hadFields;

    FbRef<ITransaction> tra;
    FbRef<IStatement> stmt;
    FbRef<IMessageMetadata> meta;
    FbRef<IResultSet> cursor;
    auto abandon = [&] {
        if (tra.get())
            RollbackQuietly(tra);
        ClearRows();
        InternalClose();
    };
    try {
        FbStatus st;
        tra.reset(att->startTransaction(&st, unsigned(tpb.size()),
                                        reinterpret_cast<const unsigned char *>(tpb.constData())));
        stmt.reset(att->prepare(&st, tra.get(), unsigned(sql.size()), sql.constData(), unsigned(Database->SQLDialect),
                                IStatement::PREPARE_PREFETCH_METADATA));
        meta.reset(stmt->getOutputMetadata(&st));

        const unsigned count = meta->getCount(&st);
        std::vector<Column> columns(count);
        for (unsigned i = 0; i < count; ++i) {
            Column &c = columns[i];
            c.type = meta->getType(&st, i) & ~1u;
            c.subType = meta->getSubType(&st, i);
            c.scale = meta->getScale(&st, i);
            c.length = meta->getLength(&st, i);
            c.offset = meta->getOffset(&st, i);
            c.nullOffset = meta->getNullOffset(&st, i);
            const QString name = QString::fromLatin1(meta->getAlias(&st, i));
            const TFieldType natural = NaturalType(c.type, c.subType, c.scale);
            if (!hadFields) {
                const int size = (c.type == SQL_TEXT || c.type == SQL_VARYING) ? int(c.length) : 0;
                TField *f = FindField(name) ? nullptr : AddField(name, natural, size);
                c.fieldIndex = f ? f->Index() : -1;
                c.fieldType = natural;
            } else if (TField *f = FindField(name); f && f->FieldKind() == TFieldKind::fkData) {
                c.fieldIndex = f->Index();
                c.fieldType = f->DataType();
                c.coerce = Family(natural) != Family(f->DataType()) && f->DataType() != TFieldType::ftUnknown;
            }
        }

        // Every persistent data field needs its column.
        if (hadFields) {
            for (int i = 0; i < FieldCount(); ++i) {
                TField *f = Fields(i);
                if (f->FieldKind() != TFieldKind::fkData)
                    continue;
                bool found = false;
                for (const Column &c : columns)
                    found = found || c.fieldIndex == i;
                if (!found)
                    throw DataSetError(*this, QStringLiteral("Field '%1' not found").arg(f->FieldName()));
            }
        }

        const unsigned messageLength = meta->getMessageLength(&st);
        std::vector<unsigned char> buffer(messageLength);
        const size_t width = size_t(FieldCount());
        RowReader reader{att, tra.get(), {}, std::vector<ColumnTexts>(count)};
        auto appendFrom = [&](const unsigned char *message) {
            std::vector<QVariant> row(width);
            for (size_t i = 0; i < columns.size(); ++i) {
                const Column &c = columns[i];
                if (c.fieldIndex < 0)
                    continue;
                QVariant v = ReadValue(c, message, reader, i);
                row[size_t(c.fieldIndex)] = c.coerce ? Coerce(v, c.fieldType) : std::move(v);
            }
            AppendRow(std::move(row));
        };
        bool hasBlobs = false;
        for (const Column &c : columns)
            hasBlobs = hasBlobs || c.type == SQL_BLOB || c.type == SQL_ARRAY;

        const unsigned type = stmt->getType(&st);
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            cursor.reset(stmt->openCursor(&st, tra.get(), nullptr, nullptr, meta.get(), 0));
            // Small results are fetched here; a thread pays off only for long
            // ones. Blobs are read while converting: one thread for the client.
            int fetched = 0;
            bool more = true;
            while ((hasBlobs || fetched < kRowsBeforePipe)
                   && (more = cursor->fetchNext(&st, buffer.data()) == IStatus::RESULT_OK)) {
                appendFrom(buffer.data());
                ++fetched;
            }
            if (more) {
                RowPipe pipe(cursor.get(), messageLength);
                std::unique_ptr<unsigned char[]> block;
                unsigned rows = 0;
                while (pipe.Next(block, rows))
                    for (unsigned i = 0; i < rows; ++i)
                        appendFrom(block.get() + size_t(i) * pipe.Stride());
            }
            cursor->close(&st);
            cursor.take();
        } else {
            stmt->execute(&st, tra.get(), nullptr, nullptr, count ? meta.get() : nullptr,
                          count ? buffer.data() : nullptr);
            if (count)
                appendFrom(buffer.data());
        }
        stmt->free(&st);
        stmt.take();
        // Everything has been fetched: the transaction is ended at once, so
        // no reader keeps old record versions alive between lookups.
        tra->commit(&st);
        tra.take();
    } catch (const FbException &e) {
        abandon();
        RaiseFbError(e.getStatus(), FbSide::Query);
    } catch (...) {
        abandon();
        throw;
    }
}

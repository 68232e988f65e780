#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

typedef void CURL;
typedef void CURLM;

// The FTP client of the self-update, over libcurl: one easy handle, in a
// multi handle that keeps its connection between calls, so the whole
// dialogue runs on one control connection. The working folder lives here and
// goes into each request's URL; libcurl sends CWD only when it changes.
// Never delete the client from inside one of its own events.
//
// Waits: making the connection gives up after ConnectTimeout. From then on
// the server has ReadTimeout in all, summed over the calls on this
// connection, to answer them (greeting, replies, data connections, data):
// a server that trickles a line or a byte at a time gains nothing by it. A
// call that runs out raises "Read timed out." and closes the connection,
// since a late reply would answer the next command. Time spent in the work
// handlers counts; time between calls does not. RestartReadTimeout gives
// the calls that follow a fresh total. With DownloadWithoutLimit, Get keeps
// the limit only until the server has accepted the transfer: a download
// that may take long then waits as long as it takes, and the caller's stop
// button serves that wait.
//
// Work events: Get and List raise OnWorkBegin when the server has accepted
// the transfer and OnWork as data is written. OnWork comes with the first
// chunk, then at most once per WorkEventInterval (a handler that repaints
// and processes messages on each of libcurl's 16 KB chunks would cut
// loopback throughput by half or more), and once more with the final count.
// Whenever nothing has come for 100 ms, from the call on, it comes again
// with the count unchanged (0 while the server has not answered yet), so a
// handler that processes messages keeps the program (and a stop button)
// alive against a server that hangs. OnWorkEnd comes exactly once after
// libcurl has returned when the server had accepted the transfer or the
// caller broke it off (Abort, Disconnect or an exception from a handler),
// also when it failed; during and after it, LastTransferOk/Bytes/Error tell
// how it ended.
// An exception thrown by a handler (EAbort from the stop button) never
// crosses libcurl: it is recorded, the transfer is broken off, and the call
// rethrows it after OnWorkEnd.
class TIdFTP : public QObject
{
    Q_OBJECT
public:
    enum TWorkMode { wmRead = 0, wmWrite = 1 };
    enum TIdIPVersion { Id_IPv4, Id_IPv6 };
    enum TIdFTPTransferType { ftASCII, ftBinary };

    explicit TIdFTP(QObject *parent = nullptr);
    ~TIdFTP() override;

    QString Host;
    quint16 Port = 21;
    QString Username;
    QString Password; // never logged, never put into a URL
    bool Passive = true;
    bool PassiveUseControlHost = true;
    TIdIPVersion IPVersion = Id_IPv4;
    TIdFTPTransferType TransferType = ftBinary;
    int ConnectTimeout = 0; // milliseconds to make the connection; 0: the system's own limit
    int ReadTimeout = 0; // milliseconds the server has on this connection, in all; 0: no limit
    int WorkEventInterval = 10; // milliseconds; 0 raises OnWork on every chunk
    bool DownloadWithoutLimit = false; // Get: ReadTimeout ends once the server has accepted

    std::function<void(TIdFTP &sender, int workMode, qint64 workCountMax)> OnWorkBegin;
    std::function<void(TIdFTP &sender, int workMode, qint64 workCount)> OnWork;
    std::function<void(TIdFTP &sender, int workMode)> OnWorkEnd;

    // False once the server has closed the control connection between calls
    // (an idle connection answered "421" and closed, as real servers do after
    // some minutes): nothing may be sent on it, Connect makes a new one.
    bool Connected() const;
    // Connects and logs in; a refused log-in raises EIdReplyError with the
    // server's text, a failed connection EIdSocketError "Socket Error # n".
    void Connect();
    // Sends QUIT and closes. Called from inside a work event, it breaks the
    // transfer off and takes effect as soon as libcurl has returned.
    void Disconnect();
    void ChangeDir(const QString &dir);
    QString CurrentDir() const { return m_dir; }
    // Names only (NLST), in the order the server sends them; bytes that are
    // not UTF-8 come out as U+FFFD. A listing of more than MaxListNames names
    // or MaxListBytes bytes fails: nothing could use it.
    void List(QStringList &names);
    static constexpr qsizetype MaxListNames = 65535;
    static constexpr qsizetype MaxListBytes = 16 << 20;
    // What the server answers to SIZE.
    struct FileSize
    {
        enum Kind {
            Unknown,   // refused (the command or the file): the server gives no size
            Known,     // 213 and a number
            Malformed, // 213 and no plain number ("12abc", "-1", "+5", nothing)
        };
        Kind kind = Unknown;
        // Known: the number, read whole (one past what 64 bits hold reads as
        // the largest they hold); -1 otherwise.
        qint64 bytes = -1;
        QString text; // the reply's text after the code, as the server sent it
    };
    // A bare "213" (no blank, no text) is read as the malformed reply it is
    // at once; the connection it leaves half read is closed.
    FileSize SizeOf(const QString &fileName);
    // SizeOf's number: -1 unless Known.
    qint64 Size(const QString &fileName) { return SizeOf(fileName).bytes; }
    // Whether the server announces REST STREAM (asked once per connection).
    bool CanResume();
    // RETR into localPath, to the end of the data connection whatever size
    // the server gave; with maxSize (not -1), a file that would grow past
    // maxSize bytes breaks the transfer off, a failure. An existing file is
    // replaced when canOverwrite alone is set, appended to when resume alone
    // is set (and the server can resume); with both or neither the call
    // raises "Destination file already exists.", as Indy. A symbolic link at
    // localPath is never followed: the call raises. The file is opened before
    // RETR is sent, so that it fails first, but truncated only once the
    // server has accepted and its first piece keeps within maxSize; a file
    // the call made for a transfer that never began, or whose first piece
    // passed maxSize, is removed again.
    void Get(const QString &remoteName, const QString &localPath, bool canOverwrite = false, bool resume = false,
             qint64 maxSize = -1);
    // Breaks off the running transfer; its call then raises EAbort (after
    // OnWorkEnd). Does nothing when no transfer runs.
    void Abort();

    // The calls from here on have ReadTimeout afresh; what the server used
    // before no longer counts.
    void RestartReadTimeout() { m_waited = {}; }

    bool LastTransferOk() const { return m_lastOk; }
    qint64 LastTransferBytes() const { return m_lastBytes; }
    QString LastTransferError() const { return m_lastError; }

private:
    struct Transfer
    {
        int fd = -1;
        bool truncateAtBegin = false;
        qint64 startSize = 0; // the file's size before, when resuming
        qint64 maxSize = -1;  // the file's limit; -1: none
        bool overLimit = false; // the data passed maxSize
        bool unlimitedOnceBegun = false; // ReadTimeout ends with the acceptance
        std::vector<char> pending; // received, not yet written to fd
        QByteArray *buffer = nullptr;
        qint64 bytes = 0;
        bool counted = false; // work events wanted
        bool begun = false;
        qint64 reported = 0;
        std::chrono::steady_clock::time_point lastWork;
        std::exception_ptr error;
    };
    struct Reply
    {
        int code = 0;
        QString text;
    };

    static size_t writeCallback(char *data, size_t size, size_t count, void *self);
    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static int progressCallback(void *self, int64_t, int64_t, int64_t, int64_t);
    size_t onData(const char *data, size_t length) noexcept;
    static void writePending(Transfer &t);
    static void truncateOnce(Transfer &t);
    size_t onHeader(const char *data, size_t length) noexcept;
    void beginWork();
    enum class WorkCall { Chunk, Idle, Final };
    void work(WorkCall call);
    // Whether the current wait has run out of time (and which limit).
    bool timeUp();

    QByteArray urlFor(const QString &dir, const QString &file) const;
    enum class Body { None, Data };
    int perform(const QByteArray &url, Body body, Transfer *transfer, const std::function<void(CURL *)> &extra);
    int runTransfer();
    void finishTransfer(int code, Transfer &transfer);
    [[noreturn]] void raiseError(int code);
    void ensureHandle();
    void closeHandle();
    void requireIdle(const char *what) const;
    void requireConnected() const;

    CURL *m_curl = nullptr;
    CURLM *m_multi = nullptr; // its connection cache keeps the control connection
    bool m_connected = false;
    int m_controlSocket = -1; // libcurl's, kept open in its cache between calls
    QString m_dir;
    int m_canResume = -1; // unknown until asked
    bool m_inPerform = false;
    bool m_abortRequested = false;
    bool m_disconnectPending = false;
    enum class TimedOut { No, Connect, Read, Ending };
    TimedOut m_timedOut = TimedOut::No;
    bool m_linkUp = false; // the control connection is made
    std::chrono::steady_clock::time_point m_waitSince; // the current call's wait began
    std::chrono::steady_clock::duration m_waited{}; // by earlier calls on this connection
    Transfer *m_transfer = nullptr;
    char m_errorBuffer[256] = {};
    QByteArray m_pendingCode; // a multi-line reply is being read
    QByteArray m_pendingText;
    QList<QByteArray> m_replyLines;
    bool m_bareReply = false; // a final reply line without its blank: libcurl would wait on
    Reply m_lastReply;
    bool m_lastOk = false;
    qint64 m_lastBytes = 0;
    QString m_lastError;
};

// Indy's text for a failed socket call, from the Linux error number:
// "Socket Error # 10061" CR LF "Connection refused." and so on.
QString SocketErrorMessage(int posixErrno);
// The same for a host name that cannot be resolved (Windows 11001).
QString HostNotFoundMessage();

#include "platform/idftp.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include <QFileInfo>
#include <QUrl>

#include "platform/exceptions.h"
#include "platform/signals.h"

namespace {

// Big enough that a chunk is rarely split, small enough that the bar moves.
constexpr long kBufferSize = 128 * 1024;
// libcurl hands a download over in pieces of about 16 KB whatever its buffer
// size; a write() for each held the download at about half of what 128 KB
// writes reach on loopback.
constexpr size_t kWriteSize = 128 * 1024;
// While the server is silent, OnWork comes again this often with the same count.
constexpr int kStallWorkMs = 100;
// How long closing waits for the answer to QUIT, which nothing needs.
constexpr long kQuitWaitSeconds = 2;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct WinsockError
{
    int posix;
    int windows;
    const char *text;
};

// The socket errors a connection can meet, with Windows' numbers and texts.
constexpr WinsockError kWinsockErrors[] = {
    {EACCES, 10013, "Permission denied."},
    {EPERM, 10013, "Permission denied."},
    {EADDRINUSE, 10048, "Address already in use."},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
    {ENETDOWN, 10050, "Network is down."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ENETRESET, 10052, "Net dropped connection or reset."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    {EPIPE, 10058, "Cannot send after socket shutdown."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNREFUSED, 10061, "Connection refused."},
    {EHOSTDOWN, 10064, "Host is down."},
    {EHOSTUNREACH, 10065, "No route to host."},
};

const QString kEol = QStringLiteral("\r\n");
const QString kReadTimedOut = QStringLiteral("Read timed out.");
const QString kListingTooLong = QStringLiteral("Directory listing too long.");
const QString kClosedByServer = QStringLiteral("Connection closed by the server.");

bool isReplyLine(const QByteArray &line)
{
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1]))
        && std::isdigit(uchar(line[2])) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

EInOutError streamWriteError(int err)
{
    return EInOutError(QStringLiteral("Stream write error: %1").arg(QString::fromLocal8Bit(std::strerror(err))));
}

// -1 for anything but plain digits.
qint64 sizeFromReply(const QByteArray &text)
{
    if (text.isEmpty())
        return -1;
    qint64 size = 0;
    for (const char c : text) {
        if (!std::isdigit(uchar(c)))
            return -1;
        const int digit = c - '0';
        size = size > (LLONG_MAX - digit) / 10 ? LLONG_MAX : size * 10 + digit;
    }
    return size;
}

QByteArray encodePart(const QString &part)
{
    // Everything but unreserved characters is escaped, so "\" goes as %5C
    // and a "/" inside a name cannot open a folder.
    return QUrl::toPercentEncoding(part);
}

} // namespace

QString SocketErrorMessage(int posixErrno)
{
    for (const auto &e : kWinsockErrors)
        if (e.posix == posixErrno)
            return QStringLiteral("Socket Error # %1").arg(e.windows) + kEol + QString::fromLatin1(e.text);
    return QStringLiteral("Socket Error # %1").arg(posixErrno) + kEol + QString::fromLocal8Bit(std::strerror(posixErrno));
}

QString HostNotFoundMessage()
{
    return QStringLiteral("Socket Error # 11001") + kEol + QStringLiteral("Host not found.");
}

TIdFTP::TIdFTP(QObject *parent) : QObject(parent)
{
    globalInit();
}

TIdFTP::~TIdFTP()
{
    // Destroying the client from inside its own transfer would pull the
    // handle from under libcurl; owners delete it later instead.
    Q_ASSERT(!m_inPerform);
    closeHandle();
}

bool TIdFTP::Connected() const
{
    if (!m_connected)
        return false;
    if (m_inPerform || m_controlSocket < 0)
        return true;
    // Between calls the server owes us nothing: anything to read (a "421",
    // the end of the stream) means it has let the connection go.
    pollfd p{m_controlSocket, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

void TIdFTP::ensureHandle()
{
    if (!m_curl) {
        m_curl = curl_easy_init();
        m_multi = curl_multi_init();
        if (!m_curl || !m_multi) {
            closeHandle();
            throw EIdException(QStringLiteral("Cannot create the FTP client."));
        }
    }
}

void TIdFTP::closeHandle()
{
    // The multi handle holds the connection; its cleanup sends QUIT and waits
    // for the answer as long as the handle added last would wait for one.
    if (m_multi) {
        if (m_curl) {
            curl_easy_reset(m_curl);
            curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitWaitSeconds);
            curl_multi_add_handle(m_multi, m_curl);
            curl_multi_remove_handle(m_multi, m_curl);
        }
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    if (m_curl) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
    m_connected = false;
    m_controlSocket = -1;
    m_dir.clear();
    m_canResume = -1;
    m_waited = {};
}

void TIdFTP::requireIdle(const char *what) const
{
    if (m_inPerform)
        throw EIdException(QStringLiteral("%1: a transfer is in progress.").arg(QLatin1String(what)));
}

void TIdFTP::requireConnected() const
{
    if (!m_connected)
        throw EIdException(QStringLiteral("Not Connected"));
}

QByteArray TIdFTP::urlFor(const QString &dir, const QString &file) const
{
    QString host = Host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QByteArray url = "ftp://" + host.toUtf8() + ':' + QByteArray::number(Port) + '/';
    if (!dir.isEmpty())
        url += encodePart(dir) + '/';
    return url + encodePart(file);
}

int TIdFTP::perform(const QByteArray &url, Body body, Transfer *transfer, const std::function<void(CURL *)> &extra)
{
    ensureHandle();
    CURL *c = m_curl;
    // Reset keeps the live connection; every option is set again below.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    const QByteArray user = Username.toUtf8();
    const QByteArray pass = Password.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    if (Passive) {
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
        curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, PassiveUseControlHost ? 1L : 0L);
    } else {
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    }
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, IPVersion == Id_IPv4 ? CURL_IPRESOLVE_V4 : CURL_IPRESOLVE_V6);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, TransferType == ftASCII ? 1L : 0L);
    // The limits are ours (timeUp): libcurl's connect limit would also cover
    // the greeting and the log-in, and its reply limit would cut a download.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(INT_MAX));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(INT_MAX / 1000));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TIdFTP::headerCallback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TIdFTP::writeCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TIdFTP::progressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
    if (body == Body::None)
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (extra)
        extra(c);

    Transfer none;
    m_transfer = transfer ? transfer : &none;
    m_errorBuffer[0] = 0;
    m_pendingCode.clear();
    m_replyLines.clear();
    m_bareReply = false;
    m_lastReply = {};
    m_abortRequested = false;
    m_timedOut = TimedOut::No;
    m_linkUp = m_connected;
    m_waitSince = std::chrono::steady_clock::now();
    m_transfer->lastWork = m_waitSince;
    m_inPerform = true;
    const auto rc = CURLcode(runTransfer());
    m_inPerform = false;
    if (m_linkUp)
        m_waited += std::chrono::steady_clock::now() - m_waitSince;
    m_transfer = nullptr;
    if (m_disconnectPending || m_timedOut != TimedOut::No || m_bareReply) {
        m_disconnectPending = false;
        closeHandle();
    }
    return rc;
}

bool TIdFTP::timeUp()
{
    if (m_timedOut != TimedOut::No)
        return true;
    // A wait that no stop button serves (one with a time limit) does not
    // hold back a signal that asks the program to end.
    const bool limited = ReadTimeout > 0 && !(m_transfer && m_transfer->unlimitedOnceBegun && m_transfer->begun);
    if (limited && TerminationPending()) {
        m_timedOut = TimedOut::Ending;
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_linkUp) {
        curl_off_t connected = 0;
        if (curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected > 0) {
            m_linkUp = true;
            m_waitSince = now; // the greeting is awaited from here
        } else {
            if (ConnectTimeout > 0 && now - m_waitSince >= std::chrono::milliseconds(ConnectTimeout))
                m_timedOut = TimedOut::Connect;
            return m_timedOut != TimedOut::No;
        }
    }
    if (limited && m_waited + (now - m_waitSince) >= std::chrono::milliseconds(ReadTimeout))
        m_timedOut = TimedOut::Read;
    return m_timedOut != TimedOut::No;
}

int TIdFTP::runTransfer()
{
    // Our own loop instead of curl_easy_perform: libcurl 7.88 sometimes
    // notices a passive data connection only when its 1 s wait runs out, a
    // second lost per transfer. Waiting at most kPollMs avoids that.
    constexpr int kPollMs = 20;
    curl_multi_add_handle(m_multi, m_curl);
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running) {
        const CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (!running || timeUp() || m_bareReply)
            break;
        long timeout = -1;
        curl_multi_timeout(m_multi, &timeout);
        curl_multi_poll(m_multi, nullptr, 0, timeout < 0 || timeout > kPollMs ? kPollMs : int(timeout), nullptr);
    }
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_curl)
            rc = msg->data.result;
    if (m_timedOut != TimedOut::No)
        rc = CURLE_OPERATION_TIMEDOUT; // perhaps still running: removing the handle ends it
    else if (m_bareReply)
        rc = CURLE_WEIRD_SERVER_REPLY;
    // A connection libcurl had to close (an aborted transfer, a server that
    // went away) is no longer ours. Asked while the handle still sits in the
    // multi handle, whose cache keeps the connection between calls.
    curl_socket_t sock = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(m_curl, CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK || sock == CURL_SOCKET_BAD)
        m_connected = false;
    m_controlSocket = sock == CURL_SOCKET_BAD ? -1 : int(sock);
    curl_multi_remove_handle(m_multi, m_curl);
    return rc;
}

void TIdFTP::raiseError(int code)
{
    const auto rc = CURLcode(code);
    if (m_timedOut == TimedOut::Ending)
        throw EAbort();
    if (m_timedOut == TimedOut::Connect)
        throw EIdSocketError(SocketErrorMessage(ETIMEDOUT));
    if (m_timedOut == TimedOut::Read)
        throw EIdException(kReadTimedOut);
    if (rc == CURLE_COULDNT_RESOLVE_HOST)
        throw EIdSocketError(HostNotFoundMessage());
    long osErrno = 0;
    if (m_curl)
        curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osErrno);
    if ((rc == CURLE_COULDNT_CONNECT || rc == CURLE_FTP_CANT_GET_HOST) && osErrno != 0)
        throw EIdSocketError(SocketErrorMessage(int(osErrno)));
    // The server's own words, as Indy gives them, when it refused something.
    if (m_lastReply.code >= 400)
        throw EIdReplyError(m_lastReply.text);
    switch (rc) {
    case CURLE_RECV_ERROR:
        // A failed read records its error number; the end of the stream
        // records none, and libcurl's own text then shows whatever errno
        // was left over (EINPROGRESS of the connect).
        if (osErrno == 0)
            throw EIdException(kClosedByServer);
        throw EIdSocketError(SocketErrorMessage(int(osErrno)));
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
        if (osErrno != 0)
            throw EIdSocketError(SocketErrorMessage(int(osErrno)));
        break;
    case CURLE_GOT_NOTHING:
        throw EIdException(QStringLiteral("Connection Closed Gracefully."));
    default:
        break;
    }
    const QString detail = m_errorBuffer[0] ? QString::fromLocal8Bit(m_errorBuffer)
                                            : QString::fromLatin1(curl_easy_strerror(rc));
    throw EIdException(detail);
}

void TIdFTP::Connect()
{
    requireIdle("Connect");
    if (Connected())
        throw EIdException(QStringLiteral("Already connected."));
    closeHandle();
    // The root with no CWD: the log-in and nothing the server could refuse.
    const int rc = perform(urlFor({}, {}), Body::None, nullptr, [](CURL *c) {
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    });
    if (rc != CURLE_OK) {
        try {
            raiseError(rc);
        } catch (...) {
            closeHandle();
            throw;
        }
    }
    m_connected = true;
}

void TIdFTP::Disconnect()
{
    if (m_inPerform) {
        m_disconnectPending = true;
        m_abortRequested = true;
        return;
    }
    closeHandle();
}

void TIdFTP::Abort()
{
    if (m_inPerform)
        m_abortRequested = true;
}

void TIdFTP::ChangeDir(const QString &dir)
{
    requireIdle("ChangeDir");
    requireConnected();
    QString target = dir;
    const bool absolute = dir.startsWith(QLatin1Char('/')) || dir.startsWith(QLatin1Char('\\'));
    if (!m_dir.isEmpty() && !absolute)
        target = m_dir + QLatin1Char('/') + dir;
    const int rc = perform(urlFor(target, {}), Body::None, nullptr, {});
    if (rc != CURLE_OK)
        raiseError(rc);
    m_dir = target;
}

void TIdFTP::List(QStringList &names)
{
    requireIdle("List");
    requireConnected();
    QByteArray listing;
    Transfer t;
    t.buffer = &listing;
    t.counted = true;
    const int rc = perform(urlFor(m_dir, {}), Body::Data, &t, [](CURL *c) {
        curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    });
    finishTransfer(rc, t);
    names.clear();
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names << QString::fromUtf8(line);
    }
    if (names.size() > MaxListNames) {
        names.clear();
        throw EIdException(kListingTooLong);
    }
}

TIdFTP::FileSize TIdFTP::SizeOf(const QString &fileName)
{
    requireIdle("Size");
    requireConnected();
    if (fileName.contains(QLatin1Char('\r')) || fileName.contains(QLatin1Char('\n')) || fileName.contains(QChar(0)))
        throw EIdException(QStringLiteral("Invalid file name."));
    // Asked in the working folder, where ChangeDir left the server, in image
    // type (servers refuse SIZE in ASCII, which a listing leaves set):
    // libcurl's own size request adds REST, and on a slow server every round
    // trip counts. "*" keeps a refusal from failing the call.
    const QByteArray command = "*SIZE " + fileName.toUtf8();
    curl_slist *quote = curl_slist_append(nullptr, "TYPE I");
    quote = curl_slist_append(quote, command.constData());
    const int rc = perform(urlFor(m_dir, {}), Body::None, nullptr, [quote](CURL *c) {
        curl_easy_setopt(c, CURLOPT_QUOTE, quote);
    });
    curl_slist_free_all(quote);
    FileSize answer;
    if (m_bareReply && m_lastReply.code == 213) {
        answer.kind = FileSize::Malformed;
        return answer;
    }
    if (rc != CURLE_OK)
        raiseError(rc);
    // A transient refusal ("421", "450") is no answer about the file.
    if (m_lastReply.code >= 400 && m_lastReply.code < 500)
        throw EIdReplyError(m_lastReply.text);
    if (m_lastReply.code != 213)
        return answer; // refused for good: no size
    // Read here, not by libcurl: it takes a number past 64 bits as 0 and the
    // digits at the end of anything else ("-5" as 5).
    for (const QByteArray &line : std::as_const(m_replyLines)) {
        if (isReplyLine(line) && line.startsWith("213 ")) {
            const QByteArray text = line.mid(4).trimmed();
            answer.text = QString::fromLatin1(text);
            answer.bytes = sizeFromReply(text);
            answer.kind = answer.bytes < 0 ? FileSize::Malformed : FileSize::Known;
            return answer;
        }
    }
    return answer;
}

bool TIdFTP::CanResume()
{
    requireIdle("CanResume");
    requireConnected();
    if (m_canResume < 0) {
        curl_slist *quote = curl_slist_append(nullptr, "FEAT");
        const int rc = perform(urlFor(m_dir, {}), Body::None, nullptr, [quote](CURL *c) {
            curl_easy_setopt(c, CURLOPT_QUOTE, quote);
        });
        curl_slist_free_all(quote);
        if (rc == CURLE_OK) {
            m_canResume = 0;
            for (const QByteArray &line : std::as_const(m_replyLines))
                if (line.trimmed().toUpper() == "REST STREAM")
                    m_canResume = 1;
        } else if (rc == CURLE_QUOTE_ERROR) {
            m_canResume = 0; // FEAT not understood: nothing announced
        } else {
            raiseError(rc);
        }
    }
    return m_canResume == 1;
}

void TIdFTP::Get(const QString &remoteName, const QString &localPath, bool canOverwrite, bool resume, qint64 maxSize)
{
    requireIdle("Get");
    requireConnected();
    const QByteArray path = QFile::encodeName(localPath);
    // A link planted in the target's place would have us write where it points.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    qint64 resumeFrom = 0;
    Transfer t;
    t.counted = true;
    const bool existed = QFileInfo::exists(localPath);
    if (existed) {
        resume = resume && CanResume();
        if (canOverwrite && !resume)
            t.truncateAtBegin = true;
        else if (!canOverwrite && resume)
            flags |= O_APPEND;
        else
            throw EIdException(QStringLiteral("Destination file already exists."));
        if (resume)
            resumeFrom = QFileInfo(localPath).size();
    } else {
        flags |= O_EXCL; // made here, so it may be removed here
    }
    t.maxSize = maxSize;
    t.startSize = resumeFrom;
    t.unlimitedOnceBegun = DownloadWithoutLimit;
    t.pending.reserve(kWriteSize);
    t.fd = ::open(path.constData(), flags, 0666);
    if (t.fd < 0)
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(localPath, QString::fromLocal8Bit(std::strerror(errno))));
    int rc;
    try {
        rc = perform(urlFor(m_dir, remoteName), Body::Data, &t, [resumeFrom](CURL *c) {
            // Without it libcurl asks SIZE and stops reading there: a server
            // that gives too small a size would pass a cut file as whole.
            curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
            if (resumeFrom > 0)
                curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(resumeFrom));
        });
    } catch (...) {
        ::close(t.fd);
        if (!existed)
            ::unlink(path.constData());
        throw;
    }
    // What came is in the file before anyone looks, also after a failure:
    // the partial file stays. The first failure is the one told. A transfer
    // that ended with nothing written replaces the file all the same, unless
    // its first piece already passed the limit: then the server's file was
    // never taken, and an earlier file stays as it was.
    const bool refusedAtOnce = t.overLimit && t.bytes == 0;
    try {
        if (t.begun && !refusedAtOnce)
            truncateOnce(t);
        writePending(t);
        if (::close(std::exchange(t.fd, -1)) != 0)
            throw streamWriteError(errno);
    } catch (...) {
        if (t.fd >= 0)
            ::close(std::exchange(t.fd, -1));
        if (rc == CURLE_OK && !t.error)
            t.error = std::current_exception();
    }
    // A refused RETR leaves no trace.
    if (!existed && (!t.begun || refusedAtOnce))
        ::unlink(path.constData());
    finishTransfer(rc, t);
}

void TIdFTP::finishTransfer(int code, Transfer &t)
{
    const auto rc = CURLcode(code);
    // Whether the work ends here for the handlers: the caller broke off what
    // it may have been told of while the server had not yet answered.
    const bool workEnds = t.begun || t.error || m_abortRequested;
    if (t.begun && !t.error && !m_abortRequested) {
        // The last count, outside libcurl; the client counts as busy meanwhile.
        m_transfer = &t;
        m_inPerform = true;
        try {
            work(WorkCall::Final);
        } catch (...) {
            t.error = std::current_exception();
        }
        m_inPerform = false;
        m_transfer = nullptr;
        if (m_disconnectPending) {
            m_disconnectPending = false;
            closeHandle();
        }
    }
    m_lastBytes = t.bytes;
    m_lastOk = rc == CURLE_OK && !t.error;
    const bool aborted = !t.error && rc != CURLE_OK && m_abortRequested;
    m_lastError.clear();
    if (t.error) {
        try {
            std::rethrow_exception(t.error);
        } catch (const Exception &e) {
            m_lastError = e.Message;
        } catch (const std::exception &e) {
            m_lastError = QString::fromLocal8Bit(e.what());
        } catch (...) {
            m_lastError = QStringLiteral("Unknown exception");
        }
    } else if (aborted) {
        m_lastError = QStringLiteral("Transfer aborted.");
    } else if (rc != CURLE_OK) {
        try {
            raiseError(rc);
        } catch (const Exception &e) {
            m_lastError = e.Message;
        }
    }
    if (workEnds && OnWorkEnd)
        OnWorkEnd(*this, wmRead);
    if (t.error)
        std::rethrow_exception(t.error);
    if (aborted)
        throw EAbort();
    if (rc != CURLE_OK)
        raiseError(rc);
}

void TIdFTP::beginWork()
{
    if (m_transfer->begun || !m_transfer->counted)
        return;
    m_transfer->begun = true;
    m_transfer->lastWork = std::chrono::steady_clock::now();
    curl_off_t expected = -1;
    curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (OnWorkBegin)
        OnWorkBegin(*this, wmRead, expected);
}

void TIdFTP::work(WorkCall call)
{
    Transfer &t = *m_transfer;
    if (!t.counted)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto since = now - t.lastWork;
    if (t.bytes == t.reported) {
        // Nothing new: only a stalled transfer hears again, so that the
        // handler's message processing (and its stop button) keeps going.
        if (call != WorkCall::Idle || since < std::chrono::milliseconds(kStallWorkMs))
            return;
    } else if (call != WorkCall::Final && t.reported > 0 && since < std::chrono::milliseconds(WorkEventInterval)) {
        return;
    }
    t.reported = t.bytes;
    t.lastWork = now;
    if (OnWork)
        OnWork(*this, wmRead, t.bytes);
}

size_t TIdFTP::writeCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<TIdFTP *>(self)->onData(data, size * count);
}

size_t TIdFTP::headerCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<TIdFTP *>(self)->onHeader(data, size * count);
}

int TIdFTP::progressCallback(void *self, int64_t, int64_t, int64_t, int64_t)
{
    auto *ftp = static_cast<TIdFTP *>(self);
    Transfer *t = ftp->m_transfer;
    if (ftp->m_abortRequested || ftp->m_bareReply || (t && t->error) || ftp->timeUp())
        return 1;
    // Bytes held back by the interval are reported once the data pauses, and
    // a silent server hears from the handler all the same.
    if (t && t->counted) {
        try {
            ftp->work(WorkCall::Idle);
        } catch (...) {
            t->error = std::current_exception();
            return 1;
        }
    }
    return ftp->m_abortRequested ? 1 : 0;
}

size_t TIdFTP::onData(const char *data, size_t length) noexcept
{
    Transfer &t = *m_transfer;
    if (m_abortRequested || t.error)
        return 0;
    try {
        if (t.maxSize >= 0 && t.startSize + t.bytes + qint64(length) > t.maxSize) {
            t.overLimit = true;
            throw EIdException(QStringLiteral("The server sent more than the %1 bytes expected.").arg(t.maxSize));
        }
        beginWork();
        if (t.fd >= 0) {
            truncateOnce(t);
            t.pending.insert(t.pending.end(), data, data + length);
            if (t.pending.size() >= kWriteSize)
                writePending(t);
        } else if (t.buffer) {
            if (t.buffer->size() + qint64(length) > MaxListBytes)
                throw EIdException(kListingTooLong);
            t.buffer->append(data, qsizetype(length));
        }
        t.bytes += qint64(length);
        work(WorkCall::Chunk);
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return m_abortRequested ? 0 : length;
}

void TIdFTP::truncateOnce(Transfer &t)
{
    // The file to be replaced is kept until data of the server's is written.
    if (t.truncateAtBegin) {
        t.truncateAtBegin = false;
        if (::ftruncate(t.fd, 0) != 0)
            throw streamWriteError(errno);
    }
}

void TIdFTP::writePending(Transfer &t)
{
    size_t done = 0;
    while (done < t.pending.size()) {
        const ssize_t n = ::write(t.fd, t.pending.data() + done, t.pending.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            t.pending.clear(); // the download has failed; nothing is written twice
            throw streamWriteError(err);
        }
        done += size_t(n);
    }
    t.pending.clear();
}

size_t TIdFTP::onHeader(const char *data, size_t length) noexcept
{
    // For FTP libcurl hands every server reply line to this callback.
    if (!m_linkUp) {
        m_linkUp = true;
        m_waitSince = std::chrono::steady_clock::now(); // the greeting's wait began no earlier
    }
    try {
        QByteArray line(data, qsizetype(length));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        m_replyLines << line;
        if (!isReplyLine(line))
            return length;
        const QByteArray code = line.left(3);
        if (line.size() == 3 && (m_pendingCode.isEmpty() || code == m_pendingCode)) {
            // The code alone ends no reply for libcurl, which would wait for
            // more until the time ran out; it ends this call instead.
            m_pendingCode.clear();
            m_lastReply.code = code.toInt();
            m_lastReply.text.clear();
            m_bareReply = true;
            return length;
        }
        QByteArray text = line.mid(4).trimmed();
        if (m_pendingCode.isEmpty() && line.size() > 3 && line[3] == '-') {
            m_pendingCode = code;
            m_pendingText = text;
            return length;
        }
        if (line.size() > 3 && line[3] == '-')
            return length;
        if (!m_pendingCode.isEmpty()) {
            if (code != m_pendingCode)
                return length; // a line inside a multi-line reply
            if (text.isEmpty())
                text = m_pendingText;
            m_pendingCode.clear();
        }
        m_lastReply.code = code.toInt();
        m_lastReply.text = QString::fromUtf8(text);
        // 125/150: the server opened the data transfer.
        if (m_lastReply.code == 125 || m_lastReply.code == 150)
            beginWork();
    } catch (...) {
        m_transfer->error = std::current_exception();
        return 0;
    }
    return length;
}

/*
 * Drives the TIdFTP client against TestFtpServer, a local FTP server whose Options and Misbehaving
 * presets make it refuse log-ins, fall silent, trickle bytes, close connections or cut transfers,
 * and checks what the client raises and leaves behind. Most slots build a OneFileServer, which
 * puts one file on the server and logs a client into \Programma, then call Connect, ChangeDir,
 * List, Size, SizeOf or Get. They compare exception messages, Connected(), the server's command
 * log, the work events gathered by EventLog and the bytes of the downloaded file. QElapsedTimer
 * readings bound how long ConnectTimeout, ReadTimeout and their running total let a call wait.
 */
#include <cerrno>
#include <cstring>
#include <limits>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/exceptions.h"
#include "platform/idftp.h"
#include "support/files.h"
#include "support/ftpserver.h"
#include "support/nothrow.h"
#include "support/tcprelay.h"
#include "support/testmain.h"

namespace {

// A loopback port nobody listens on.
quint16 closedPort()
{
    // The value-initialised address leaves sin_port at zero, so bind lets the kernel choose a free
    // loopback port. getsockname reads that choice back into a, and closing the socket leaves the
    // port with no listener, so a connection to it is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    // sin_port is in network byte order, so ntohs turns it into the host-order number that is
    // given to ftp.Port.
    return ntohs(a.sin_port);
}

// The message of the exception Connect raised, when it is of class E.
template <class E>
QString failedConnect(TIdFTP &ftp)
{
    // E is caught before the general Exception, so an exception of the expected class yields its
    // bare message. Any other Exception gets a prefix that makes the comparison fail visibly, and
    // a Connect that returns normally yields "connected", which no test expects.
    try {
        ftp.Connect();
    } catch (const E &e) {
        return e.Message;
    } catch (const Exception &e) {
        return QStringLiteral("other exception: ") + e.Message;
    }
    return QStringLiteral("connected");
}

// An unreadable or absent file reads as an empty array, the same as an empty file; tests that must
// tell the two apart also ask QFileInfo::exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A server with one file in its update folder, and a client logged in there.
struct OneFileServer
{
    // The file is registered before the server starts. It is in place whether open() starts the
    // server or a test calls server.start() and setUpClient itself to reach the failures open()
    // would hide.
    OneFileServer(const TestFtpServer::Options &options, const QString &name, qint64 size) : server(options), name(name)
    {
        server.addFile(name, size);
    }
    // False, with the reason in error, when the server did not come up or
    // would not let the client in.
    bool open()
    {
        // A server that fails to start leaves the client untouched and puts the server's own error
        // text in error.
        if (!server.start()) {
            error = server.errorString();
            return false;
        }
        server.setUpClient(ftp);
        // ThrownBy turns anything Connect or ChangeDir raises into text, empty when nothing was
        // raised, so open() reports a refused log-in or change of directory without throwing into
        // the test.
        error = ThrownBy([this] {
            ftp.Connect();
            ftp.ChangeDir(QStringLiteral("\\Programma"));
        });
        return error.isEmpty();
    }
    // Downloads name into the temporary folder with the flag pair that replaces an existing target
    // and does not resume; the refused Get in wholeDialogueOnOneControlConnection passes both
    // false.
    void get() { ftp.Get(name, target(), true, false); }
    // The target lives inside local, so it and any partial download vanish when the OneFileServer
    // is destroyed.
    QString target() const { return local.filePath(name); }

    // Declared before ftp, so with members destroyed in reverse order the client goes before the
    // server it talks to.
    TestFtpServer server;
    QString name;
    TIdFTP ftp;
    QString error;
    QTemporaryDir local;
};

// What the work events reported, in order.
struct EventLog
{
    // Event names in arrival order, with each run of consecutive work events folded into a single
    // "work", so a complete transfer reads begin, work, end.
    QStringList order;
    // Starts below any count, so the first work event, even one reporting 0, keeps monotonic true.
    qint64 lastCount = -1;
    bool monotonic = true;
    // Both are copied from the client inside the end event, which shows what LastTransferOk and
    // LastTransferBytes already held when OnWorkEnd ran.
    bool okAtEnd = true;
    qint64 bytesAtEnd = -1;

    // Each handler captures this, so the EventLog must outlive every transfer that can raise
    // events on ftp. A test may later replace a single handler, as breakingOffFromTheWorkEvent
    // does with OnWork.
    void attach(TIdFTP &ftp)
    {
        ftp.OnWorkBegin = [this](TIdFTP &, int, qint64) { order << QStringLiteral("begin"); };
        ftp.OnWork = [this](TIdFTP &, int, qint64 count) {
            if (order.isEmpty())
                return; // the server has not answered yet
            // Only a change of kind adds an entry: begin followed by three work events gives
            // begin, work rather than begin, work, work, work.
            if (order.last() != QLatin1String("work"))
                order << QStringLiteral("work");
            // Once a count falls below the one before it, monotonic stays false for the rest of
            // the log.
            monotonic = monotonic && count >= lastCount;
            lastCount = count;
        };
        ftp.OnWorkEnd = [this](TIdFTP &f, int) {
            order << QStringLiteral("end");
            okAtEnd = f.LastTransferOk();
            bytesAtEnd = f.LastTransferBytes();
        };
    }
};

} // namespace

// Each private slot is a Qt Test function. A slot named X_data declares columns and rows, Qt Test
// runs X once per row, and X reads each value with QFETCH.
class TestPlatformIdFtp : public QObject
{
    Q_OBJECT
private slots:
    // A refused log-in must surface the server's reply text as EIdReplyError, leave the client
    // disconnected, make later commands fail, and send nothing beyond USER and PASS.
    void refusedLogInRaisesTheServersTextAndSendsNothingMore()
    {
        TestFtpServer::Options o;
        o.refuseLogin = true;
        TestFtpServer server(o);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TIdFTP ftp;
        server.setUpClient(ftp);
        QCOMPARE(failedConnect<EIdReplyError>(ftp), QStringLiteral("Authentication failed."));
        QVERIFY(!ftp.Connected());
        // After the failed Connect the client is not connected, so ChangeDir raises instead of
        // sending CWD.
        QVERIFY_THROWS_EXCEPTION(EIdException, ftp.ChangeDir(QStringLiteral("\\Programma")));
        QStringList verbs;
        // section keeps the text before the first blank, the command verb, so arguments such as
        // the user name do not enter the comparison.
        for (const QString &line : server.log())
            verbs << line.section(QLatin1Char(' '), 0, 0);
        // A QUIT is allowed while the client closes the control connection, so it is dropped
        // before comparing.
        verbs.removeAll(QStringLiteral("QUIT"));
        QCOMPARE(verbs, QStringList({QStringLiteral("USER"), QStringLiteral("PASS")}));
        QVERIFY(!server.log().join(QLatin1Char('\n')).contains(o.password));
    }

    // closedPort gives a port with no listener, so the connection is refused at once. Connect must
    // then raise EIdSocketError with the numbered socket error text.
    void refusedConnectionCarriesTheWindowsSocketNumber()
    {
        TIdFTP ftp;
        ftp.Host = QStringLiteral("127.0.0.1");
        ftp.Port = closedPort();
        QCOMPARE(failedConnect<EIdSocketError>(ftp), QStringLiteral("Socket Error # 10061\r\nConnection refused."));
        QVERIFY(!ftp.Connected());
    }

    // Each POSIX errno maps to one numbered text with CRLF between the number line and the
    // description; EACCES and EPERM share the same number and text.
    void socketErrorTexts_data()
    {
        QTest::addColumn<int>("posixErrno");
        QTest::addColumn<QString>("message");
        QTest::newRow("EACCES") << EACCES << QStringLiteral("Socket Error # 10013\r\nPermission denied.");
        QTest::newRow("EPERM") << EPERM << QStringLiteral("Socket Error # 10013\r\nPermission denied.");
        QTest::newRow("ECONNREFUSED") << ECONNREFUSED << QStringLiteral("Socket Error # 10061\r\nConnection refused.");
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << QStringLiteral("Socket Error # 10060\r\nConnection timed out.");
        QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << QStringLiteral("Socket Error # 10065\r\nNo route to host.");
    }
    void socketErrorTexts()
    {
        QFETCH(int, posixErrno);
        QFETCH(QString, message);
        // SocketErrorMessage is checked on its own, with no socket involved, once per errno row.
        QCOMPARE(SocketErrorMessage(posixErrno), message);
    }

    // One client does the log-in, the change of directory, the listing, sizes, a feature check, a
    // download and QUIT. The single USER counted at the end shows none of these calls opened a
    // second control connection.
    void wholeDialogueOnOneControlConnection()
    {
        TestFtpServer server;
        // 700000 pattern bytes span many work events, so the monotonic flag and the final count
        // are tested over a long run, and readFile can compare the whole file.
        const QByteArray content = TestFtpServer::patternBytes(700000);
        server.addFile(QStringLiteral("Casvento_Pelmora_5.26.exe"), content);
        server.addFile(QStringLiteral("leggimi.txt"), QByteArray("x"));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TIdFTP ftp;
        server.setUpClient(ftp);
        EventLog events;
        events.attach(ftp);

        CASVENTO_NO_THROW(ftp.Connect());
        QVERIFY(ftp.Connected());
        CASVENTO_NO_THROW(ftp.ChangeDir(QStringLiteral("\\Programma")));
        QVERIFY(server.log().contains(QStringLiteral("CWD \\Programma")));

        QStringList names;
        // The listing's data transfer raises the same begin, work, end sequence of events as a
        // download.
        CASVENTO_NO_THROW(ftp.List(names));
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("Casvento_Pelmora_5.26.exe"), QStringLiteral("leggimi.txt")}));
        QCOMPARE(events.order, QStringList({QStringLiteral("begin"), QStringLiteral("work"), QStringLiteral("end")}));

        qint64 size = 0, missing = 0;
        CASVENTO_NO_THROW(size = ftp.Size(QStringLiteral("Casvento_Pelmora_5.26.exe")));
        CASVENTO_NO_THROW(missing = ftp.Size(QStringLiteral("manca.exe")));
        QCOMPARE(size, qint64(content.size()));
        QCOMPARE(missing, qint64(-1));
        // A name is never a second command.
        QVERIFY_THROWS_EXCEPTION(EIdException, ftp.Size(QStringLiteral("x.exe\r\nMKD y")));
        // No MKD reached the server, so the CRLF inside the name was refused before anything was
        // sent, and the connection stayed usable afterwards.
        QVERIFY(server.commands(QStringLiteral("MKD")).isEmpty());
        QVERIFY(ftp.Connected());
        bool canResume = false;
        // With the server's default Options, its answer to the feature check lets the client
        // resume.
        CASVENTO_NO_THROW(canResume = ftp.CanResume());
        QVERIFY(canResume);

        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("Casvento_Pelmora_5.26.exe"));
        // Resetting the record and attaching again keeps the listing's events out of the
        // download's checks.
        events = {};
        events.attach(ftp);
        CASVENTO_NO_THROW(ftp.Get(QStringLiteral("Casvento_Pelmora_5.26.exe"), target, true, false));
        QCOMPARE(events.order, QStringList({QStringLiteral("begin"), QStringLiteral("work"), QStringLiteral("end")}));
        QVERIFY(events.monotonic);
        // The last count equals the file size, so counts are cumulative bytes and the final work
        // event reports the whole file.
        QCOMPARE(events.lastCount, qint64(content.size()));
        QVERIFY(events.okAtEnd);
        QCOMPARE(events.bytesAtEnd, qint64(content.size()));
        QVERIFY(readFile(target) == content);

        // Without overwrite or resume an existing file is refused untouched.
        QVERIFY_THROWS_EXCEPTION(EIdException, ftp.Get(QStringLiteral("leggimi.txt"), target, false, false));
        QVERIFY(readFile(target) == content);

        ftp.Disconnect();
        QVERIFY(!ftp.Connected());
        QCOMPARE(server.commands(QStringLiteral("USER")).size(), 1);
        // The SIZE for the missing file did reach the server, so its -1 came from the server's
        // answer.
        QVERIFY(server.commands(QStringLiteral("SIZE")).contains(QStringLiteral("SIZE manca.exe")));
        QCOMPARE(server.commands(QStringLiteral("QUIT")).size(), 1);
    }

    // Each row picks how the OnWork handler interrupts a download once 50000 bytes have arrived.
    void breakingOffFromTheWorkEvent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("EAbort thrown") << QStringLiteral("throw");
        QTest::newRow("Abort then EAbort") << QStringLiteral("abort+throw");
        QTest::newRow("Abort alone") << QStringLiteral("abort");
        QTest::newRow("Disconnect") << QStringLiteral("disconnect");
        QTest::newRow("other exception") << QStringLiteral("other");
    }
    // At 400000 bytes per second the 1000000-byte file takes about 2.5 s, so the handler acts
    // mid-transfer with most of the file still unsent.
    void breakingOffFromTheWorkEvent()
    {
        QFETCH(QString, how);
        TestFtpServer::Options o;
        o.bytesPerSecond = 400000;
        const qint64 size = 1000000;
        OneFileServer s(o, QStringLiteral("big.exe"), size);
        QVERIFY2(s.open(), qPrintable(s.error));
        TIdFTP &ftp = s.ftp;
        EventLog events;
        events.attach(ftp);
        // This replaces the OnWork set by attach, so events.order gets no work entry and only
        // lastCount is kept; the begin and end handlers still record.
        ftp.OnWork = [&](TIdFTP &f, int, qint64 count) {
            events.lastCount = count;
            if (count < 50000)
                return;
            // startsWith matches both abort rows and endsWith both throw rows. "abort+throw" calls
            // Abort and then throws, while "abort" and "disconnect" return normally, so for those
            // two rows Get itself must raise EAbort.
            if (how.startsWith(QLatin1String("abort")))
                f.Abort();
            if (how == QLatin1String("disconnect"))
                f.Disconnect();
            if (how.endsWith(QLatin1String("throw")))
                throw EAbort();
            if (how == QLatin1String("other"))
                throw EInOutError(QStringLiteral("disco pieno"));
        };
        // Only EAbort and EInOutError are caught; any other class escapes the slot and fails the
        // test.
        QString raised;
        try {
            s.get();
        } catch (const EAbort &) {
            raised = QStringLiteral("EAbort");
        } catch (const EInOutError &e) {
            raised = e.Message;
        }
        // Every row except "other" must end in EAbort, and the handler's own EInOutError passes
        // through Get unchanged, message included.
        QCOMPARE(raised, how == QLatin1String("other") ? QStringLiteral("disco pieno") : QStringLiteral("EAbort"));
        // However the transfer was broken off, the end event runs exactly once and sees the
        // transfer as failed.
        QCOMPARE(events.order.count(QStringLiteral("end")), 1);
        QVERIFY(!events.okAtEnd);
        QVERIFY(!ftp.LastTransferOk());
        QVERIFY(!ftp.LastTransferError().isEmpty());
        // The partial file stays, exactly as much as was handed over.
        const QByteArray partial = readFile(s.target());
        QCOMPARE(qint64(partial.size()), ftp.LastTransferBytes());
        // At least the 50000 bytes that triggered the handler were kept, and fewer than the whole
        // file. The prefix check shows they are the file's first bytes, in order.
        QVERIFY(partial.size() >= 50000 && partial.size() < size);
        QVERIFY(partial == TestFtpServer::patternBytes(partial.size()));
        if (how == QLatin1String("disconnect"))
            QVERIFY(!ftp.Connected());
    }

    // The data pause row sends slowly; the other row never answers RETR, so no byte ever arrives.
    void aStalledTransferKeepsRaisingWorkEvents_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("data pause") << true;
        QTest::newRow("RETR never answered") << false;
    }
    // At 2000 bytes per second the 100000-byte file would take 50 s, so only the handler's throw
    // can end the test in time.
    void aStalledTransferKeepsRaisingWorkEvents()
    {
        QFETCH(bool, answered);
        TestFtpServer::Options o;
        o.bytesPerSecond = 2000;
        if (!answered)
            o.silentFrom = QStringLiteral("RETR");
        OneFileServer s(o, QStringLiteral("lento.exe"), 100000);
        QVERIFY2(s.open(), qPrintable(s.error));
        qint64 last = -1;
        int repeats = 0, ends = 0;
        // Stops once the count has stood still for three events in a row.
        s.ftp.OnWork = [&](TIdFTP &, int, qint64 count) {
            // Example: counts 4000, 4000, 4000, 4000 give repeats 0, 1, 2, 3, and the fourth event
            // throws. This can only happen if work events keep coming while no byte arrives.
            repeats = count == last ? repeats + 1 : 0;
            last = count;
            if (repeats == 3)
                throw EAbort();
        };
        // Replaces attach-free defaults with a counter, so a transfer the handler broke off can be
        // shown to get exactly one end event.
        s.ftp.OnWorkEnd = [&](TIdFTP &, int) { ++ends; };
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(EAbort, s.get());
        QCOMPARE(repeats, 3);
        QCOMPARE(ends, 1); // the end of a transfer the handler broke off
        QVERIFY(timer.elapsed() < 10000); // the whole file would take 50 s
        // When RETR is never answered every event reports 0, so last ends at 0; with an answer
        // some bytes came before the count stood still.
        QCOMPARE(last > 0, answered);
    }

    // Each row names a Misbehaving preset, the first step expected to fail and the message it
    // raises. Rows whose message is a timeout wait out the limit, while close-on rows fail at
    // once.
    void deadServersAreGivenUp_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("failing"); // the first call that fails
        QTest::addColumn<QString>("message");
        const QString timedOut = QStringLiteral("Read timed out.");
        QTest::newRow("connection never accepted") << "unanswered" << "connect"
                                                   << "Socket Error # 10060\r\nConnection timed out.";
        QTest::newRow("never greets") << "never-greet" << "connect" << timedOut;
        QTest::newRow("silent after the log-in") << "silent-from CWD" << "cwd" << timedOut;
        QTest::newRow("listing stalls after 150") << "stall-listing" << "list" << timedOut;
        QTest::newRow("SIZE never answered") << "silent-from SIZE" << "size" << timedOut;
        QTest::newRow("FEAT never answered") << "silent-from FEAT" << "feat" << timedOut;
        QTest::newRow("endless listing") << "endless-listing" << "list" << "Directory listing too long.";
        // Closing waits a little for the answer to QUIT, then goes.
        QTest::newRow("QUIT never answered") << "silent-from QUIT" << "quit" << QString();
        // A server that goes away is named as such, at once, whatever it was asked.
        const QString closed = QStringLiteral("Connection closed by the server.");
        QTest::newRow("closes instead of greeting") << "close-on greeting" << "connect" << closed;
        QTest::newRow("closes at USER") << "close-on USER" << "connect" << closed;
        QTest::newRow("closes at PASS") << "close-on PASS" << "connect" << closed;
        QTest::newRow("closes at CWD") << "close-on CWD" << "cwd" << closed;
        QTest::newRow("closes at the listing's PASV") << "close-on PASV" << "list" << closed;
        QTest::newRow("closes at NLST") << "close-on NLST" << "list" << closed;
        QTest::newRow("closes at TYPE before SIZE") << "close-on TYPE" << "size" << closed;
        QTest::newRow("closes at SIZE") << "close-on SIZE" << "size" << closed;
        QTest::newRow("closes at FEAT") << "close-on FEAT" << "feat" << closed;
    }
    void deadServersAreGivenUp()
    {
        QFETCH(QString, server);
        QFETCH(QString, failing);
        QFETCH(QString, message);
        // "unanswered": no FTP server at all, a host that drops the request.
        const bool toNobody = server == QLatin1String("unanswered");
        // For the unanswered row the TestFtpServer is built with default options and never
        // started; the SilentServer supplies the port instead.
        OneFileServer s(toNobody ? TestFtpServer::Options{} : TestFtpServer::Misbehaving(server),
                        QStringLiteral("Casvento_Pelmora_5.26.exe"), 1000);
        SilentServer unanswered(SilentServer::DropsRequests);
        TIdFTP &ftp = s.ftp;
        if (toNobody) {
            // A zero port would leave the client nothing to point at, so the row is stopped here.
            QVERIFY(unanswered.Port() != 0);
            ftp.Host = QStringLiteral("127.0.0.1");
            ftp.Port = unanswered.Port();
        } else {
            QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
            s.server.setUpClient(ftp);
        }
        // Either limit alone ends the wait it is meant for. The listing's cap
        // must come first however slowly a loaded machine moves its 16 MiB.
        const bool connecting = failing == QLatin1String("connect") && toNobody;
        const bool capped = server == QLatin1String("endless-listing");
        // Example: the unanswered row gets ConnectTimeout 1000 with ReadTimeout 60000,
        // endless-listing gets 60000 for both, and every other row gets ReadTimeout 1000 with
        // ConnectTimeout 60000.
        ftp.ConnectTimeout = connecting ? 1000 : 60000;
        ftp.ReadTimeout = connecting || capped ? 60000 : 1000;

        QElapsedTimer timer;
        QString raised;
        try {
            const QStringList steps{QStringLiteral("connect"), QStringLiteral("cwd"), QStringLiteral("list"),
                                    QStringLiteral("size"), QStringLiteral("feat"), QStringLiteral("quit")};
            // Steps run in order until the failing one, which ends the loop even when it raised
            // nothing, as the QUIT row expects. The timer restarts for each step, so elapsed
            // covers only the step that stopped the run.
            for (const QString &step : steps) {
                timer.start();
                if (step == QLatin1String("connect"))
                    ftp.Connect();
                else if (step == QLatin1String("cwd"))
                    ftp.ChangeDir(QStringLiteral("\\Programma"));
                else if (step == QLatin1String("list")) {
                    QStringList names;
                    ftp.List(names);
                } else if (step == QLatin1String("size"))
                    ftp.Size(s.name);
                else if (step == QLatin1String("feat"))
                    ftp.CanResume();
                else
                    ftp.Disconnect();
                if (step == failing)
                    break;
            }
        } catch (const Exception &e) {
            raised = e.Message;
        }
        // Read after the catch, so it covers the step that threw or, in the QUIT row, the
        // Disconnect that returned.
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(raised, message);
        // Every row ends disconnected, whether the client gave up waiting or the server closed the
        // connection.
        QVERIFY(!ftp.Connected());
        // 6 s leaves room above the 1 s limits; the listing cap gets up to 60 s because both
        // timeouts were raised for that row.
        QVERIFY2(elapsed < (capped ? 60000 : 6000), qPrintable(QString::number(elapsed)));
        // Only a wait that ran out takes the limit's time.
        const bool closes = server.startsWith(QLatin1String("close-on"));
        // The QUIT row counts as a wait that ran out: Disconnect must have waited at least about
        // its 1 s ReadTimeout before going.
        if (!capped && !closes)
            QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));
    }

    // With DownloadWithoutLimit set, ReadTimeout must still end a RETR the server never answers,
    // but not a download the server has accepted, however long its data takes.
    void aDownloadWithoutLimitIsBoundOnlyUntilAccepted_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("raised");
        QTest::newRow("RETR never answered") << "silent-from RETR" << "Read timed out.";
        // About 4 s of data against a 1 s limit.
        QTest::newRow("data slower than the limit") << "rate 100000" << QString();
    }
    void aDownloadWithoutLimitIsBoundOnlyUntilAccepted()
    {
        QFETCH(QString, server);
        QFETCH(QString, raised);
        OneFileServer s(TestFtpServer::Misbehaving(server), QStringLiteral("Casvento_Pelmora_5.26.exe"), 400000);
        QVERIFY2(s.open(), qPrintable(s.error));
        s.ftp.ReadTimeout = 1000;
        s.ftp.DownloadWithoutLimit = true;
        s.ftp.RestartReadTimeout(); // the log-in's share does not count
        QElapsedTimer timer;
        timer.start();
        QString failed;
        try {
            s.get();
        } catch (const Exception &e) {
            failed = e.Message;
        }
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(failed, raised);
        if (raised.isEmpty()) {
            // Success must have taken over 1 s, so the download truly outlasted the limit, and the
            // whole file arrived intact.
            QVERIFY2(elapsed > 1000, qPrintable(QString::number(elapsed)));
            QVERIFY(readFile(s.target()) == TestFtpServer::patternBytes(400000));
        } else {
            // The unanswered RETR ends near the 1 s limit, well before the 4 s the data would
            // take. It drops the connection and leaves no target file behind.
            QVERIFY2(elapsed >= 900 && elapsed < 4000, qPrintable(QString::number(elapsed)));
            QVERIFY(!s.ftp.Connected());
            QVERIFY(!QFileInfo::exists(s.target()));
        }
    }

    // sizeOffset -1000 makes SIZE report 299000 for a 300000-byte file. Get must still take all
    // 300000 bytes, so the announced size caps nothing.
    void aSmallerSizeDoesNotCutTheDownload()
    {
        TestFtpServer::Options o;
        o.sizeOffset = -1000;
        OneFileServer s(o, QStringLiteral("Casvento_Pelmora_5.26.exe"), 300000);
        QVERIFY2(s.open(), qPrintable(s.error));
        qint64 size = 0;
        CASVENTO_NO_THROW(size = s.ftp.Size(s.name));
        QCOMPARE(size, qint64(299000));
        CASVENTO_NO_THROW(s.get());
        QVERIFY(s.ftp.LastTransferOk());
        QCOMPARE(s.ftp.LastTransferBytes(), qint64(300000));
        QVERIFY(readFile(s.target()) == TestFtpServer::patternBytes(300000));
    }

    // Each row is the exact line the server sends for SIZE, the bytes and kind SizeOf should
    // return, and the text ThrownBy should give for what it raises.
    void sizeIsReadWhole_data()
    {
        QTest::addColumn<QString>("reply"); // the whole line
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("raised"); // class and message of what SizeOf raises; empty: nothing
        using Size = TIdFTP::FileSize;
        // Numbers at or past the largest qint64, such as 2^63 or twenty nines, still count as
        // Known and clamp to this value, while answer.text keeps the server's digits.
        const qint64 most = std::numeric_limits<qint64>::max();
        QTest::newRow("0") << "213 0" << qint64(0) << int(Size::Known) << QString();
        QTest::newRow("leading zeros") << "213 000150" << qint64(150) << int(Size::Known) << QString();
        QTest::newRow("2^31 - 1") << "213 2147483647" << qint64(2147483647) << int(Size::Known) << QString();
        QTest::newRow("3,000,000,000") << "213 3000000000" << qint64(3000000000) << int(Size::Known) << QString();
        QTest::newRow("2^32 + 150,000") << "213 4295117296" << qint64(4295117296) << int(Size::Known) << QString();
        QTest::newRow("2^63 - 1") << "213 9223372036854775807" << most << int(Size::Known) << QString();
        QTest::newRow("2^63") << "213 9223372036854775808" << most << int(Size::Known) << QString();
        QTest::newRow("past 64 bits") << "213 99999999999999999999" << most << int(Size::Known) << QString();
        // A 213 without a number is no size: unlike a refusal, it cannot be
        // taken as "size unknown".
        QTest::newRow("negative") << "213 -5" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("-1") << "213 -1" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("a plus sign") << "213 +5" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("no number") << "213 abc" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("digits, then letters") << "213 12abc" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("two numbers") << "213 12 34" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("a number, then letters") << "213 99999999999999999999x" << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("nothing after the blank") << "213 " << qint64(-1) << int(Size::Malformed) << QString();
        QTest::newRow("the code alone") << "213" << qint64(-1) << int(Size::Malformed) << QString();
        // Servers without SIZE: no size, and nothing wrong.
        QTest::newRow("502") << "502 Command not implemented." << qint64(-1) << int(Size::Unknown) << QString();
        QTest::newRow("550") << "550 Not a regular file." << qint64(-1) << int(Size::Unknown) << QString();
        // A refusal for now says nothing about the file: no size to go on
        // and no reason to go without one.
        QTest::newRow("450") << "450 Requested file action not taken." << qint64(-1) << int(Size::Unknown)
                             << "EIdReplyError: Requested file action not taken.";
        QTest::newRow("421") << "421 Service not available, closing control connection." << qint64(-1)
                             << int(Size::Unknown) << "EIdReplyError: Service not available, closing control connection.";
    }
    void sizeIsReadWhole()
    {
        QFETCH(QString, reply);
        QFETCH(qint64, size);
        QFETCH(int, kind);
        QFETCH(QString, raised);
        TestFtpServer::Options o;
        o.sizeLine = reply;
        OneFileServer s(o, QStringLiteral("Casvento_Pelmora_5.26.exe"), 1000);
        QVERIFY2(s.open(), qPrintable(s.error));
        // A 30 s ReadTimeout against the 5 s bound shows every reply, odd or not, is judged as
        // soon as its line arrives, not by waiting for more.
        s.ftp.ReadTimeout = 30000;
        QElapsedTimer timer;
        timer.start();
        TIdFTP::FileSize answer;
        // answer is assigned only when SizeOf returns, so in the rows where it raises, the
        // comparisons below read what answer held before the call.
        QCOMPARE(ThrownBy([&] { answer = s.ftp.SizeOf(s.name); }), raised);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(answer.bytes, size);
        // For 213 replies, text must be the line after its first four characters, trimmed: "213
        // 000150" keeps "000150", while "213" and "213 " both give empty text.
        QCOMPARE(int(answer.kind), kind);
        // The server's own digits, for what cannot be held in a number.
        if (reply.startsWith(QLatin1String("213")))
            QCOMPARE(answer.text, reply.mid(4).trimmed());
        // A reply libcurl would still be reading leaves no usable connection,
        // nor does one that announces the server is closing it.
        const bool bare = reply == QLatin1String("213");
        const bool closing = reply.startsWith(QLatin1String("421"));
        // Example: "213" alone and any 421 must leave the client disconnected; 502, 550, 450 and
        // every 213 with text keep the connection.
        QCOMPARE(s.ftp.Connected(), !bare && !closing);
        // A raising row stops here. The others ask again with Size, on the same connection or on a
        // fresh one after the bare 213, and must get the same bytes.
        if (!raised.isEmpty())
            return;
        qint64 again = 0;
        CASVENTO_NO_THROW({
            if (bare) {
                s.ftp.Connect();
                s.ftp.ChangeDir(QStringLiteral("\\Programma"));
            }
            again = s.ftp.Size(s.name);
        });
        // Size gives SizeOf's bytes without raising, which is -1 for both the Unknown and the
        // Malformed rows.
        QCOMPARE(again, size);
    }

    // Rows: a quiet server that never drops the client, a server that sends 421 after one idle
    // second, and a server stopped outright.
    void aConnectionTheServerLetGoIsMadeAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a quiet server keeps it") << QString() << true;
        QTest::newRow("421 after an idle second") << "idle-close 1000" << false;
        QTest::newRow("server stopped") << "stop" << false;
    }
    void aConnectionTheServerLetGoIsMadeAgain()
    {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        // Only the idle row needs a Misbehaving preset; the stop row uses default options and is
        // stopped after the log-in.
        OneFileServer s(how.startsWith(QLatin1String("idle")) ? TestFtpServer::Misbehaving(how) : TestFtpServer::Options{},
                        QStringLiteral("Casvento_Pelmora_5.26.exe"), 1000);
        QVERIFY2(s.open(), qPrintable(s.error));
        s.ftp.ReadTimeout = 5000;
        QVERIFY(s.ftp.Connected());
        if (how == QLatin1String("stop"))
            s.server.stop();
        // Between calls: nothing is read from the server meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(s.ftp.Connected(), kept, 5000);
        QTest::qWait(1500);
        QCOMPARE(s.ftp.Connected(), kept);
        // With the server stopped there is nothing to reconnect to.
        if (how == QLatin1String("stop"))
            return;
        qint64 size = 0;
        CASVENTO_NO_THROW({
            if (!kept) {
                s.ftp.Connect();
                s.ftp.ChangeDir(QStringLiteral("\\Programma"));
            }
            size = s.ftp.Size(s.name);
        });
        QCOMPARE(size, qint64(1000));
        // Two USER commands show the dropped rows logged in afresh, while the kept row reused its
        // first log-in.
        QCOMPARE(s.server.commands(QStringLiteral("USER")).size(), kept ? 1 : 2);
    }

    // Each row keeps every single wait short but stretches the whole dialogue, so only a limit on
    // the total can stop it.
    void trickleIsBoundedAsAWhole_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("failing");
        QTest::newRow("greeting a line at a time") << "trickle-greeting 150" << "connect";
        QTest::newRow("listing a byte at a time") << "trickle-data 150" << "list";
        QTest::newRow("SIZE answered late") << "silent-from SIZE" << "size";
    }
    void trickleIsBoundedAsAWhole()
    {
        QFETCH(QString, server);
        QFETCH(QString, failing);
        OneFileServer s(TestFtpServer::Misbehaving(server), QStringLiteral("Casvento_Pelmora_5.26.exe"), 1000);
        QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
        TIdFTP &ftp = s.ftp;
        s.server.setUpClient(ftp);
        ftp.ReadTimeout = 1000;
        QElapsedTimer timer;
        timer.start();
        QString raised, failed;
        // step names the stage about to run. It moves to list before ChangeDir, so a timeout in
        // CWD or NLST both count as list, and it is cleared when every call succeeds.
        QString step = QStringLiteral("connect");
        try {
            ftp.Connect();
            step = QStringLiteral("list");
            ftp.ChangeDir(QStringLiteral("\\Programma"));
            QStringList names;
            ftp.List(names);
            step = QStringLiteral("size");
            ftp.Size(s.name);
            step.clear();
        } catch (const Exception &e) {
            raised = e.Message;
            failed = step;
        }
        // Measured from before Connect, so it covers the whole dialogue up to the timeout. 950 to
        // 2000 ms means the one 1 s ReadTimeout ended it, with no second limit's worth of waiting
        // added.
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(raised, QStringLiteral("Read timed out."));
        QCOMPARE(failed, failing);
        QVERIFY(!ftp.Connected());
        // The whole dialogue, not the last silence, had ReadTimeout.
        QVERIFY2(elapsed >= 950 && elapsed < 2000, qPrintable(QString::number(elapsed)));
    }

    // Two listings share one ReadTimeout. The first fits, and the second would fit alone but not
    // on top of the first; only a new connection or RestartReadTimeout renews the allowance.
    void aSlowServerHasTheLimitInAllAcrossCalls()
    {
        TestFtpServer::Options o;
        o.trickleDataMs = 150;
        o.listing = "ab\r\n"; // about 600 ms a listing
        OneFileServer s(o, QStringLiteral("ab"), 10);
        QVERIFY2(s.open(), qPrintable(s.error));
        s.ftp.ReadTimeout = 1000;
        QElapsedTimer timer;
        timer.start();
        QStringList names;
        CASVENTO_NO_THROW(s.ftp.List(names)); // slow rather than silent: within the limit
        const qint64 first = timer.elapsed();
        QCOMPARE(names, QStringList{QStringLiteral("ab")});
        // Four listing bytes at 150 ms each take about 600 ms, inside the 400 to 900 ms window.
        QVERIFY2(first >= 400 && first < 900, qPrintable(QString::number(first)));
        // The second would fit alone, not after the first.
        QString raised;
        try {
            s.ftp.List(names);
        } catch (const EIdException &e) {
            raised = e.Message;
        }
        const qint64 both = timer.elapsed();
        QCOMPARE(raised, QStringLiteral("Read timed out."));
        // Example: about 600 ms for the first listing plus the rest of the 1 s total gives a
        // failure near 1000 ms, inside 900 to 1300, not near 1200 ms where a second full listing
        // would end.
        QVERIFY2(both >= 900 && both < 1300, qPrintable(QString::number(both)));
        QVERIFY(!s.ftp.Connected());
        // A new connection starts afresh, and so does a restarted total.
        CASVENTO_NO_THROW(s.ftp.Connect(); s.ftp.ChangeDir(QStringLiteral("\\Programma")); s.ftp.List(names));
        QCOMPARE(names, QStringList{QStringLiteral("ab")});
        // Without this, the two listings after reconnecting, about 1.2 s together, would again
        // exceed the 1 s total.
        s.ftp.RestartReadTimeout();
        CASVENTO_NO_THROW(s.ftp.List(names));
        QCOMPARE(names, QStringList{QStringLiteral("ab")});
        QVERIFY(s.ftp.Connected());
    }

    // Rows pair a file size with a maxSize, where -1 means no limit, say whether Get should
    // succeed, and give the bytes of any earlier file at the target.
    void theFileMayNotGrowPastMaxSize_data()
    {
        QTest::addColumn<QString>("server"); // how it misbehaves; empty: it behaves
        QTest::addColumn<qint64>("size");    // of the file on the server
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("earlier"); // a file at the target before; empty: none
        const QByteArray none;
        const QByteArray earlier("earlier copy");
        QTest::newRow("exactly the limit") << QString() << qint64(300000) << qint64(300000) << true << none;
        QTest::newRow("one byte over") << QString() << qint64(300001) << qint64(300000) << false << none;
        QTest::newRow("one byte over, an earlier file") << QString() << qint64(300001) << qint64(300000) << false
                                                        << earlier;
        QTest::newRow("empty file, limit 0") << QString() << qint64(0) << qint64(0) << true << none;
        // The first piece already passes: the server's file was never taken.
        QTest::newRow("one byte, limit 0") << QString() << qint64(1) << qint64(0) << false << none;
        QTest::newRow("first piece past the limit, an earlier file") << QString() << qint64(300000) << qint64(10)
                                                                     << false << earlier;
        QTest::newRow("no limit") << QString() << qint64(300000) << qint64(-1) << true << none;
        // endless-download keeps sending past the 10-byte file, so only the 300000-byte limit can
        // stop it.
        QTest::newRow("data without end") << "endless-download" << qint64(10) << qint64(300000) << false << none;
    }
    void theFileMayNotGrowPastMaxSize()
    {
        QFETCH(QString, server);
        QFETCH(qint64, size);
        QFETCH(qint64, maxSize);
        QFETCH(bool, ok);
        QFETCH(QByteArray, earlier);
        OneFileServer s(server.isEmpty() ? TestFtpServer::Options{} : TestFtpServer::Misbehaving(server),
                        QStringLiteral("Casvento_Pelmora_5.26.exe"), size);
        QVERIFY2(s.open(), qPrintable(s.error));
        // old is a block-scoped QFile, closed and flushed when the block ends, before Get runs.
        if (!earlier.isEmpty()) {
            QFile old(s.target());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(earlier);
        }
        EventLog events;
        events.attach(s.ftp);
        QString raised;
        try {
            // The fifth argument is the byte limit; only EIdException is caught, so any other
            // class escapes and fails the row.
            s.ftp.Get(s.name, s.target(), true, false, maxSize);
        } catch (const EIdException &e) {
            raised = e.Message;
        }
        QCOMPARE(raised.isEmpty(), ok);
        QCOMPARE(events.order.count(QStringLiteral("end")), 1);
        QCOMPARE(events.okAtEnd, ok);
        QCOMPARE(s.ftp.LastTransferOk(), ok);
        const QByteArray file = readFile(s.target());
        if (ok) {
            QCOMPARE(qint64(file.size()), size);
            return;
        }
        // The message names the limit, not the file size: 300000 in the one-byte-over rows and 10
        // in the first-piece row.
        QCOMPARE(raised, QStringLiteral("The server sent more than the %1 bytes expected.").arg(maxSize));
        QCOMPARE(s.ftp.LastTransferError(), raised);
        // What came before the limit stays, and nothing past it; with nothing
        // before it, whatever was there stays as it was.
        if (s.ftp.LastTransferBytes() == 0) {
            QCOMPARE(QFileInfo::exists(s.target()), !earlier.isEmpty());
            QCOMPARE(file, earlier);
            return;
        }
        // Bytes were written: the target now holds no more than maxSize of them, exactly what
        // LastTransferBytes counts, in place of any earlier file.
        QVERIFY(file.size() <= maxSize);
        QCOMPARE(qint64(file.size()), s.ftp.LastTransferBytes());
    }

    // The server refuses RETR; whether or not a file was at the target, nothing about the target
    // may change.
    void aRefusedDownloadLeavesNoTrace_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("no file before") << false;
        QTest::newRow("a file to replace") << true;
    }
    void aRefusedDownloadLeavesNoTrace()
    {
        QFETCH(bool, existing);
        OneFileServer s(TestFtpServer::Misbehaving(QStringLiteral("refuse-download")),
                        QStringLiteral("Casvento_Pelmora_5.26.exe"), 1000);
        QVERIFY2(s.open(), qPrintable(s.error));
        if (existing) {
            QFile old(s.target());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier copy");
        }
        EventLog events;
        events.attach(s.ftp);
        try {
            s.get();
            // Reached only if Get returned normally.
            QFAIL("the refusal was not raised");
        } catch (const EIdReplyError &e) {
            QCOMPARE(e.Message, QStringLiteral("Not enough privileges."));
        }
        // RETR was sent once, so the refusal came from the server and the client did not retry.
        QCOMPARE(s.server.commands(QStringLiteral("RETR")).size(), 1);
        // No begin event either: a transfer the server refused never starts.
        QVERIFY(events.order.isEmpty()); // the transfer never began
        QCOMPARE(QFileInfo::exists(s.target()), existing);
        if (existing)
            QCOMPARE(readFile(s.target()), QByteArray("earlier copy"));
    }

    // An empty file and a transfer cut before any byte must both leave a zero-length target in
    // place of the earlier copy, because the server had accepted the download.
    void anAcceptedDownloadKeepsItsFileWhateverCame_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("dropAfter");
        QTest::addColumn<qint64>("written");
        QTest::newRow("an empty file") << qint64(0) << qint64(-1) << qint64(0);
        QTest::newRow("cut before its first byte") << qint64(1000) << qint64(0) << qint64(0);
    }
    void anAcceptedDownloadKeepsItsFileWhateverCame()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, dropAfter);
        QFETCH(qint64, written);
        TestFtpServer::Options o;
        o.dropAfter = dropAfter;
        OneFileServer s(o, QStringLiteral("Casvento_Pelmora_5.26.exe"), size);
        QVERIFY2(s.open(), qPrintable(s.error));
        // An earlier copy is replaced once the server has accepted.
        QFile old(s.target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier copy");
        // Closed explicitly because old stays in scope, so its bytes are on disk before Get
        // replaces them.
        old.close();
        // The cut row may raise; only the target and LastTransferOk are checked, so any
        // EIdException is ignored.
        try {
            s.get();
        } catch (const EIdException &) {
        }
        QVERIFY(QFileInfo::exists(s.target()));
        QCOMPARE(QFileInfo(s.target()).size(), written);
        // Only the row without a drop, dropAfter -1, counts as a good transfer.
        QCOMPARE(s.ftp.LastTransferOk(), dropAfter < 0);
    }

    void aFileThatCannotGrowFailsTheDownload_data()
    {
        QTest::addColumn<qint64>("size");
        // Smaller than one gathered write: only the last one, at the end, fails.
        QTest::newRow("written at the end") << qint64(1000);
        QTest::newRow("written on the way") << qint64(500000);
    }
    void aFileThatCannotGrowFailsTheDownload()
    {
        QFETCH(qint64, size);
        OneFileServer s({}, QStringLiteral("Casvento_Pelmora_5.26.exe"), size);
        QVERIFY2(s.open(), qPrintable(s.error));
        EventLog events;
        events.attach(s.ftp);
        QString raised;
        {
            // NoFileGrowth is held only around get, so its effect ends before the checks read the
            // target.
            const NoFileGrowth full;
            try {
                s.get();
            } catch (const EInOutError &e) {
                raised = e.Message;
            }
        }
        // Both rows must fail the same way, with the system's EFBIG text after the fixed prefix,
        // whether the write failed at the end or mid-transfer.
        QCOMPARE(raised, QStringLiteral("Stream write error: ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(events.order.count(QStringLiteral("end")), 1);
        QVERIFY(!events.okAtEnd);
        QCOMPARE(s.ftp.LastTransferError(), raised);
        // Nothing of the data stays: the target reads as zero bytes long.
        QCOMPARE(QFileInfo(s.target()).size(), qint64(0));
    }

    // The target path is a symbolic link to another file, and Get must refuse to open through it.
    void aLinkAtTheTargetIsNotFollowed()
    {
        OneFileServer s({}, QStringLiteral("Casvento_Pelmora_5.26.exe"), 1000);
        QVERIFY2(s.open(), qPrintable(s.error));
        const QString victim = s.local.filePath(QStringLiteral("victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        // QFile::link creates a symbolic link at the target path pointing to victim.
        QVERIFY(QFile::link(victim, s.target()));
        QVERIFY_THROWS_EXCEPTION(EFOpenError, s.get());
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        QVERIFY(QFileInfo(s.target()).isSymLink());
        // No RETR reached the server, so the target was opened, and refused, before the download
        // was asked for.
        QVERIFY(s.server.commands(QStringLiteral("RETR")).isEmpty());
    }

    // Two ways a download breaks off; each must be named by its own message and leave a file
    // holding exactly the bytes received.
    void aBrokenOffDownloadNamesItsCause_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("bytes"); // received; -1: some, short of the file
        // The server says so on the control connection.
        QTest::newRow("data connection dropped") << "drop-after 120000"
                                                 << "Transfer aborted; 120000 bytes transmitted." << qint64(120000);
        // Nothing more comes on either connection.
        QTest::newRow("server gone mid-transfer") << "close-control-after 120000"
                                                  << "Connection closed by the server." << qint64(-1);
    }
    void aBrokenOffDownloadNamesItsCause()
    {
        QFETCH(QString, server);
        QFETCH(QString, message);
        QFETCH(qint64, bytes);
        OneFileServer s(TestFtpServer::Misbehaving(server), QStringLiteral("Casvento_Pelmora_5.26.exe"), 500000);
        QVERIFY2(s.open(), qPrintable(s.error));
        EventLog events;
        events.attach(s.ftp);
        QString raised;
        try {
            s.get();
        } catch (const EIdException &e) {
            raised = e.Message;
        }
        QCOMPARE(raised, message);
        QCOMPARE(events.order.count(QStringLiteral("end")), 1);
        QVERIFY(!events.okAtEnd);
        QVERIFY(!s.ftp.LastTransferOk());
        QCOMPARE(s.ftp.LastTransferError(), message);
        // The end event saw the same count that LastTransferBytes reports afterwards, and the file
        // on disk holds exactly that many bytes.
        const qint64 received = s.ftp.LastTransferBytes();
        QCOMPARE(events.bytesAtEnd, received);
        if (bytes >= 0)
            QCOMPARE(received, bytes);
        else
            QVERIFY2(received > 0 && received < 500000, qPrintable(QString::number(received)));
        QCOMPARE(QFileInfo(s.target()).size(), received);
    }
};

CASVENTO_TEST_MAIN(TestPlatformIdFtp)
#include "tst_platform_idftp.moc"

/*
 * Wraps scripts/ftpserver.py as a local FTP server for tests. The constructor prepares a temporary
 * root with a \Programma folder and a log path. start turns Options into command-line flags,
 * passes the account through the environment, launches python3 and reads the listening port from
 * the first line on stdout. stop, which the destructor also runs, ends the process. Misbehaving
 * builds Options from one comma-separated text, files are added under the root, and log and
 * commands read back what the server logged.
 */
#include "support/ftpserver.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include "platform/idftp.h"
#include "support/children.h"

namespace {
// One misbehaviour of TestFtpServer::Misbehaving, added to o.
void addMisbehaviour(const QString &how, TestFtpServer::Options &o)
{
    // A keyword it does not know, or a number that is none, ends the test
    // program: a typo must not turn a fault test into a well-behaved server.
    const QString what = how.section(QLatin1Char(' '), 0, 0);
    // Everything after the first space, or empty when there is none: "rate 4096" gives "4096" and
    // "never-greet" gives empty.
    const QString arg = how.section(QLatin1Char(' '), 1);
    // qFatal does not return, so the lambdas below need no path after a failure.
    const auto fail = [&](const char *why) {
        qFatal("TestFtpServer::Misbehaving(\"%s\"): %s", qPrintable(how), why);
    };
    // For plain switches: any argument is rejected.
    const auto none = [&] {
        if (!arg.isEmpty())
            fail("takes no argument");
    };
    // For keywords that carry text: an empty argument is rejected, so the text fields set here are
    // never empty.
    const auto text = [&] {
        if (arg.isEmpty())
            fail("needs an argument");
        return arg;
    };
    // Whole numbers only, with any sign: "drop-after 1000" gives 1000, and "rate fast" ends the
    // program.
    const auto number = [&] {
        bool ok = false;
        const qint64 n = arg.toLongLong(&ok);
        if (!ok)
            fail("needs a whole number");
        return n;
    };
    // A repeated keyword sets the same field again, so the last one wins: "rate 1, rate 2" leaves
    // a rate of 2.
    if (what == QLatin1String("never-greet")) {
        none();
        o.neverGreet = true;
    } else if (what == QLatin1String("stall-listing")) {
        none();
        o.stallListing = true;
    } else if (what == QLatin1String("endless-listing")) {
        none();
        o.endlessListing = true;
    } else if (what == QLatin1String("endless-download")) {
        none();
        o.endlessDownload = true;
    } else if (what == QLatin1String("refuse-download")) {
        none();
        o.refuseDownload = true;
    } else if (what == QLatin1String("silent-from")) {
        o.silentFrom = text();
    } else if (what == QLatin1String("size-reply")) {
        o.sizeReply = text();
    } else if (what == QLatin1String("size-line")) {
        o.sizeLine = text();
    } else if (what == QLatin1String("size-offset")) {
        o.sizeOffset = number();
    } else if (what == QLatin1String("drop-after")) {
        o.dropAfter = number();
    } else if (what == QLatin1String("rate")) {
        o.bytesPerSecond = number();
    } else if (what == QLatin1String("trickle-greeting")) {
        // Narrowed to int; start later hands these millisecond values to the script as seconds.
        o.trickleGreetingMs = int(number());
    } else if (what == QLatin1String("trickle-data")) {
        o.trickleDataMs = int(number());
    } else if (what == QLatin1String("idle-close")) {
        o.idleCloseMs = int(number());
    } else if (what == QLatin1String("reply-delay")) {
        o.replyDelayMs = int(number());
    } else if (what == QLatin1String("short-send")) {
        o.shortSend = number();
    } else if (what == QLatin1String("close-control-after")) {
        o.closeControlAfter = number();
    } else if (what == QLatin1String("close-on")) {
        o.closeOn = text();
    } else {
        fail("no such misbehaviour");
    }
}
} // namespace

// Each comma-separated piece is trimmed, so "never-greet, rate 4096" sets neverGreet and a rate of
// 4096. An empty text or a trailing comma gives an empty piece, which fails as no such
// misbehaviour.
TestFtpServer::Options TestFtpServer::Misbehaving(const QString &how)
{
    Options o;
    for (const QString &one : how.split(QLatin1Char(',')))
        addMisbehaviour(one.trimmed(), o);
    return o;
}

TestFtpServer::TestFtpServer() : TestFtpServer(Options{}) {}

TestFtpServer::TestFtpServer(Options options) : m_options(std::move(options))
{
    // On Linux the backslash is part of the name: this makes one folder literally named
    // \Programma, the same path programmaDir builds.
    QDir(m_root.path()).mkpath(QStringLiteral("\\Programma"));
    // The log sits in its own temporary folder, apart from the root the server is given.
    m_logPath = m_logDir.filePath(QStringLiteral("commands.log"));
}

TestFtpServer::~TestFtpServer()
{
    // Ends the server process if it still runs.
    stop();
}

// Meant for use after start, which sets m_port from the server's first line.
void TestFtpServer::setUpClient(TIdFTP &ftp) const
{
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = m_port;
    ftp.Username = m_options.user;
    ftp.Password = m_options.password;
}

QString TestFtpServer::programmaDir() const
{
    return m_root.path() + QStringLiteral("/\\Programma");
}

bool TestFtpServer::start()
{
    // Either temporary folder could not be created, so nothing is started.
    if (!m_root.isValid() || !m_logDir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Port 0 has the script take a free port, which it reports on its first line.
    QStringList args{QStringLiteral(CASVENTO_SOURCE_DIR "/scripts/ftpserver.py"), QStringLiteral("--root"), m_root.path(),
                     QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), m_logPath,
                     QStringLiteral("--exit-with-parent")};
    if (m_options.refuseLogin)
        args << QStringLiteral("--refuse-login");
    // Numeric options go out only when set: the rate above 0, dropAfter, shortSend and
    // closeControlAfter at 0 or more, so a negative count means off.
    if (m_options.bytesPerSecond > 0)
        args << QStringLiteral("--rate") << QString::number(m_options.bytesPerSecond);
    if (m_options.dropAfter >= 0)
        args << QStringLiteral("--drop-after") << QString::number(m_options.dropAfter);
    if (m_options.noSize)
        args << QStringLiteral("--no-size");
    if (m_options.neverGreet)
        args << QStringLiteral("--never-greet");
    if (!m_options.silentFrom.isEmpty())
        args << QStringLiteral("--silent-from") << m_options.silentFrom;
    if (m_options.sizeOffset != 0)
        args << QStringLiteral("--size-offset") << QString::number(m_options.sizeOffset);
    if (m_options.stallListing)
        args << QStringLiteral("--stall-listing");
    if (m_options.endlessListing)
        args << QStringLiteral("--endless-listing");
    // isNull, not isEmpty: an empty but non-null text is still passed here, unlike silentFrom and
    // closeOn.
    if (!m_options.sizeReply.isNull())
        args << QStringLiteral("--size-reply") << m_options.sizeReply;
    if (!m_options.sizeLine.isNull())
        args << QStringLiteral("--size-line") << m_options.sizeLine;
    if (m_options.endlessDownload)
        args << QStringLiteral("--endless-download");
    if (m_options.refuseDownload)
        args << QStringLiteral("--refuse-download");
    if (m_options.shortSend >= 0)
        args << QStringLiteral("--short-send") << QString::number(m_options.shortSend);
    if (m_options.closeControlAfter >= 0)
        args << QStringLiteral("--close-control-after") << QString::number(m_options.closeControlAfter);
    if (!m_options.closeOn.isEmpty())
        args << QStringLiteral("--close-on") << m_options.closeOn;
    // The script takes seconds: 1500 ms becomes "1.500" and 1 ms becomes "0.001".
    const auto seconds = [](int ms) { return QString::number(ms / 1000.0, 'f', 3); };
    if (m_options.trickleGreetingMs > 0)
        args << QStringLiteral("--trickle-greeting") << seconds(m_options.trickleGreetingMs);
    if (m_options.trickleDataMs > 0)
        args << QStringLiteral("--trickle-data") << seconds(m_options.trickleDataMs);
    if (m_options.idleCloseMs > 0)
        args << QStringLiteral("--idle-close") << seconds(m_options.idleCloseMs);
    if (m_options.replyDelayMs > 0)
        args << QStringLiteral("--reply-delay") << seconds(m_options.replyDelayMs);
    // A canned listing is written to a file beside the log, and only its path is passed.
    if (!m_options.listing.isEmpty()) {
        const QString path = m_logDir.filePath(QStringLiteral("listing"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(m_options.listing) != m_options.listing.size()) {
            m_error = QStringLiteral("cannot write the listing");
            return false;
        }
        args << QStringLiteral("--listing") << path;
    }
    // The account goes through the environment, out of the process list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CASVENTO_FTP_USER"), m_options.user);
    env.insert(QStringLiteral("CASVENTO_FTP_PASSWORD"), m_options.password);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The script must start with nothing blocked so that terminate in stop can end it.
    m_process.setChildProcessModifier(UnblockSignalsInChild);
    // A fixed interpreter path; when it is absent, waitForStarted fails and the error text says
    // so.
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start /usr/bin/python3: ") + m_process.errorString();
        return false;
    }
    // The script prints its port once it listens.
    while (!m_process.canReadLine()) {
        // Each wait allows 15 s. A partial line loops again, so several slow chunks can take
        // longer in total.
        if (!m_process.waitForReadyRead(15000)) {
            m_error = QStringLiteral("FTP server did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            // The process may still be running, started but stuck, so it is ended before
            // returning.
            stop();
            return false;
        }
    }
    // A non-numeric line parses as 0 and is rejected below.
    m_port = quint16(m_process.readLine().trimmed().toUInt());
    if (m_port == 0) {
        m_error = QStringLiteral("FTP server gave no port");
        stop();
        return false;
    }
    return true;
}

void TestFtpServer::stop()
{
    // Asks politely first, then kills if it has not exited within 5 s. On a process that is not
    // running, a second call does nothing.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString TestFtpServer::addFile(const QString &name, const QByteArray &content)
{
    // The file is written straight into programmaDir. A name with subfolders that do not exist yet
    // fails to open and ends the program.
    const QString path = programmaDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Pseudo-random bytes from a linear congruential generator with a fixed seed, so equal sizes
// always give equal content. Each byte is the top 8 bits of the state after one step.
QByteArray TestFtpServer::patternBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t x = 0x12345678u;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

QString TestFtpServer::addFile(const QString &name, qint64 size)
{
    return addFile(name, patternBytes(size));
}

// Empty when the log cannot be opened, for example when it does not exist yet; blank lines are
// dropped.
QStringList TestFtpServer::log() const
{
    QFile f(m_logPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

// Compares the first word of each line with verb, ignoring case, so "retr" matches a "RETR file"
// line; whole lines are returned.
QStringList TestFtpServer::commands(const QString &verb) const
{
    QStringList found;
    for (const QString &line : log())
        if (line.section(QLatin1Char(' '), 0, 0).compare(verb, Qt::CaseInsensitive) == 0)
            found << line;
    return found;
}

// Empties the file in place rather than removing it; a log not yet created is left alone.
void TestFtpServer::clearLog()
{
    QFile f(m_logPath);
    if (f.exists())
        f.resize(0);
}

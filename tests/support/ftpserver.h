#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A pyftpdlib server on a free loopback port serving a fresh temporary root
// with the update folder "\Programma". Started by start(), stopped by the
// destructor. Every command a client sends is in log().
class TestFtpServer
{
public:
    struct Options
    {
        QString user = QStringLiteral("administrator");
        QString password = QStringLiteral("test-password");
        bool refuseLogin = false;
        qint64 bytesPerSecond = 0; // 0: no limit
        qint64 dropAfter = -1;     // break a download off after so many bytes
        qint64 shortSend = -1;     // send only so many bytes of a file, then "226" as for all of it
        qint64 closeControlAfter = -1; // close the control connection once a download has sent so many bytes
        QString closeOn;           // close the control connection at the first such command ("greeting": at once)
        bool noSize = false;       // SIZE answered as an unknown command
        // Dead or lying servers.
        bool neverGreet = false;   // accepts, never sends its greeting
        QString silentFrom;        // from the first such command on, no answer at all
        qint64 sizeOffset = 0;     // added to every SIZE answer
        bool stallListing = false; // NLST: "150", then the data connection stays silent
        bool endlessListing = false; // NLST: names without end
        QByteArray listing;        // NLST sends exactly these bytes, when set
        QString sizeReply;         // SIZE answered "213 " + this, when set
        QString sizeLine;          // SIZE answered with exactly this line, when set
        bool endlessDownload = false; // RETR: data without end
        bool refuseDownload = false;  // RETR: 550
        int trickleGreetingMs = 0; // greeting: a "220-" line this often, the last after twenty
        int trickleDataMs = 0;     // data connections: one byte this often
        int idleCloseMs = 0;       // "421" and closed after so long without a command
        int replyDelayMs = 0;      // the greeting and every reply so late
    };

    // Options for a server that misbehaves as told: "never-greet",
    // "stall-listing", "endless-listing", "silent-from VERB",
    // "size-offset N", "size-reply TEXT", "size-line LINE", "drop-after N",
    // "rate N" (bytes per second), "endless-download", "refuse-download",
    // "trickle-greeting MS", "trickle-data MS", "idle-close MS",
    // "reply-delay MS", "short-send N", "close-control-after N",
    // "close-on VERB"; several, separated by commas.
    // Anything else ends the test program.
    static Options Misbehaving(const QString &how);

    TestFtpServer();
    explicit TestFtpServer(Options options);
    ~TestFtpServer();

    // False (with errorString()) when the server did not come up.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    // Points the client at this server with its account.
    void setUpClient(class TIdFTP &ftp) const;
    const Options &options() const { return m_options; }
    QString root() const { return m_root.path(); }
    QString programmaDir() const; // the served "\Programma" folder

    // Files of the update folder; they may be added while the server runs.
    QString addFile(const QString &name, const QByteArray &content);
    QString addFile(const QString &name, qint64 size); // deterministic bytes
    static QByteArray patternBytes(qint64 size);

    // Commands received so far, one per line ("PASS ******" for the password).
    QStringList log() const;
    QStringList commands(const QString &verb) const;
    void clearLog();

private:
    Options m_options;
    QTemporaryDir m_root;
    QTemporaryDir m_logDir; // kept out of the served tree
    QString m_logPath;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};


/*
 * Reads where the test database is from the environment, turns that into the program's DBLOC
 * settings, and runs Firebird's tools as child processes. Run is the one path for isql-fb, gfix
 * and the bash creation script. It forces a UTF-8 locale, merges both outputs, feeds the input and
 * kills a tool that overruns its minute. The tools get SYSDBA's credentials through the
 * environment. OwnTestDatabase makes a database beside the shared one; on destruction it brings it
 * online and deletes its file.
 */
#include "support/testdb.h"

#include <atomic>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "frame/unscramble.h"
#include "support/scramble.h"

namespace {

// Runs a program with input, for a minute at most; its error output goes to errors.
bool Run(const QString &program, const QStringList &arguments, const QByteArray &input,
         QProcessEnvironment environment, QString *errors)
{
    // Texts and paths go to the database client in UTF-8, which it reads in
    // a UTF-8 locale only.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merged channels put both outputs in one stream, so errors gets everything the tool printed,
    // in the order it printed it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (errors)
            *errors = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    process.write(input);
    // Closing the write channel gives the tool end of input; a tool reading standard input would
    // otherwise wait for more.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        // The tool gets 5 s to end after the kill, so it does not outlive the test; the call still
        // counts as failed.
        process.kill();
        process.waitForFinished(5000);
    }
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAll());
    // Success needs a finished run, a normal exit and code 0. A crash or a timeout fails even when
    // the exit code reads 0.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TestDatabase TestDatabase::FromEnvironment()
{
    TestDatabase t;
    t.Server = qEnvironmentVariable("CASVENTO_FB_SERVER");
    t.Password = qEnvironmentVariable("CASVENTO_FB_PASSWORD");
    t.Path = qEnvironmentVariable("CASVENTO_FB_DATABASE");
    QStringList missing;
    if (t.Server.isEmpty())
        missing << QStringLiteral("CASVENTO_FB_SERVER");
    if (t.Password.isEmpty())
        missing << QStringLiteral("CASVENTO_FB_PASSWORD");
    if (t.Path.isEmpty())
        missing << QStringLiteral("CASVENTO_FB_DATABASE");
    // The names of the unset variables joined by commas; Available checks that this is empty.
    t.Missing = missing.join(QStringLiteral(", "));
    return t;
}

Settings::DbSettings TestDatabase::DbSettings() const
{
    Settings::DbSettings s;
    s.Path = Path;
    s.Server = Server;
    // Uses the same start key, multiplier and addend as the program's unscrambling, so the program
    // reads Password back from the settings.
    s.ScrambledPassword = ScrambleHex(Password, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
    return s;
}

void TestDatabase::Configure(TIBODatabase &db) const
{
    Settings::ConfigureConnection(db, DbSettings());
}

namespace {
QProcessEnvironment SysdbaEnvironment(const QString &password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), password); // never on a command line
    return env;
}
} // namespace

bool TestDatabase::Gfix(const QStringList &arguments, const QString &path, QString *errors) const
{
    // The database is named as server:path, so the file at path is reached through the test
    // server.
    return Run(QStringLiteral("gfix"), arguments + QStringList{Server + QLatin1Char(':') + path}, {},
               SysdbaEnvironment(Password), errors);
}

bool TestDatabase::Isql(const QString &sql, QString *errors) const
{
    const QProcessEnvironment env = SysdbaEnvironment(Password);
    // -b stops at the first error, so the exit code reports failure; -ch UTF8 sets the
    // connection's character set; the appended COMMIT keeps the script's changes.
    return Run(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                Server + QLatin1Char(':') + Path},
               (sql + QStringLiteral("\nCOMMIT;\n")).toUtf8(), env, errors);
}

bool TestDatabase::CreateFixtureDatabase(const QString &path, QString *errors) const
{
    // isql reads the path in the locale's encoding: one that holds any letter.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Both are compile-time paths. The script gets the target path, then the schema, then the test
    // data.
    const QString root = QStringLiteral(CASVENTO_SOURCE_DIR);
    return Run(QStringLiteral("bash"),
               {root + QStringLiteral("/scripts/fbcreate.sh"), path,
                QStringLiteral(CASVENTO_FIXTURES "/schema.sql"), QStringLiteral(CASVENTO_FIXTURES "/testdb.sql")},
               {}, env, errors);
}

OwnTestDatabase::OwnTestDatabase()
{
    // Shared by every instance in the process. With the process id it makes each name unique, for
    // example own-4242-1.fdb, then own-4242-2.fdb.
    static std::atomic<int> made{0};
    const QString path = QFileInfo(m_env.Path).absolutePath()
                         + QStringLiteral("/own-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(++made);
    // Path stays empty on failure, which the destructor takes to mean there is nothing to remove.
    if (m_env.CreateFixtureDatabase(path, &Error))
        Path = path;
}

OwnTestDatabase::~OwnTestDatabase()
{
    if (Path.isEmpty())
        return;
    // Brought online first in case the test shut it down; the result is not checked before the
    // file is removed.
    m_env.Gfix({QStringLiteral("-online")}, Path);
    QFile::remove(Path);
}

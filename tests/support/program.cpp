/*
 * Runs the built program as a separate process in its own MainWindowFixture folder. The
 * constructor copies the binary with its permissions and writes the test settings file. start
 * launches the program on the offscreen platform, or on an X display when one is given. endsOn,
 * endsCleanly and storedItsLayout check how the program ended and what it left in the registry
 * store. setDbKey rewrites one key in the kept settings text and writes the file again. If the
 * constructor set error, start returns false at once.
 */
#include "support/program.h"

#include <csignal>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/registry.h"
#include "support/files.h"

ProgramProcess::ProgramProcess(quint16 ftpPort) : ftpPort(ftpPort)
{
    // The binary is looked for in ../bin relative to the test executable.
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Casvento_Pelmora");
    if (!QFileInfo::exists(built) || !QFile::copy(built, folder.ProgramPath())) {
        error = QStringLiteral("build the program first: ") + built;
        return;
    }
    QFile::setPermissions(folder.ProgramPath(), QFile::permissions(built));
    ini = folder.TestIni(ftpPort);
    folder.WriteIni(ini);
}

ProgramProcess::~ProgramProcess()
{
    // A program still running is killed, with up to five seconds allowed for it to end.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool ProgramProcess::start(const QString &display, bool noFileGrowth)
{
    if (!error.isEmpty())
        return false;
    QProcessEnvironment env = environment;
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (noFileGrowth)
        process.setChildProcessModifier(StopFileGrowth);
    process.start(folder.ProgramPath(), {});
    if (!process.waitForStarted())
        error = process.errorString();
    return error.isEmpty();
}

bool ProgramProcess::endsOn(int signal, int milliseconds)
{
    ::kill(pid_t(process.processId()), signal);
    return endsCleanly(milliseconds);
}

bool ProgramProcess::endsCleanly(int milliseconds)
{
    return process.waitForFinished(milliseconds) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool ProgramProcess::storedItsLayout() const
{
    const QString window = QStringLiteral("\\Software\\Brenvola\\Casvento_Pelmora\\FMain");
    TRegistry reg;
    if (!reg.OpenKey(window, false) || !reg.ValueExists(QStringLiteral("State"))
        || !reg.ValueExists(QStringLiteral("Width")))
        return false;
    // The grid key must exist and record exactly 11 columns.
    return reg.OpenKey(window + QStringLiteral("\\DBGrid"), false) && reg.ValueExists(QStringLiteral("ColumnsCount"))
           && reg.ReadInteger(QStringLiteral("ColumnsCount")) == 11;
}

void ProgramProcess::setDbKey(const QString &key, const QString &value, MainWindowFixture::IniEncoding encoding)
{
    // Replaced by place: a path's backslashes are no back-references.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\n%1=([^\\n]*)").arg(QRegularExpression::escape(key))).match(ini);
    if (m.hasMatch())
        ini.replace(m.capturedStart(1), m.capturedLength(1), value);
    folder.WriteIni(ini, encoding);
}

/*
 * Sets up and tears down a test of the real main window in a temporary program folder. The
 * constructor points XDG_CONFIG_HOME at a temporary configuration folder, calls
 * ResetFormKTGlobals, sets the program path and copies the background text in. The destructor
 * undoes each of these. In between, a test writes the settings file with WriteIni, usually from
 * TestIni, then calls Create, Show or ShowConnected. Show and ShowConnected create the window
 * first when Create was not called. The fixture owns the window and deletes it only after the
 * application's pointers to it are cleared.
 */
#include "support/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "frame/formkt.h"
#include "frame/funkt.h"
#include "orders/fmain.h"
#include "platform/application.h"
#include "platform/currencyedit.h"
#include "platform/exceptions.h"
#include "platform/codepage.h"
#include "platform/ibo.h"
#include "support/scramble.h"
#include "support/testdb.h"
#include "frame/unscramble.h"

MainWindowFixture::MainWindowFixture(const QString &programDirTemplate)
    : m_programDir(programDirTemplate.isEmpty() ? QDir::tempPath() + QStringLiteral("/casvento-XXXXXX")
                                                : programDirTemplate)
{
    // A variable that was not set reads back as a null QByteArray. The destructor relies on that
    // to choose between restoring the old value and removing the variable.
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_configDir.path().toLocal8Bit());
    ResetFormKTGlobals();
    FunKT::SetProgramPathForTests(ProgramPath());
    // The copy's result is not checked. Tests that need the window without a background call
    // RemoveBackground afterwards.
    QFile::copy(QStringLiteral(CASVENTO_SOURCE_DIR "/scripts/demo/Casvento_Pelmora_TestoSfondo.rtf"),
                ProgramDir() + BackgroundFileName);
    // These globals are cleared here and again in the destructor, so values set by an earlier test
    // do not reach this one.
    UpdateInstaller.clear();
    UpdateDir.clear();
    // A window closed by an earlier test ended that program's run, not this one's.
    if (auto *app = Application()) {
        app->Terminated = false;
        app->Unattended = false;
    }
}

MainWindowFixture::~MainWindowFixture()
{
    if (auto *app = Application()) {
        // The handler is removed along with the window, before the window is deleted.
        app->OnException = nullptr;
        // Later tests in the same program must not reach a deleted window.
        if (app->MainForm == m_window)
            app->MainForm = nullptr;
    }
    delete m_window;
    FMain = nullptr;
    UpdateInstaller.clear();
    UpdateDir.clear();
    ResetFormKTGlobals();
    FunKT::SetProgramPathForTests(QString());
    // Moves the current directory out of any folder that the member QTemporaryDirs remove once
    // this body ends.
    QDir::setCurrent(QDir::tempPath());
    if (m_savedConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
}

QString MainWindowFixture::ProgramDir() const
{
    // The trailing slash lets file names be appended directly, so ProgramPath is this folder
    // followed by "Casvento_Pelmora", and IniPath adds ".Ini" to that.
    return m_programDir.path() + QLatin1Char('/');
}

QString MainWindowFixture::ProgramPath() const
{
    return ProgramDir() + QStringLiteral("Casvento_Pelmora");
}

QString MainWindowFixture::IniPath() const
{
    return ProgramPath() + QStringLiteral(".Ini");
}

void MainWindowFixture::WriteIni(const QString &text, IniEncoding encoding)
{
    QFile f(IniPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(IniPath()));
    QString crlf = text;
    // CR LF pairs are first reduced to LF so the second replace cannot double them: "a\r\nb\nc"
    // becomes "a\nb\nc" and then "a\r\nb\r\nc".
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    f.write(encoding == Windows1252 ? ToWindows1252(crlf) : crlf.toUtf8());
}

QString MainWindowFixture::TestIni(quint16 ftpPort, const QString &ftpPassword) const
{
    const TestDatabase db = TestDatabase::FromEnvironment();
    const auto scramble = [](const QString &p) {
        return ScrambleHex(p, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
    };
    // Both passwords are written scrambled with the same constants the program unscrambles with.
    // When ftpPort is 0, the FTP section names port 9.
    return QStringLiteral("[DBLOC]\nPath=%1\nServer=%2\nPassword=%3\n\n[FTP]\nHost=127.0.0.1\nPort=%4\n"
                          "Username=administrator\nPassword=%5\n")
        .arg(db.Path, db.Server, scramble(db.Password))
        .arg(ftpPort == 0 ? 9 : ftpPort)
        .arg(scramble(ftpPassword));
}

void MainWindowFixture::RemoveBackground()
{
    QFile::remove(ProgramDir() + BackgroundFileName);
}

TFMain *MainWindowFixture::Create()
{
    m_window = CreateMainWindow();
    return m_window;
}

void MainWindowFixture::Show()
{
    if (!m_window)
        Create();
    ShowMainWindow(m_window);
    // Processes pending events so that showing the window takes effect before the test goes on.
    QTest::qWait(0);
}

void MainWindowFixture::ShowConnected()
{
    if (!m_window)
        Create();
    ShowMainWindow(m_window);
    // The start timer is stopped before it can fire, so its startup work does not run; the
    // database connection is made directly below instead.
    m_window->TimerStart->stop();
    const TestDatabase db = TestDatabase::FromEnvironment();
    db.Configure(*m_window->DbLoc);
    m_window->DbLoc->Connect();
    // The client field is enabled and focused so that keys a test sends go to it.
    m_window->EditIdCliente->setEnabled(true);
    m_window->EditIdCliente->setFocus();
}

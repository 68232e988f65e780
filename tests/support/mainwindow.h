#pragma once

#include <QString>
#include <QTemporaryDir>

class TFMain;

// The real main window in a program folder of its own: a temporary folder
// that holds the program path, the settings file and the background text,
// with the registry store in a temporary configuration folder. Creating the
// window takes the main block's road (handler, title) up to the message loop.
class MainWindowFixture
{
public:
    // programDirTemplate: a QTemporaryDir template for the program folder.
    explicit MainWindowFixture(const QString &programDirTemplate = QString());
    ~MainWindowFixture();

    QString ProgramDir() const; // with its final "/"
    QString ProgramPath() const;
    QString IniPath() const;

    // The settings file, written the Windows way (CR LF), in UTF-8 or in
    // the code page Windows writes Italian texts in.
    enum IniEncoding { Utf8, Windows1252 };
    void WriteIni(const QString &text, IniEncoding encoding = Utf8);
    // DBLOC for the test database and an FTP section for the given port
    // (0: a port nobody listens on).
    QString TestIni(quint16 ftpPort = 0, const QString &ftpPassword = QStringLiteral("test-password")) const;
    void RemoveBackground();

    // Creates the window (its create handlers run) and installs the
    // application's exception handler and title as the main block does.
    TFMain *Create();
    // Shows it as the main block does; its start timer then runs by itself.
    void Show();
    // Shows it with the start timer held back, then connects to the test
    // database the way the start does, without the update check.
    void ShowConnected();

    TFMain *Window() const { return m_window; }

private:
    QTemporaryDir m_programDir;
    QTemporaryDir m_configDir;
    QByteArray m_savedConfigHome;
    TFMain *m_window = nullptr;
};

#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "support/mainwindow.h"

// The built program in a folder of its own, with the settings for the test
// database and the given update server, the background text and an empty
// registry store, run as a process of its own.
class ProgramProcess
{
public:
    explicit ProgramProcess(quint16 ftpPort);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    // Runs it on the display given, or offscreen without one, with
    // environment (this process's, with the folder's XDG_CONFIG_HOME, unless
    // changed). With noFileGrowth no file of it may grow by a byte: its
    // registry store refuses every write, root's too. False with error.
    bool start(const QString &display = QString(), bool noFileGrowth = false);

    // Sends the signal; true when the program then ended by itself, cleanly,
    // within the time given.
    bool endsOn(int signal, int milliseconds);
    // Whether it ended cleanly within the time given.
    bool endsCleanly(int milliseconds);

    // What a close stores: the window's placement and the grid's layout.
    bool storedItsLayout() const;

    // Sets a key of DBLOC in the settings and writes them again, in the
    // encoding given.
    void setDbKey(const QString &key, const QString &value,
                  MainWindowFixture::IniEncoding encoding = MainWindowFixture::Utf8);

    quint16 ftpPort;
    MainWindowFixture folder;
    QString ini; // the settings as written
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess process;
    QString error;
};

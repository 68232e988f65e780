#pragma once

#include <csignal>

#include <sys/resource.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small file chores of the tests; a failure ends the test program.
void WriteTestFile(const QString &name, const QByteArray &content);
QByteArray ReadTestFile(const QString &name); // "<missing>" when it cannot be read
void SetModified(const QString &name, const QDateTime &time);

// From now on no file of this process may grow by a single byte: a limit of
// the system that holds for root as well; a write fails instead of raising
// SIGXFSZ. Safe in a child process between fork and exec.
void StopFileGrowth();

// While it lives, no file may grow by a single byte: a limit of the system
// that holds for root as well, so a refused write can be shown as root.
class NoFileGrowth
{
public:
    NoFileGrowth();
    ~NoFileGrowth();
    NoFileGrowth(const NoFileGrowth &) = delete;
    NoFileGrowth &operator=(const NoFileGrowth &) = delete;

private:
    rlimit m_limit = {};
    struct sigaction m_signal = {};
};

/*
 * Small file chores for tests, plus a file-size limit of zero. StopFileGrowth sets that limit and
 * ignores SIGXFSZ so an oversized write returns an error. NoFileGrowth saves both settings first
 * and puts them back when destroyed.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

void WriteTestFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(name));
    file.write(content);
}

QByteArray ReadTestFile(const QString &name)
{
    QFile file(name);
    // An unreadable file yields the marker text rather than empty bytes, so a failed comparison
    // shows the cause.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void SetModified(const QString &name, const QDateTime &time)
{
    // utimensat, since folders take part too.
    const qint64 ms = time.toMSecsSinceEpoch();
    // Access and modification time are set alike; for example 1500 ms gives 1 s and 500000000 ns.
    const timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000L}, {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
    if (utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", qPrintable(name));
}

void StopFileGrowth()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    rlimit none = {};
    getrlimit(RLIMIT_FSIZE, &none);
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
}

NoFileGrowth::NoFileGrowth()
{
    getrlimit(RLIMIT_FSIZE, &m_limit);
    sigaction(SIGXFSZ, nullptr, &m_signal);
    StopFileGrowth();
}

NoFileGrowth::~NoFileGrowth()
{
    setrlimit(RLIMIT_FSIZE, &m_limit);
    sigaction(SIGXFSZ, &m_signal, nullptr);
}

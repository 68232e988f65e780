// Downloads one large file over loopback through TIdFTP, with the work events
// doing what the program's handler does (bar, estimate, counter, message
// processing), and the same file with the curl command line. The two take
// turns in alternating order, each writing a target deleted before its timer
// starts, so neither pays for flushing the other's (or its own) old file.
// Prints each pair, then the median, smallest and largest of the paired
// ratios program / curl, of wall-clock and of CPU time.
// Usage: bench_ftp_download [megabytes=200] [pairs=5] [folder for the downloads]
// (a tmpfs folder such as /dev/shm takes the disk's noise out of the figures)
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "frame/attendere_stop.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/idftp.h"
#include "platform/ticks.h"
#include "support/ftpserver.h"
#include "update/downloadprogress.h"

namespace {

const QString kFile = QStringLiteral("Casvento_Pelmora_9.99.exe");

struct Times
{
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void writeBigFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray block = TestFtpServer::patternBytes(4 << 20);
    for (qint64 left = size; left > 0; left -= block.size())
        f.write(block.constData(), std::min<qint64>(left, block.size()));
}

Times curlRun(const TestFtpServer &server, const QString &target)
{
    QFile::remove(target);
    QProcess curl;
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/%5CProgramma/%2").arg(server.port()).arg(kFile);
    // The server is a child too, but it is reaped only at the end: between
    // two readings the children's time is curl's alone.
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    // The account goes in on stdin, not on the command line.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--disable-epsv"),
                                        QStringLiteral("--ftp-skip-pasv-ip"), QStringLiteral("--ftp-method"),
                                        QStringLiteral("singlecwd"), QStringLiteral("-K"), QStringLiteral("-"),
                                        QStringLiteral("-o"), target, url});
    curl.write(QStringLiteral("user = \"%1:%2\"\n").arg(server.options().user, server.options().password).toUtf8());
    curl.closeWriteChannel();
    curl.waitForFinished(-1);
    const Times times{t.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpu0};
    if (curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
    return times;
}

Times layerRun(const TestFtpServer &server, const QString &target, qint64 size, qint64 &events)
{
    TIdFTP ftp;
    server.setUpClient(ftp);
    uint32_t startTicks = 0, estimateTicks = 0;
    events = 0;
    // BENCH_WORK_INTERVAL_MS=0 shows what a work event per 16 KB chunk costs.
    if (!qEnvironmentVariableIsEmpty("BENCH_WORK_INTERVAL_MS"))
        ftp.WorkEventInterval = qEnvironmentVariableIntValue("BENCH_WORK_INTERVAL_MS");
    ftp.OnWork = [&](TIdFTP &sender, int, qint64 count) {
        ++events;
        if (TFAttendere_Stop::StopWanted()) {
            sender.Abort();
            Abort();
        }
        UpdateLogic::ShowDownloadWork(*FAttendere_Stop, count, startTicks, estimateTicks);
        ProcessMessages();
    };
    QFile::remove(target);
    TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), int(size), QStringLiteral("Elaborazione in corso"));
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    ftp.Connect();
    ftp.ChangeDir(QStringLiteral("\\Programma"));
    const bool resume = ftp.CanResume();
    startTicks = estimateTicks = GetTickCount();
    ftp.Get(kFile, target, true, resume);
    const Times times{t.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpu0};
    if (FAttendere_Stop)
        FAttendere_Stop->close();
    ftp.Disconnect();
    return times;
}

struct Spread
{
    double median, min, max;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int pairs = std::max(1, argc > 2 ? QByteArray(argv[2]).toInt() : 5);
    const qint64 size = megabytes << 20;

    TestFtpServer server;
    writeBigFile(server.programmaDir() + QLatin1Char('/') + kFile, size);
    if (!server.start())
        qFatal("%s", qPrintable(server.errorString()));
    QTemporaryDir out(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/bench-XXXXXX") : QString());
    const QString curlTarget = out.filePath(QStringLiteral("curl.bin"));
    const QString layerTarget = out.filePath(QStringLiteral("layer.bin"));

    std::vector<double> wallRatios, cpuRatios, curlWalls, layerWalls;
    try {
        for (int i = 0; i < pairs; ++i) {
            qint64 events = 0;
            Times curl, layer;
            const bool curlFirst = i % 2 == 0;
            if (curlFirst)
                curl = curlRun(server, curlTarget);
            layer = layerRun(server, layerTarget, size, events);
            if (!curlFirst)
                curl = curlRun(server, curlTarget);
            if (QFileInfo(curlTarget).size() != size || QFileInfo(layerTarget).size() != size)
                qFatal("incomplete download");
            wallRatios.push_back(layer.wall / curl.wall);
            cpuRatios.push_back(layer.cpu / curl.cpu);
            curlWalls.push_back(curl.wall);
            layerWalls.push_back(layer.wall);
            std::printf("pair %d (%s first): curl %.3f s wall, %.3f s CPU; TIdFTP %.3f s wall, %.3f s CPU "
                        "(%lld work events); program/curl wall %.2f, CPU %.2f\n",
                        i + 1, curlFirst ? "curl" : "TIdFTP", curl.wall, curl.cpu, layer.wall, layer.cpu, events,
                        wallRatios.back(), cpuRatios.back());
        }
    } catch (const Exception &e) {
        qFatal("download failed: %s", qPrintable(e.Message));
    }
    const Spread wall = spread(wallRatios), cpu = spread(cpuRatios);
    const double mb = double(size) / (1 << 20);
    std::printf("%lld MB, %d pairs: program/curl wall median %.2f (min %.2f, max %.2f), CPU median %.2f "
                "(min %.2f, max %.2f); median throughput curl %.1f MB/s, TIdFTP %.1f MB/s\n",
                megabytes, pairs, wall.median, wall.min, wall.max, cpu.median, cpu.min, cpu.max,
                mb / spread(curlWalls).median, mb / spread(layerWalls).median);
    return 0;
}

// Downloads one large file over loopback as the program does, and the same
// file through plain libcurl as the curl command line does, both in this
// process and over the same work: from nothing to the file closed and the
// connection quit (log-in, CWD, FEAT, TYPE, PASV, RETR, QUIT on each side).
// The program's side includes its progress window, opened and closed, and
// work events doing what its handler does (bar, estimate, counter, message
// processing). The two take turns in alternating order, each writing a
// target deleted before its timer starts, so neither pays for flushing the
// other's (or its own) old file. Prints each pair, then the median, smallest
// and largest of the paired ratios program / libcurl, of wall-clock and of
// CPU time (this process's, all threads; the server is another process).
// Usage: bench_ftp_download [megabytes=200] [pairs=5] [folder for the downloads]
// (a tmpfs folder such as /dev/shm takes the disk's noise out of the figures)
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// Wall-clock and CPU time of this process from construction to done().
class Timer
{
public:
    Timer() : m_cpu(cpuSeconds(RUSAGE_SELF)) { m_wall.start(); }
    Times done() const { return {m_wall.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - m_cpu}; }

private:
    QElapsedTimer m_wall;
    double m_cpu;
};

// What the curl command line does for "curl -o target URL": libcurl's easy
// interface with the tool's 100 KB receive buffer, writing each piece that
// libcurl hands over (16 KB at most) with fwrite into a stdio file.
Times curlRun(const TestFtpServer &server, const QString &target)
{
    QFile::remove(target);
    const QByteArray url = QStringLiteral("ftp://127.0.0.1:%1/%5CProgramma/%2").arg(server.port()).arg(kFile).toUtf8();
    const QByteArray user = server.options().user.toUtf8(), password = server.options().password.toUtf8();
    curl_slist *feat = curl_slist_append(nullptr, "FEAT"); // the program asks it too
    const Timer timer;
    FILE *out = std::fopen(QFile::encodeName(target).constData(), "wb");
    if (!out)
        qFatal("cannot write %s", qPrintable(target));
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_QUOTE, feat);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, out);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c); // sends QUIT
    const bool closed = std::fclose(out) == 0;
    const Times times = timer.done();
    curl_slist_free_all(feat);
    if (rc != CURLE_OK || !closed)
        qFatal("libcurl failed: %s", curl_easy_strerror(rc));
    return times;
}

Times layerRun(const TestFtpServer &server, const QString &target, qint64 size, qint64 &events)
{
    QFile::remove(target);
    uint32_t startTicks = 0, estimateTicks = 0;
    events = 0;
    const Timer timer;
    TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), int(size), QStringLiteral("Elaborazione in corso"));
    TIdFTP ftp;
    server.setUpClient(ftp);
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
    ftp.Connect();
    ftp.ChangeDir(QStringLiteral("\\Programma"));
    const bool resume = ftp.CanResume();
    startTicks = estimateTicks = GetTickCount();
    ftp.Get(kFile, target, true, resume, size);
    ftp.Disconnect(); // sends QUIT
    if (FAttendere_Stop)
        FAttendere_Stop->close();
    return timer.done();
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

    curl_global_init(CURL_GLOBAL_DEFAULT);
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
            std::printf("pair %d (%s first): libcurl %.3f s wall, %.3f s CPU; program %.3f s wall, %.3f s CPU "
                        "(%lld work events); program/libcurl wall %.2f, CPU %.2f\n",
                        i + 1, curlFirst ? "libcurl" : "program", curl.wall, curl.cpu, layer.wall, layer.cpu, events,
                        wallRatios.back(), cpuRatios.back());
        }
    } catch (const Exception &e) {
        qFatal("download failed: %s", qPrintable(e.Message));
    }
    const Spread wall = spread(wallRatios), cpu = spread(cpuRatios);
    const double mb = double(size) / (1 << 20);
    std::printf("%lld MB, %d pairs, each side timed from nothing to the file closed and the connection quit: "
                "program/libcurl wall median %.2f (min %.2f, max %.2f), CPU median %.2f (min %.2f, max %.2f); "
                "median throughput libcurl %.1f MB/s, program %.1f MB/s\n",
                megabytes, pairs, wall.median, wall.min, wall.max, cpu.median, cpu.min, cpu.max,
                mb / spread(curlWalls).median, mb / spread(layerWalls).median);
    return 0;
}

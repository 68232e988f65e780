// Downloads one large file over loopback through TIdFTP with the work events
// doing what the program's handler does (bar, estimate, counter, message
// processing), and the same file with the curl command line; prints both
// throughputs and their ratio.
// Usage: bench_ftp_download [megabytes] [runs] [folder for the downloads]
// (a tmpfs folder such as /dev/shm takes the disk's noise out of the figures)
#include <cstdio>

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

void writeBigFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray block = TestFtpServer::patternBytes(4 << 20);
    for (qint64 left = size; left > 0; left -= block.size())
        f.write(block.constData(), std::min<qint64>(left, block.size()));
}

double curlSeconds(const TestFtpServer &server, const QString &target)
{
    QProcess curl;
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/%5CProgramma/%2").arg(server.port()).arg(kFile);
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
    const double s = t.nsecsElapsed() / 1e9;
    if (curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
    return s;
}

double layerSeconds(const TestFtpServer &server, const QString &target, qint64 size, qint64 &events)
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
    QFile::remove(target); // the program recycles an earlier copy first
    TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), int(size), QStringLiteral("Elaborazione in corso"));
    QElapsedTimer t;
    t.start();
    ftp.Connect();
    ftp.ChangeDir(QStringLiteral("\\Programma"));
    startTicks = estimateTicks = GetTickCount();
    const bool resume = ftp.CanResume();
    ftp.Get(kFile, target, true, resume);
    const double s = t.nsecsElapsed() / 1e9;
    if (FAttendere_Stop)
        FAttendere_Stop->close();
    ftp.Disconnect();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = megabytes << 20;

    TestFtpServer server;
    writeBigFile(server.programmaDir() + QLatin1Char('/') + kFile, size);
    if (!server.start())
        qFatal("%s", qPrintable(server.errorString()));
    QTemporaryDir out(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/bench-XXXXXX") : QString());
    const QString curlTarget = out.filePath(QStringLiteral("curl.bin"));
    const QString layerTarget = out.filePath(QStringLiteral("layer.bin"));

    double bestCurl = 1e9, bestLayer = 1e9;
    qint64 events = 0;
    try {
        for (int i = 0; i < runs; ++i) {
            const double c = curlSeconds(server, curlTarget);
            const double l = layerSeconds(server, layerTarget, size, events);
            std::printf("run %d: curl %.3f s, TIdFTP %.3f s (%lld work events)\n", i + 1, c, l, events);
            bestCurl = std::min(bestCurl, c);
            bestLayer = std::min(bestLayer, l);
            if (QFileInfo(curlTarget).size() != size || QFileInfo(layerTarget).size() != size)
                qFatal("incomplete download");
        }
    } catch (const Exception &e) {
        qFatal("download failed: %s", qPrintable(e.Message));
    }
    const double mb = double(size) / (1 << 20);
    std::printf("%lld MB, best of %d: curl %.1f MB/s, TIdFTP with work events %.1f MB/s, ratio %.2f\n", megabytes, runs,
                mb / bestCurl, mb / bestLayer, bestCurl / bestLayer);
    return 0;
}

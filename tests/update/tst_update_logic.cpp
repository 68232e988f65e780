/*
 * Tests the update logic. It covers recognising installer names on the server and reading their
 * version, comparing versions, and vetting names from a listing. It also covers the Italian time
 * and size texts of the progress window, whether a download is complete, and readying the
 * installer file. Each table-driven slot pairs a _data function with one that fetches a row and
 * compares. Time-dependent functions read ticks from a source that tests replace through
 * SetTickCountSource. The last tests run a real transfer from a local FTP server with the progress
 * window, then click stop or close the window while data arrives.
 */
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "frame/attendere_stop.h"
#include "frame/numbers.h"
#include "platform/exceptions.h"
#include "platform/idftp.h"
#include "platform/progressbar.h"
#include "platform/ticks.h"
#include "support/ftpserver.h"
#include "support/modal.h"
#include "support/testmain.h"
#include "update/downloadprogress.h"
#include "update/updatelogic.h"

using namespace UpdateLogic;

class TestUpdateLogic : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test, so a fake tick source set by one test does not carry into the next.
    void cleanup() { SetTickCountSource({}); }

    void updateNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("version");
        // Rows: a name, whether it is an update's name, and the text between the prefix and the
        // .exe ending.
        QTest::newRow("as built") << "Casvento_Pelmora_5.26.exe" << true << "5.26";
        QTest::newRow("capitals") << "CASVENTO_PELMORA_5.26.EXE" << true << "5.26";
        QTest::newRow("mixed") << "casvento_pelmora_6.Exe" << true << "6";
        QTest::newRow("no version") << "Casvento_Pelmora_.exe" << true << "";
        QTest::newRow("prefix alone") << "Casvento_Pelmora_" << false << "";
        QTest::newRow("shorter than prefix") << "Casvento_Pel" << false << "";
        QTest::newRow("other ending") << "Casvento_Pelmora_5.26.exe.txt" << false << "5.26.exe";
        QTest::newRow("other prefix") << "Casvento-Pelmora_5.26.exe" << false << "5.26";
        QTest::newRow("leading blank") << " Casvento_Pelmora_5.26.exe" << false << "";
        // Only A-Z fold: a long s is no s here, whatever Unicode folding says.
        QTest::newRow("long s") << QString::fromUtf16(u"Ca\u017Fvento_Pelmora_5.26.exe") << false << "5.26";
    }
    void updateNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QFETCH(QString, version);
        QCOMPARE(MatchesUpdateName(name), matches);
        // VersionText is compared only for names that match; the version column of the other rows
        // is unused.
        if (matches)
            QCOMPARE(VersionText(name), version);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("newer");
        // Rows: the text, the number LenientStrToFloat makes of it, and whether IsNewerVersion
        // finds it newer. The rows put the line between 5.2501 and 5.2502.
        QTest::newRow("5.25") << "5.25" << 5.25 << false;
        QTest::newRow("5.2501") << "5.2501" << 5.2501 << false;
        QTest::newRow("5.2502") << "5.2502" << 5.2502 << true;
        QTest::newRow("5.26") << "5.26" << 5.26 << true;
        QTest::newRow("6") << "6" << 6.0 << true;
        // A comma acts as the decimal point and a leading letter is skipped; a sign inside the
        // number gives 0.
        QTest::newRow("comma") << "5,3" << 5.3 << true;
        QTest::newRow("letter first") << "V5.30" << 5.3 << true;
        QTest::newRow("empty") << "" << 0.0 << false;
        QTest::newRow("no number") << "beta" << 0.0 << false;
        QTest::newRow("inner sign") << "5-3" << 0.0 << false;
    }
    void versions()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(bool, newer);
        // QCOMPARE on doubles compares fuzzily, so 5,3 read as a number equals the literal 5.3.
        QCOMPARE(FunKT_Ridotto::LenientStrToFloat(text), number);
        QCOMPARE(IsNewerVersion(text), newer);
    }

    void listedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "Casvento_Pelmora_6.exe" << true;
        QTest::newRow("blank inside") << "Casvento_Pelmora_6 beta.exe" << true;
        // Path separators of either kind and the names . and .. are refused, since they would name
        // another folder.
        QTest::newRow("backslash") << "Casvento_Pelmora_6\\..\\x.exe" << false;
        QTest::newRow("slash") << "../Casvento_Pelmora_6.exe" << false;
        // Two points inside a name lead nowhere.
        QTest::newRow("dots inside") << "Casvento_Pelmora_5..30.exe" << true;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("quote") << "Casvento_Pelmora_6\".exe" << false;
        QTest::newRow("carriage return") << "Casvento_Pelmora_6\r.exe" << false;
        QTest::newRow("control") << QStringLiteral("Casvento_Pelmora_6\x01.exe") << false;
        QTest::newRow("C1 control") << QString::fromUtf16(u"Casvento_Pelmora_6\u0085.exe") << false;
        // Invisible characters that turn the question around or break its lines.
        QTest::newRow("right-to-left override") << QString::fromUtf16(u"Casvento_Pelmora_6\u202Eexe.exe") << false;
        QTest::newRow("left-to-right embedding") << QString::fromUtf16(u"Casvento_Pelmora_6\u202A.exe") << false;
        QTest::newRow("right-to-left isolate") << QString::fromUtf16(u"Casvento_Pelmora_6\u2067.exe") << false;
        QTest::newRow("pop directional isolate") << QString::fromUtf16(u"Casvento_Pelmora_6\u2069.exe") << false;
        QTest::newRow("right-to-left mark") << QString::fromUtf16(u"Casvento_Pelmora_6\u200F.exe") << false;
        QTest::newRow("arabic letter mark") << QString::fromUtf16(u"Casvento_Pelmora_6\u061C.exe") << false;
        QTest::newRow("zero width space") << QString::fromUtf16(u"Casvento_Pelmora_6\u200B.exe") << false;
        QTest::newRow("zero width no-break space") << QString::fromUtf16(u"Casvento_Pelmora_6\uFEFF.exe") << false;
        QTest::newRow("line separator") << QString::fromUtf16(u"Casvento_Pelmora_6\u2028.exe") << false;
        QTest::newRow("paragraph separator") << QString::fromUtf16(u"Casvento_Pelmora_6\u2029.exe") << false;
        // Visible letters and marks beyond ASCII stay.
        QTest::newRow("accented letter") << QString::fromUtf16(u"Casvento_Pelmora_6 versione è.exe") << true;
        QTest::newRow("no-break space") << QString::fromUtf16(u"Casvento_Pelmora_6\u00A0beta.exe") << true;
        QTest::newRow("empty") << "" << false;
        // What the local file system cannot hold.
        QTest::newRow("bytes that were no UTF-8") << QString::fromUtf8("Casvento_Pelmora_6\xff.exe") << false;
        QTest::newRow("half a surrogate pair") << QString::fromUtf16(u"Casvento_Pelmora_6\xD800.exe") << false;
        // 251 nines plus .exe is 255 bytes in UTF-8. 126 è letters take two bytes each, so 252
        // plus 4 makes 256, one byte too many.
        QTest::newRow("255 bytes") << QString(251, QLatin1Char('9')) + QStringLiteral(".exe") << true;
        QTest::newRow("256 bytes") << QString(126, QChar(0xE8)) + QStringLiteral(".exe") << false;
    }
    void listedNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(IsSafeListedName(name), safe);
    }

    void estimateTexts_data()
    {
        QTest::addColumn<uint>("remaining");
        QTest::addColumn<QString>("text");
        // 60 s or less shows seconds; 61 to 119 s shows a minute and seconds; from 120 s only
        // whole minutes show, so 179 s gives 2; 0 has a text of its own.
        QTest::newRow("75") << 75u << "Tempo stimato 1 Minuto 15 sec.";
        QTest::newRow("60") << 60u << "Tempo stimato 60 Sec.";
        QTest::newRow("61") << 61u << "Tempo stimato 1 Minuto 1 sec.";
        QTest::newRow("119") << 119u << "Tempo stimato 1 Minuto 59 sec.";
        QTest::newRow("120") << 120u << "Tempo stimato 2 Minuti";
        QTest::newRow("179") << 179u << "Tempo stimato 2 Minuti";
        QTest::newRow("1") << 1u << "Tempo stimato 1 Sec.";
        QTest::newRow("0") << 0u << "Meno di 1 Sec.";
    }
    void estimateTexts()
    {
        QFETCH(uint, remaining);
        QFETCH(QString, text);
        QCOMPARE(EstimateText(remaining), text);
    }

    void remainingSeconds_data()
    {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("position");
        QTest::addColumn<uint>("elapsed");
        QTest::addColumn<int>("remaining"); // -1: none
        // Rows: total size, bytes so far, milliseconds elapsed, seconds left. The row names give
        // the expected rounding: a half goes to the even whole number (2.5 to 2, 3.5 to 4), both
        // for the time left and for the projected total.
        QTest::newRow("2500 ms is 2 s") << 1000.0 << 500.0 << 2500u << 2;
        QTest::newRow("3500 ms is 4 s") << 1000.0 << 500.0 << 3500u << 4;
        QTest::newRow("total 2.5 to 2") << 5.0 << 2.0 << 1000u << 1;
        QTest::newRow("total 3.5 to 4") << 7.0 << 2.0 << 1000u << 3;
        QTest::newRow("all there") << 1000.0 << 1000.0 << 9000u << 0;
        // No estimate without a positive size, or before the first byte arrives.
        QTest::newRow("no size") << -1.0 << 4096.0 << 5000u << -1;
        QTest::newRow("empty file") << 0.0 << 0.0 << 5000u << -1;
        QTest::newRow("no byte yet") << 1048576.0 << 0.0 << 5000u << -1;
        // Only the low 32 bits of the total count.
        QTest::newRow("one byte of 2 GB") << 2147483647.0 << 1.0 << 3000u << int(6442450941ll - 4294967296ll - 3);
    }
    void remainingSeconds()
    {
        QFETCH(double, maximum);
        QFETCH(double, position);
        QFETCH(uint, elapsed);
        QFETCH(int, remaining);
        const auto r = RemainingSeconds(maximum, position, elapsed);
        // An empty optional maps to -1, the table's mark for none.
        QCOMPARE(r ? int(*r) : -1, remaining);
    }

    void refreshRule_data()
    {
        QTest::addColumn<uint>("remaining");
        QTest::addColumn<uint>("sinceLast");
        QTest::addColumn<bool>("due");
        // Rows: seconds left, milliseconds since the last refresh, whether one is due. Under 2 s
        // left a refresh is always due. Up to 60 s left it needs over 500 ms; above 60 s it needs
        // over 1000 ms.
        QTest::newRow("under 2 s always") << 1u << 0u << true;
        QTest::newRow("over a second") << 300u << 1001u << true;
        QTest::newRow("a second exactly") << 300u << 1000u << false;
        QTest::newRow("half a second, a minute left") << 60u << 501u << true;
        QTest::newRow("half a second exactly") << 60u << 500u << false;
        QTest::newRow("half a second, 61 s left") << 61u << 900u << false;
    }
    void refreshRule()
    {
        QFETCH(uint, remaining);
        QFETCH(uint, sinceLast);
        QFETCH(bool, due);
        // Across the wrap of the tick counter.
        const uint32_t last = 0xFFFFFF00u;
        SetTickCountSource([=] { return uint32_t(last + sinceLast); });
        QCOMPARE(EstimateRefreshDue(remaining, last), due);
    }

    void estimateLabel()
    {
        uint32_t now = 10000;
        SetTickCountSource([&] { return now; });
        uint32_t last = 10000;
        now = 10500;
        // At 500 ms after the start 10000, the result is an empty text rather than std::nullopt,
        // and last is left as it was.
        QCOMPARE(EstimateLabelText(1000, 100, 10000, last), QString()); // first half second
        now = 12500;
        // At 2500 ms half the bytes are in, which leaves 2.5 s, shown as 2; last moves to now.
        QCOMPARE(EstimateLabelText(1000, 500, 10000, last), QStringLiteral("Tempo stimato 2 Sec."));
        QCOMPARE(last, 12500u);
        now = 12900;
        // With 400 ms since the last text and about 2 s left, no refresh is due.
        QCOMPARE(EstimateLabelText(1000, 600, 10000, last), std::nullopt); // kept
        // An unknown size of -1 gives an empty text whatever the time.
        QCOMPARE(EstimateLabelText(-1, 600, 10000, last), QString());
    }

    void counterTexts_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("text");
        // Rows: bytes so far, total, expected text. KB values round halves to even: 2.5 to 2, 1.5
        // to 2, 3.5 to 4. Without a size only the count shows.
        QTest::newRow("2.5 to 2") << 2560.0 << 1048576.0 << "2/1024 KB";
        QTest::newRow("1.5 to 2") << 1536.0 << 1048576.0 << "2/1024 KB";
        QTest::newRow("3.5 to 4") << 3584.0 << 2560.0 << "4/2 KB";
        QTest::newRow("done") << 1048576.0 << 1048576.0 << "1024/1024 KB";
        QTest::newRow("empty file") << 0.0 << 0.0 << "0/0 KB";
        QTest::newRow("no size") << 5120.0 << -1.0 << "5 KB";
    }
    void counterTexts()
    {
        QFETCH(double, position);
        QFETCH(double, maximum);
        QFETCH(QString, text);
        QCOMPARE(CounterText(position, maximum), text);
    }

    void completeDownloads_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("reason"); // for a transfer that ended without error
        const QString none;
        // Columns: whether the transfer ended without error, bytes received, bytes announced (-1
        // for none), whether it is complete, and the reason IncompleteReason gives.
        const QString empty = QStringLiteral("Il file ricevuto è vuoto.");
        const QString tooBig = QStringLiteral("Sono arrivati 2147483648 byte, ma un aggiornamento è sempre più piccolo di 2 GB.");
        const auto mismatch = [](qint64 announced, qint64 bytes) {
            return QStringLiteral("Il server indica %1 byte, ne sono arrivati %2.").arg(announced).arg(bytes);
        };
        QTest::newRow("whole") << true << qint64(1000) << qint64(1000) << true << none;
        QTest::newRow("no size given") << true << qint64(1000) << qint64(-1) << true << none;
        QTest::newRow("short, no error") << true << qint64(999) << qint64(1000) << false << mismatch(1000, 999);
        QTest::newRow("longer, no error") << true << qint64(1001) << qint64(1000) << false << mismatch(1000, 1001);
        QTest::newRow("broken off") << false << qint64(1000) << qint64(1000) << false << none;
        QTest::newRow("empty, as announced") << true << qint64(0) << qint64(0) << false << empty;
        QTest::newRow("empty, no size given") << true << qint64(0) << qint64(-1) << false << empty;
        // Update files are smaller than 2 GiB; the low 32 bits of a size say nothing.
        QTest::newRow("2 GiB - 1, as announced") << true << qint64(2147483647) << qint64(2147483647) << true << none;
        QTest::newRow("2 GiB, as announced") << true << qint64(2147483648) << qint64(2147483648) << false << tooBig;
        QTest::newRow("2 GiB, no size given") << true << qint64(2147483648) << qint64(-1) << false << tooBig;
        // 2^32 + 150,000 = 4295117296 has the same low 32 bits as 150,000, yet the row expects a
        // mismatch: the announced size is not cut to 32 bits.
        QTest::newRow("150,000 of 2^32 + 150,000") << true << qint64(150000) << qint64(4295117296) << false
                                                   << mismatch(4295117296, 150000);
        QTest::newRow("150,000 of 3,000,000,000") << true << qint64(150000) << qint64(3000000000) << false
                                                  << mismatch(3000000000, 150000);
    }
    void completeDownloads()
    {
        QFETCH(bool, ok);
        QFETCH(qint64, bytes);
        QFETCH(qint64, announced);
        QFETCH(bool, complete);
        QFETCH(QString, reason);
        QCOMPARE(IsCompleteDownload(ok, bytes, announced), complete);
        // The reason is checked only for transfers that ended without error; a broken-off one has
        // no reason in the table.
        if (ok)
            QCOMPARE(IncompleteReason(bytes, announced), reason);
    }

    void downloadLimits_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("a size") << qint64(300000) << qint64(300000);
        QTest::newRow("size 0") << qint64(0) << qint64(0);
        // Without an announced size the limit is 2147483647, one byte under the 2 GiB the rows
        // above refuse; otherwise it is the announced size, 0 included.
        QTest::newRow("no size") << qint64(-1) << qint64(2147483647);
    }
    void downloadLimits()
    {
        QFETCH(qint64, announced);
        QFETCH(qint64, limit);
        QCOMPARE(DownloadLimit(announced), limit);
    }

    void preparedInstaller_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("ready");
        QTest::newRow("whole") << "file" << qint64(1000) << true;
        QTest::newRow("no size given") << "file" << qint64(-1) << true;
        QTest::newRow("longer than announced") << "file" << qint64(999) << false;
        QTest::newRow("missing") << "none" << qint64(1000) << false;
        QTest::newRow("folder") << "folder" << qint64(-1) << false;
        // A link planted in its place: neither counted nor made executable.
        QTest::newRow("link to a whole file") << "link" << qint64(1000) << false;
    }
    void preparedInstaller()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, announced);
        QFETCH(bool, ready);
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real"));
        const QString path = dir.filePath(QStringLiteral("Casvento_Pelmora_5.26.exe"));
        // In the link case the bytes go to real, and path becomes a symbolic link to it.
        QFile file(kind == QLatin1String("link") ? real : path);
        if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1000, 'x'));
            file.close();
            // Owner read and write only, so any owner execute bit found afterwards came from
            // PrepareInstaller.
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(real, path));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
        QCOMPARE(PrepareInstaller(path, announced), ready);
        if (kind == QLatin1String("file") || kind == QLatin1String("link"))
            QCOMPARE(file.permissions().testFlag(QFile::ExeOwner), ready);
    }

    void workEventOnTheProgressWindow_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("tempo");
        QTest::addColumn<QString>("counter");
        // A 1 MiB download with 256 KiB in after 3000 ms: a quarter in 3 s projects 12 s, leaving
        // 9. Bytes past the size put the bar at the size; with no size, or size 0, no estimate
        // shows.
        QTest::newRow("midway") << 1048576 << qint64(262144) << 262144.0 << "Tempo stimato 9 Sec." << "256/1024 KB";
        QTest::newRow("more than the size") << 1048576 << qint64(2000000) << 1048576.0 << "Meno di 1 Sec." << "1024/1024 KB";
        QTest::newRow("no size") << -1 << qint64(4096) << 4096.0 << "" << "4 KB";
        QTest::newRow("size 0") << 0 << qint64(4096) << 0.0 << "" << "0/0 KB";
    }
    void workEventOnTheProgressWindow()
    {
        QFETCH(int, size);
        QFETCH(qint64, received);
        QFETCH(double, position);
        QFETCH(QString, tempo);
        QFETCH(QString, counter);
        uint32_t now = 50000;
        SetTickCountSource([&] { return now; });
        TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), size, QStringLiteral("Elaborazione in corso"));
        QVERIFY(FAttendere_Stop);
        // The start and the last estimate are both at 50000, and 3000 ms pass before the work
        // event.
        uint32_t estimateTicks = now;
        now += 3000;
        UpdateLogic::ShowDownloadWork(*FAttendere_Stop, received, 50000, estimateTicks);
        QCOMPARE(FAttendere_Stop->ProgressBar->Position(), position);
        QCOMPARE(FAttendere_Stop->LabelTempo->text(), tempo);
        QCOMPARE(FAttendere_Stop->LabelPos->text(), counter);
        FAttendere_Stop->close();
        // The test expects the global window pointer to be null once the window is closed.
        QVERIFY(!FAttendere_Stop);
    }

    void downloadWithTheProgressWindow_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("completes");
        // Rows: what the user does while the file arrives, and whether the download should still
        // finish.
        QTest::newRow("stop declined") << "No" << true;
        QTest::newRow("stop confirmed") << "Yes" << false;
        QTest::newRow("window closed") << "close window" << false;
    }
    void downloadWithTheProgressWindow()
    {
        QFETCH(QString, user);
        QFETCH(bool, completes);
        TestFtpServer::Options o;
        // The first half second's worth comes at once, then the server pauses:
        // the user acts while the transfer runs.
        o.bytesPerSecond = 500000;
        TestFtpServer server(o);
        const qint64 size = 1200000;
        server.addFile(QStringLiteral("Casvento_Pelmora_5.26.exe"), size);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TIdFTP ftp;
        server.setUpClient(ftp);
        // The work handler passes both to ShowDownloadWork as the start of the download and the
        // time of the last estimate.
        uint32_t startTicks = GetTickCount(), estimateTicks = startTicks;
        // The download's work event as the main window has it.
        ftp.OnWork = [&](TIdFTP &sender, int, qint64 count) {
            // When the window reports a stop, the FTP transfer is aborted and then Abort is
            // called; the rows that stop expect an EAbort out of Get.
            if (TFAttendere_Stop::StopWanted()) {
                sender.Abort();
                Abort();
            }
            ShowDownloadWork(*FAttendere_Stop, count, startTicks, estimateTicks);
            // Processing events here lets the timer fire, and the click or close reach the window,
            // while Get runs.
            ProcessMessages();
        };
        ftp.Connect();
        ftp.ChangeDir(QStringLiteral("\\Programma"));
        TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), int(size), QStringLiteral("Elaborazione in corso"));
        ModalAnswerer answerer;
        QTimer act; // dies with the test, unlike a free single shot
        act.setSingleShot(true);
        act.callOnTimeout([&] {
            if (user == QLatin1String("close window")) {
                FAttendere_Stop->close();
            } else {
                // The answer is set before the click on the stop button, so it is ready for the
                // question that the click brings up.
                answerer.Answer(user);
                FAttendere_Stop->SpeedButtonStop->click();
            }
        });
        act.start(150);
        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("Casvento_Pelmora_5.26.exe"));
        bool aborted = false;
        try {
            ftp.Get(QStringLiteral("Casvento_Pelmora_5.26.exe"), target, true, ftp.CanResume());
        } catch (const EAbort &) {
            aborted = true;
        }
        // The timer must have fired during Get; otherwise the user never acted and the row proves
        // nothing.
        QVERIFY(!act.isActive());
        QCOMPARE(aborted, !completes);
        // Complete only when the stop was declined: the transfer ended without error and carried
        // all 1,200,000 bytes, so the file on disk has that size too.
        QCOMPARE(IsCompleteDownload(ftp.LastTransferOk(), ftp.LastTransferBytes(), size), completes);
        QCOMPARE(QFileInfo(target).size() == size, completes);
        // The window is still open when the download finished; closing it must leave the global
        // pointer null.
        if (FAttendere_Stop)
            FAttendere_Stop->close();
        QVERIFY(!FAttendere_Stop);
    }
};

// Runs the tests under the program's application object and locale set-up.
CASVENTO_TEST_MAIN(TestUpdateLogic)
#include "tst_update_logic.moc"

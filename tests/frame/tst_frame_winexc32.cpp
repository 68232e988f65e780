/*
 * Tests ExecAndWait on a POSIX system, using small shell scripts written into a temporary folder.
 * The cases are start failures, time-outs, a failed wait and normal runs, each with and without
 * error boxes. Results are Windows-style wait codes or start error numbers, and a ModalAnswerer
 * collects the text and caption of each box shown. Children are looked up in /proc to prove they
 * were reaped, not left as zombies. The current folder and environment belong to the whole
 * process, so tests set OUT and the folder just before each call and restore the folder
 * afterwards.
 */
#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "frame/winexc32.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "support/modal.h"
#include "support/testmain.h"

using WinExc32::ExecAndWait;

namespace {

void writeFile(const QString &path, const QByteArray &content, bool executable)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // Owner permissions only; executable decides the exec bit, which the start-failure rows depend
    // on.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    f.setPermissions(p);
}

QString readFile(const QString &path)
{
    QFile f(path);
    // Gives an empty string when the file can't be opened, which processState reads as the process
    // being gone.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// "Z" when the process is a zombie, empty when it is gone.
QString processState(qint64 pid)
{
    const QString stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the command name, which sits in parentheses and may itself hold
    // blanks or parentheses. So the last ')' is found and the letter is taken two characters after
    // it, past one blank: "123 (sleep) S 1" gives S.
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    return close < 0 ? QString() : stat.mid(close + 2, 1);
}

} // namespace

class TestFrameWinExc32 : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Folder to go back to, since several tests change the process's current folder.
    QString m_savedCwd;

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The blank in "dir x" exercises the quoting of program paths.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dir x")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cwd")));
        // Records where it ran, with which arguments and environment.
        writeFile(path(QStringLiteral("dir x/record.sh")),
                  "#!/bin/sh\n{ pwd; echo \"$CASVENTO_TEST_MARK\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$OUT\"\n",
                  true);
        // Each script writes its own PID to the file named by OUT. exec keeps that PID for sleep,
        // so the PID read back is the sleeping process.
        writeFile(path(QStringLiteral("sleeper.sh")), "#!/bin/sh\necho $$ > \"$OUT\"\nexec sleep \"$1\"\n", true);
        // quick.sh ends at once with exit code 3, which shows that the program's exit code is not
        // the result.
        writeFile(path(QStringLiteral("quick.sh")), "#!/bin/sh\necho $$ > \"$OUT\"\nexit 3\n", true);
        // plain.txt is a valid script without the exec bit, and garbage has the bit but is no
        // program, which gives the two exec errors.
        writeFile(path(QStringLiteral("plain.txt")), "#!/bin/sh\nexit 0\n", false);
        writeFile(path(QStringLiteral("garbage")), "\x7f\x01\x02 not a program\n", true);
        m_savedCwd = QDir::currentPath();
        // Beeps are logged from here on, and cleanupTestCase requires the log to stay empty, so no
        // call in these tests may beep.
        ClearBeepLog();
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(m_savedCwd);
        QCOMPARE(BeepLog(), QList<unsigned>());
    }

    // code is the start error returned and text is the single box expected; each kind of failure
    // has its own code.
    void startFailures_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        const QString missing = path(QStringLiteral("missing.sh"));
        QTest::newRow("missing file") << missing + QStringLiteral(" -x") << 2u
                                      << QStringLiteral("Non trovato ") + missing;
        const QString noFolder = path(QStringLiteral("nofolder/prog"));
        QTest::newRow("missing folder") << noFolder << 3u << QStringLiteral("Non trovato ") + noFolder;
        // The name in the message ends at the first blank, opening quote kept.
        QTest::newRow("quoted path with blank")
            << QStringLiteral("\"%1\" a").arg(path(QStringLiteral("dir x/missing"))) << 2u
            << QStringLiteral("Non trovato \"") + path(QStringLiteral("dir"));
        // With a leading blank the program name is empty, so the message ends after "Non trovato
        // ".
        QTest::newRow("leading blank") << QStringLiteral(" casvento-no-such-program") << 2u
                                       << QStringLiteral("Non trovato ");
        QTest::newRow("not on PATH") << QStringLiteral("casvento-no-such-program arg") << 2u
                                     << QStringLiteral("Non trovato casvento-no-such-program");
        const QString plain = path(QStringLiteral("plain.txt")) + QStringLiteral(" one two");
        // For exec errors the message carries the whole command line, arguments included.
        QTest::newRow("not executable") << plain << 5u << QStringLiteral("Errore durante l'esecuzione di ") + plain;
        const QString garbage = path(QStringLiteral("garbage")) + QStringLiteral(" arg");
        QTest::newRow("not a program") << garbage << 193u
                                       << QStringLiteral("Errore durante l'esecuzione di ") + garbage;
    }
    void startFailures()
    {
        QFETCH(QString, commandLine);
        QFETCH(uint, code);
        QFETCH(QString, text);
        ModalAnswerer answerer;
        answerer.Answer(QStringLiteral("OK"));
        QCOMPARE(ExecAndWait(commandLine, SW_SHOW, 1000, true), uint32_t(code));
        QCOMPARE(answerer.Texts, QStringList{text});
        QCOMPARE(answerer.Captions, QStringList{QStringLiteral("Warning")});
        // Without boxes only the result tells.
        QCOMPARE(ExecAndWait(commandLine, SW_SHOW, 1000, false), uint32_t(code));
        // The wait gives a late box time to appear; a count still at 1 proves that the second call
        // showed none.
        QTest::qWait(100);
        QCOMPARE(answerer.Count(), 1);
    }

    void timeOutLeavesTheProgramRunning()
    {
        const QString pidFile = path(QStringLiteral("sleeper.pid"));
        // The script reads OUT from the inherited environment, so it must be set before the call.
        qputenv("OUT", pidFile.toLocal8Bit());
        const QString cmd = path(QStringLiteral("sleeper.sh")) + QStringLiteral(" 30");
        ModalAnswerer answerer;
        answerer.Answer(QStringLiteral("OK"));
        QElapsedTimer clock;
        clock.start();
        // WAIT_TIMEOUT comes only after about the 1500 ms asked for (50 ms slack). The box names
        // the program without arguments and gives the limit.
        QCOMPARE(ExecAndWait(cmd, SW_SHOW, 1500, true), WAIT_TIMEOUT);
        QVERIFY2(clock.elapsed() >= 1450, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(answerer.Texts,
                 QStringList{QStringLiteral("Programma ") + path(QStringLiteral("sleeper.sh"))
                             + QStringLiteral(" non terminato entro il tempo previsto (1500 msec)")});
        const qint64 pid = readFile(pidFile).trimmed().toLongLong();
        QVERIFY(pid > 0);
        // S means the script, now sleep, still runs after the time-out: ExecAndWait does not kill
        // it.
        QCOMPARE(processState(pid), QStringLiteral("S"));
        ::kill(pid_t(pid), SIGTERM);
        // Nobody waits for it any more, yet it doesn't stay a zombie.
        QTRY_COMPARE(processState(pid), QString());

        // Show errors off: same result, no box.
        QCOMPARE(ExecAndWait(path(QStringLiteral("sleeper.sh")) + QStringLiteral(" 0.5"), SW_SHOW, 100, false),
                 WAIT_TIMEOUT);
        // Half a second of sleep outlasts the 100 ms limit, and again no box appears with errors
        // off.
        QTest::qWait(100);
        QCOMPARE(answerer.Count(), 1);
    }

    void timeOutZeroDoesNotWait()
    {
        const QString pidFile = path(QStringLiteral("quick.pid"));
        QFile::remove(pidFile);
        qputenv("OUT", pidFile.toLocal8Bit());
        ModalAnswerer answerer;
        answerer.Answer(QStringLiteral("OK"));
        QElapsedTimer clock;
        clock.start();
        // A zero limit returns WAIT_TIMEOUT at once for a program running 2 s, with no box even
        // though errors are shown.
        QCOMPARE(ExecAndWait(path(QStringLiteral("sleeper.sh")) + QStringLiteral(" 2"), SW_SHOW, 0, true), WAIT_TIMEOUT);
        QVERIFY(clock.elapsed() < 1000);
        QTest::qWait(100);
        QCOMPARE(answerer.Count(), 0);

        // Ends at once: reaped in the background, no zombie left.
        const uint32_t r = ExecAndWait(path(QStringLiteral("quick.sh")), SW_SHOW, 0, true);
        // A program that ends at once may be seen as ended or not, so either result is accepted.
        QVERIFY(r == WAIT_TIMEOUT || r == WAIT_OBJECT_0);
        // QTRY waits until the script has written its PID, since the call may return before the
        // script runs.
        QTRY_VERIFY(!readFile(pidFile).isEmpty());
        const qint64 pid = readFile(pidFile).trimmed().toLongLong();
        QTRY_COMPARE(processState(pid), QString());
    }

    void failedWaitIsReportedLikeATimeOut()
    {
        // With SIGCHLD ignored the system reaps the child itself: the wait fails.
        qputenv("OUT", path(QStringLiteral("quick.pid")).toLocal8Bit());
        ModalAnswerer answerer;
        answerer.Answer(QStringLiteral("OK"));
        const auto saved = ::signal(SIGCHLD, SIG_IGN);
        const uint32_t r = ExecAndWait(path(QStringLiteral("quick.sh")), SW_SHOW, 5000, true);
        ::signal(SIGCHLD, saved);
        // The result is WAIT_FAILED, yet the box reads like a time-out and gives the 5000 ms
        // limit.
        QCOMPARE(r, WAIT_FAILED);
        QCOMPARE(answerer.Texts, QStringList{QStringLiteral("Programma ") + path(QStringLiteral("quick.sh"))
                                             + QStringLiteral(" non terminato entro il tempo previsto (5000 msec)")});
    }

    void endsInTimeWithCurrentFolderArgumentsAndEnvironment()
    {
        const QString out = path(QStringLiteral("record.out"));
        qputenv("OUT", out.toLocal8Bit());
        qputenv("CASVENTO_TEST_MARK", "marcato");
        QVERIFY(QDir::setCurrent(path(QStringLiteral("cwd"))));
        // The program path is quoted because of the blank in "dir x", and a quoted argument keeps
        // its blank, so the script records [arg one] and then [two].
        const QString cmd = QStringLiteral("\"%1\" \"arg one\" two").arg(path(QStringLiteral("dir x/record.sh")));
        const uint32_t r = ExecAndWait(cmd, SW_SHOW, 5000, true);
        // The folder is restored before any check, so a failed check doesn't leave later tests in
        // cwd.
        QDir::setCurrent(m_savedCwd);
        QCOMPARE(r, WAIT_OBJECT_0); // the program's own exit code doesn't count
        // The pwd line proves the child ran in the caller's current folder, and the next line
        // proves that the environment set just before reached it.
        QCOMPARE(readFile(out), QStringLiteral("%1\nmarcato\n[arg one]\n[two]\n").arg(path(QStringLiteral("cwd"))));
    }

    void programFoundInTheCurrentFolder()
    {
        const QString out = path(QStringLiteral("quick.pid"));
        QFile::remove(out);
        qputenv("OUT", out.toLocal8Bit());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // A bare name without a slash is found in the current folder.
        const uint32_t r = ExecAndWait(QStringLiteral("quick.sh"), SW_SHOW, 5000, false);
        QDir::setCurrent(m_savedCwd);
        QCOMPARE(r, WAIT_OBJECT_0);
        QVERIFY(!readFile(out).isEmpty());
    }
};

CASVENTO_TEST_MAIN(TestFrameWinExc32)
#include "tst_frame_winexc32.moc"

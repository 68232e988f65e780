/*
 * Checks TIniFile against settings files written into a temporary folder. Each test writes bytes
 * through write, opens a TIniFile on the returned path, and compares what ReadString, ReadInteger,
 * SectionExists, ValueExists and ReadSection return. The cases pin down several behaviours:
 * lookups ignore case; blanks and surrounding quotes are dropped; the first of two duplicate
 * sections or keys wins; only some integer spellings parse, and the rest fall back to the default;
 * and one encoding is chosen for the whole file. Every write goes to the same name in m_dir, so
 * each test replaces the file the previous one left.
 */
#include <QFile>
#include <QTemporaryDir>

#include "platform/inifile.h"
#include "support/testmain.h"

class TestPlatformIniFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Writes content to one fixed file name, truncating earlier content, and returns the path. A
    // failed open stops the whole run through qFatal instead of failing just this test.
    QString write(const QByteArray &content)
    {
        const QString name = m_dir.filePath(QStringLiteral("Prog.Ini"));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(name));
        file.write(content);
        return name;
    }

private slots:
    void readsAWindowsWrittenFile()
    {
        // The file has CRLF line ends, a ';' comment line, a blank line between sections, blanks
        // around key, '=' and value, a value in double quotes and a key with no value.
        TIniFile ini(write("; settings\r\n[Impostazioni]\r\nTerminalIdentification=1\r\n\r\n"
                           "[dbloc]\r\n  Path = c:\\Casvento\\Casvento.fdb  \r\nserver=127.0.0.1\r\n"
                           "Password=\"0A1B\"\r\nEmpty=\r\n"));
        // Section and key match whatever their case, and the blanks around "  Path = c:\\...  "
        // are dropped from both sides, leaving the bare path.
        QCOMPARE(ini.ReadString(QStringLiteral("DBLOC"), QStringLiteral("Path"), QString()),
                 QStringLiteral("c:\\Casvento\\Casvento.fdb"));
        QCOMPARE(ini.ReadString(QStringLiteral("DbLoc"), QStringLiteral("SERVER"), QStringLiteral("localhost")),
                 QStringLiteral("127.0.0.1"));
        // The surrounding double quotes are removed from the stored "0A1B".
        QCOMPARE(ini.ReadString(QStringLiteral("DBLOC"), QStringLiteral("Password"), QString()), QStringLiteral("0A1B"));
        // A key that exists with nothing after '=' gives an empty string, not the default "x".
        QCOMPARE(ini.ReadString(QStringLiteral("DBLOC"), QStringLiteral("Empty"), QStringLiteral("x")), QString());
        QCOMPARE(ini.ReadInteger(QStringLiteral("impostazioni"), QStringLiteral("terminalidentification"), 0), 1);
        QVERIFY(ini.SectionExists(QStringLiteral("DBLOC")));
        QVERIFY(ini.ValueExists(QStringLiteral("dbloc"), QStringLiteral("path")));
        // Key names come back in file order and in the case they were written, the empty-valued
        // key included.
        QCOMPARE(ini.ReadSection(QStringLiteral("DBLOC")),
                 QStringList({"Path", "server", "Password", "Empty"}));
    }

    void missingFileSectionOrKeyGiveTheDefault()
    {
        // No file exists under this name. Opening it raises nothing, and every read then gives its
        // default.
        TIniFile missing(m_dir.filePath(QStringLiteral("none.Ini")));
        QCOMPARE(missing.ReadString(QStringLiteral("DBLOC"), QStringLiteral("Server"), QStringLiteral("localhost")),
                 QStringLiteral("localhost"));
        QCOMPARE(missing.ReadInteger(QStringLiteral("Impostazioni"), QStringLiteral("TerminalIdentification"), 0), 0);
        QVERIFY(!missing.SectionExists(QStringLiteral("DBLOC")));

        TIniFile ini(write("[A]\nKey=1\n[B]\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("Other"), 7), 7);
        QCOMPARE(ini.ReadInteger(QStringLiteral("C"), QStringLiteral("Key"), 7), 7);
        // A key of another section is not found.
        QCOMPARE(ini.ReadInteger(QStringLiteral("B"), QStringLiteral("Key"), 7), 7);
        QVERIFY(!ini.SectionExists(QStringLiteral("B")));
    }

    // Read once, when opened: reading values costs no further reading of
    // the file, and a change shows only to a file object made afterwards.
    void readsTheFileOnceWhenOpened()
    {
        const QString name = write("[A]\nKey=1\n");
        TIniFile ini(name);
        // The same path is rewritten after ini was built, so ini still holds 1 while a new object
        // reads 2.
        write("[A]\nKey=2\n");
        QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("Key"), 0), 1);
        QCOMPARE(TIniFile(name).ReadInteger(QStringLiteral("A"), QStringLiteral("Key"), 0), 2);
    }

    // A section or key written twice: the first counts, whatever the case.
    void theFirstOfTwoCounts()
    {
        // The second [a] repeats [A] in another case and comes after [B]. Its Key=4 and More=5 are
        // ignored, while key=2, which sits inside the first [A], is still listed.
        TIniFile ini(write("[A]\nKey=1\nkey=2\n[B]\nOther=3\n[a]\nKey=4\nMore=5\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("KEY"), 0), 1);
        QVERIFY(!ini.ValueExists(QStringLiteral("A"), QStringLiteral("More")));
        QCOMPARE(ini.ReadSection(QStringLiteral("a")), QStringList({"Key", "key"}));
    }

    // Accepted forms are decimal with an optional sign and hex behind 0x, 0X or '$'. Anything
    // else, including overflow, gives the default 99 that integers passes.
    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("0x1") << "0x1" << 1;
        QTest::newRow("0X1f") << "0X1f" << 31;
        QTest::newRow("$10") << "$10" << 16;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("+5") << "+5" << 5;
        // 0xFFFFFFFF fits 32 bits and comes back as -1. 0x100000000 needs 33 bits and gives the
        // default.
        QTest::newRow("0xFFFFFFFF") << "0xFFFFFFFF" << -1;
        QTest::newRow("text") << "uno" << 99;
        QTest::newRow("trailing junk") << "1a" << 99;
        QTest::newRow("inner blank") << "1 2" << 99;
        QTest::newRow("decimal point") << "1.0" << 99;
        QTest::newRow("empty") << "" << 99;
        QTest::newRow("sign alone") << "-" << 99;
        QTest::newRow("0x alone") << "0x" << 99;
        // 2147483648 is one past the int maximum and is rejected, while -2147483648 is the int
        // minimum and is accepted. The expected value is written as -2147483647 - 1 because the
        // literal 2147483648 does not fit an int.
        QTest::newRow("too large") << "2147483648" << 99;
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("hex too large") << "0x100000000" << 99;
    }

    void integers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // The row's text goes into the file as UTF-8, between CRLF line ends.
        TIniFile ini(write("[Impostazioni]\r\nTerminalIdentification=" + text.toUtf8() + "\r\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Impostazioni"), QStringLiteral("TerminalIdentification"), 99), expected);
    }

    // The encodings a settings file comes in: written here (UTF-8, with or
    // without its mark) or on Windows (its Italian code page, or Notepad's
    // "Unicode"). One encoding for the whole file, whatever a line holds.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("path");
        // The path mixes characters that Windows-1252 stores above 0x7F (euro, right single quote,
        // ellipsis) with the à it shares with Latin-1, so every row is compared against the same
        // string.
        const QString accented = QStringLiteral("C:\\Negozio \u20ACuro\u2019s \u2026\\Città.fdb");
        const QByteArray body = "[DBLOC]\r\nPath=";
        const QByteArray eol = "\r\n";
        QTest::newRow("UTF-8") << body + accented.toUtf8() + eol << accented;
        QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + body + accented.toUtf8() + eol << accented;
        QTest::newRow("UTF-16LE with its mark") << [&] {
            const QString text = QString::fromLatin1(body) + accented + QString::fromLatin1(eol);
            // Copies the string's 16-bit code units byte for byte, two bytes each, behind the FF
            // FE mark.
            return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        }() << accented;
        QTest::newRow("Windows-1252: euro, quote, ellipsis") << body + "C:\\Negozio \x80uro\x92s \x85\\Citt\xE0.fdb" + eol
                                                           << accented;
        QTest::newRow("Windows-1252: Latin-1 letters only") << body + "Citt\xE0" + eol << QStringLiteral("Città");
        // 0x81 has no character in Windows-1252; it is kept as U+0081 rather than dropped or
        // replaced.
        QTest::newRow("Windows-1252: unassigned byte kept") << body + "a\x81" "b" + eol << QStringLiteral("a\u0081b");
        // A UTF-8 sequence in a file that is not UTF-8 as a whole is read as
        // the code page reads its bytes.
        QTest::newRow("mixed: read as Windows-1252") << body + "Citt\xC3\xA0 \x80" + eol << QStringLiteral("CittÃ\u00A0 \u20AC");
    }
    void encodings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, path);
        TIniFile ini(write(file));
        QCOMPARE(ini.ReadString(QStringLiteral("DBLOC"), QStringLiteral("Path"), QString()), path);
    }
};

CASVENTO_TEST_MAIN(TestPlatformIniFile)
#include "tst_platform_inifile.moc"

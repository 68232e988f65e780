/*
 * Tests the hex unscrambling against a scramble helper that uses the same start key, multiplier
 * and addend. The tests cover round trips over Windows-1252 text, odd, short and long inputs,
 * conversion errors for bad hex pairs, and how the key carries from byte to byte. A last test
 * checks that a Python script from the source tree gives the same hex as the program.
 */
#include <QProcess>
#include <QStandardPaths>

#include "frame/unscramble.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "support/scramble.h"
#include "support/testmain.h"

namespace {
// Both wrappers pass the program's own three constants, so a change to them moves both sides
// together.
QString unscramble(const QString &hex)
{
    return UnscrambleHex(hex, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
}
QString scramble(const QString &password)
{
    return ScrambleHex(password, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
}
} // namespace

class TestFrameUnscramble : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("dravelonk");
        // Text is handled as Windows-1252 bytes, where ò and € each have a single byte, so they
        // must come back unchanged.
        QTest::newRow("accented and euro") << QStringLiteral("però€1");
        QTest::newRow("byte zero inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        // Every byte value from 1 to 255 as its Windows-1252 character, so each must survive the
        // round trip; byte zero is tested inside a string in the row before.
        QTest::newRow("all 255 bytes") << [] {
            QString s;
            for (int b = 1; b < 256; ++b)
                s += Windows1252Char(uchar(b));
            return s;
        }();
    }
    void roundTrip()
    {
        QFETCH(QString, password);
        QCOMPARE(unscramble(scramble(password)), password);
    }

    void textShapes_data()
    {
        const QString hex = scramble(QStringLiteral("segreto"));
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Input shorter than one pair gives empty text. With an odd length the last digit is
        // dropped unchecked, even when it isn't hex.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one digit") << QStringLiteral("4") << QString();
        QTest::newRow("lower case") << hex.toLower() << QStringLiteral("segreto");
        QTest::newRow("odd length drops last") << hex + QStringLiteral("7") << QStringLiteral("segreto");
        QTest::newRow("odd non-hex last ignored") << hex + QStringLiteral("Z") << QStringLiteral("segreto");
        // The pair count is held in 8 bits.
        QTest::newRow("256 pairs") << hex.left(2) + QString(510, QLatin1Char('0')) << QString();
        QTest::newRow("257 pairs") << hex.left(2) + QString(512, QLatin1Char('0')) << QStringLiteral("s");
    }
    void textShapes()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(unscramble(input), expected);
    }

    void badPairRaises_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        // Each pair is read as an integer with $ in front, so a blank, a sign or a g inside a pair
        // raises EConvertError naming that pair: "A1 F" fails on " F".
        QTest::newRow("blank") << QStringLiteral("A1 F") << QStringLiteral("'$ F' is not a valid integer value");
        QTest::newRow("sign") << QStringLiteral("-1") << QStringLiteral("'$-1' is not a valid integer value");
        QTest::newRow("letter") << QStringLiteral("0g00") << QStringLiteral("'$0g' is not a valid integer value");
    }
    void badPairRaises()
    {
        QFETCH(QString, input);
        QFETCH(QString, message);
        try {
            unscramble(input);
            // Reached only when no exception was thrown.
            QFAIL("no conversion error");
        } catch (const EConvertError &e) {
            QCOMPARE(e.Message, message);
        }
    }

    void laterBytesLeaveEarlierOnesAlone()
    {
        const QString hex = scramble(QStringLiteral("abcdef"));
        QString changed = hex;
        // Puts 00 in place of the fourth pair (hex digits 6 and 7), or 01 if it already is 00, so
        // exactly the fourth scrambled byte differs.
        changed.replace(6, 2, hex.mid(6, 2) == QStringLiteral("00") ? QStringLiteral("01") : QStringLiteral("00"));
        const QString a = unscramble(hex), b = unscramble(changed);
        QCOMPARE(b.left(3), a.left(3));
        QVERIFY(b.mid(3, 1) != a.mid(3, 1));
        // The key follows the scrambled bytes, so the bytes after differ too.
        QVERIFY(b.mid(4) != a.mid(4));
    }

    void scriptAgreesWithTheProgram()
    {
        // Skips when python3 is not found. Otherwise it compares the script's output, read as
        // Latin-1 and trimmed, with the program's scramble of the same text; the 10 s wait bounds
        // a hung script.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 missing");
        QProcess p;
        p.start(python, {QStringLiteral(CASVENTO_SOURCE_DIR "/scripts/scramble.py"), QStringLiteral("però vero")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), scramble(QStringLiteral("però vero")));
    }
};

CASVENTO_TEST_MAIN(TestFrameUnscramble)
#include "tst_frame_unscramble.moc"

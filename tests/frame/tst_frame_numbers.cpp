/*
 * Data-driven Qt tests pin down three number conversions: LenientVarToInt64 reads an integer
 * prefix out of a variant, LenientStrToFloat reads a decimal from anywhere in a text, and
 * FloatToStrDot writes a double with a point as decimal mark. Each test function runs once per row
 * of its _data companion. init and cleanup rebuild the Italian settings around every row, so
 * conversions that go through the format settings see a comma as decimal separator. floatToStrDot
 * checks that this comma is still there after writing.
 */
#include <limits>
#include <optional>

#include <QScopedValueRollback>

#include "frame/numbers.h"
#include "support/italian.h"
#include "support/testmain.h"

using namespace FunKT_Ridotto;

class TestFrameNumbers : public QObject
{
    Q_OBJECT
    std::optional<ItalianFormatSettings> m_italian;

private slots:
    // The settings object lives for one row only: emplace builds it before the row and reset
    // destroys it after, so no row sees settings left over by another.
    void init() { m_italian.emplace(); }
    void cleanup() { m_italian.reset(); }

    // Blanks and control characters around the number are skipped, and points between digits are
    // dropped as thousands separators. Reading stops at the first other character and keeps what
    // came before: "12,7" gives 12, "-42kg" gives -42 and "1 234" gives 1. One sign may lead; a
    // lone sign, two signs or no digit at all give 0.
    void lenientVarToInt64_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("null") << QVariant() << qint64(0);
        QTest::newRow("empty") << QVariant(QString()) << qint64(0);
        QTest::newRow("blanks and controls around") << QVariant(QStringLiteral(" \t12345 \r\n")) << qint64(12345);
        QTest::newRow("thousands separators") << QVariant(QStringLiteral("1.234.567")) << qint64(1234567);
        QTest::newRow("decimal comma ends, no rounding") << QVariant(QStringLiteral("12,7")) << qint64(12);
        QTest::newRow("unit after") << QVariant(QStringLiteral("-42kg")) << qint64(-42);
        QTest::newRow("plus") << QVariant(QStringLiteral("+7")) << qint64(7);
        QTest::newRow("sign inside ends") << QVariant(QStringLiteral("1-2")) << qint64(1);
        QTest::newRow("sign alone") << QVariant(QStringLiteral("+")) << qint64(0);
        QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << qint64(0);
        QTest::newRow("two minus") << QVariant(QStringLiteral("--5")) << qint64(0);
        QTest::newRow("inner blank ends") << QVariant(QStringLiteral("1 234")) << qint64(1);
        QTest::newRow("beyond 64 bits") << QVariant(QString(20, QLatin1Char('9'))) << qint64(0);
        QTest::newRow("largest") << QVariant(QStringLiteral("9223372036854775807"))
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QVariant(QStringLiteral("-9223372036854775808"))
                                  << std::numeric_limits<qint64>::min();
        // One past the maximum overflows to 0, yet the minimum just above reads fine although its
        // magnitude is one larger, so the range check depends on the sign.
        QTest::newRow("largest plus one") << QVariant(QStringLiteral("9223372036854775808")) << qint64(0);
        QTest::newRow("leading zeros") << QVariant(QStringLiteral("00042")) << qint64(42);
        // Numbers go through the settings' own writing: 12,7 under Italian settings.
        QTest::newRow("double") << QVariant(12.7) << qint64(12);
        // Had the double been written with an exponent, such as 1,23457e+06, reading would stop at
        // the comma and give 1. The expected 1234567 needs the digits written out in full.
        QTest::newRow("big double") << QVariant(1234567.0) << qint64(1234567);
        // An integer variant comes back unchanged, negative here.
        QTest::newRow("integer") << QVariant(qint64(-99)) << qint64(-99);
    }
    void lenientVarToInt64()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, expected);
        QCOMPARE(LenientVarToInt64(value), expected);
    }

    // Unlike the integer reader, text before the number is skipped, so a version after letters or
    // a name is found, and point and comma both serve as decimal mark. When both appear, the last
    // one is the decimal mark and earlier ones are dropped: "1.234,56" gives 1234.56. With points
    // only, the last point is still decimal, so "1.234.567" gives 1234.567.
    void lenientStrToFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("point") << QStringLiteral("5.26") << 5.26;
        QTest::newRow("comma") << QStringLiteral("5,26") << 5.26;
        QTest::newRow("letter before") << QStringLiteral("V5.30") << 5.3;
        QTest::newRow("name before") << QStringLiteral("Casvento_Pelmora_5.2501") << 5.2501;
        QTest::newRow("grouped, comma decimal") << QStringLiteral("1.234,56") << 1234.56;
        QTest::newRow("last point kept") << QStringLiteral("1.234.567") << 1234.567;
        QTest::newRow("trailing point") << QStringLiteral("12.") << 12.0;
        QTest::newRow("trailing comma") << QStringLiteral("12,") << 12.0;
        QTest::newRow("negative") << QStringLiteral("-3,5") << -3.5;
        QTest::newRow("no leading digits") << QStringLiteral(".5") << 0.5;
        // A sign anywhere but straight before the digits spoils the whole reading, so "1-2" gives
        // 0 here where the integer reader gives 1. An exponent is not understood: "1e5" stops at
        // the e and gives 1.
        QTest::newRow("sign inside") << QStringLiteral("1-2") << 0.0;
        QTest::newRow("sign after") << QStringLiteral("3+") << 0.0;
        QTest::newRow("exponent letter ends") << QStringLiteral("1e5") << 1.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("none of the characters") << QStringLiteral("abc") << 0.0;
        QTest::newRow("sign alone") << QStringLiteral("x-") << 0.0;
        // Beyond the double range a reading fails as a bad one does.
        const QString zeros308(308, QLatin1Char('0'));
        // A 1 followed by 308 zeros is 1e308, inside the double range, and reads exactly.
        QTest::newRow("1e308 in digits") << "1" + zeros308 << 1e308;
        // An 18 followed by 307 zeros is 1.8e308, just above the largest double (about
        // 1.7977e308), so it gives 0. The later rows go far beyond any extended range as well.
        QTest::newRow("1.8e308 in digits") << "18" + zeros308.left(307) << 0.0;
        QTest::newRow("1e400 in digits") << "1" + QString(400, QLatin1Char('0')) << 0.0;
        QTest::newRow("-1e400 in digits") << "-1" + QString(400, QLatin1Char('0')) << 0.0;
        QTest::newRow("beyond extended too") << "1" + QString(6000, QLatin1Char('0')) << 0.0;
    }
    void lenientStrToFloat()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(LenientStrToFloat(text), expected);
    }

    // A decimals value of -1 means the current DefaultDecimals, which at its default gives five
    // decimals (1.5 gives 1.50000). Zero gives no fraction and no grouping. -0.125 to one decimal
    // gives -0.1.
    void floatToStrDot_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version") << 5.25 << 2 << QStringLiteral("5.25");
        QTest::newRow("default decimals") << 1.5 << -1 << QStringLiteral("1.50000");
        QTest::newRow("no decimals") << 1234567.0 << 0 << QStringLiteral("1234567");
        QTest::newRow("negative") << -0.125 << 1 << QStringLiteral("-0.1");
    }
    void floatToStrDot()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(FloatToStrDot(value, int16_t(decimals)), expected);
        // The settings still have a comma after the call, so writing with a point leaves the
        // shared settings untouched.
        QCOMPARE(FormatSettings().DecimalSeparator, QLatin1Char(','));
    }

    void floatToStrDotFollowsDefaultDecimals()
    {
        // QScopedValueRollback sets the global DefaultDecimals to 3 for this function only and
        // restores it on return, even when a check fails and returns early, so later tests see the
        // default again.
        const QScopedValueRollback decimals(DefaultDecimals, int16_t(3));
        QCOMPARE(FloatToStrDot(2.0, -1), QStringLiteral("2.000"));
    }
};

CASVENTO_TEST_MAIN(TestFrameNumbers)
#include "tst_frame_numbers.moc"

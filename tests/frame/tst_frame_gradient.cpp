/*
 * Tests FillGradient, which paints a list of TColor values as a linear blend across a TRect, row
 * by row or, when its fourth argument is true, column by column; it also tests the message dialog
 * that uses it for its background. Each test paints into a small image filled beforehand with one
 * marker colour, so any pixel still holding that colour was left untouched. The tests compare
 * exact pixels: where each listed colour lands, how one-line segments are filled, that the
 * painter's pen is put back, and that fewer than two colours throw.
 */
#include <QImage>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTest>

#include "frame/messdlgs.h"
#include "platform/exceptions.h"
#include "support/testmain.h"

namespace {
constexpr TColor Top = 15448477, Bottom = 16749885;
// Marks pixels that the fill must leave alone.
constexpr QRgb Background = 0xff010203;

QImage canvas(int w, int h)
{
    // RGB32, so pixel() returns plain opaque values that compare directly with qRgb().
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Background);
    return img;
}

TColor rgb(int r, int g, int b)
{
    // TColor keeps red in the low byte and blue in bits 16 to 23; for example, rgb(1, 2, 3) is
    // 0x030201.
    return r | (g << 8) | (b << 16);
}

QRgb toQRgb(TColor c)
{
    // Drops the top byte, so flags kept there do not reach the comparison.
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Every pixel of row y from x0 up to x1 (exclusive) has colour c.
bool rowIs(const QImage &img, int y, int x0, int x1, QRgb c)
{
    for (int x = x0; x < x1; ++x)
        if (img.pixel(x, y) != c)
            return false;
    return true;
}
} // namespace

class TestGradient : public QObject
{
    Q_OBJECT
private slots:
    void defaultColoursRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<TColor>>("expected");
        // Rows blend evenly from end to end: with 4 rows red goes 157, 125, 93, 61 in steps of 32,
        // and with 3 rows the same span of 96 takes steps of 48.
        QTest::newRow("4 rows") << 4 << QList<TColor>{rgb(157, 185, 235), rgb(125, 173, 241), rgb(93, 161, 248),
                                                     rgb(61, 149, 255)};
        QTest::newRow("3 rows") << 3 << QList<TColor>{rgb(157, 185, 235), rgb(109, 167, 245), rgb(61, 149, 255)};
        QTest::newRow("2 rows") << 2 << QList<TColor>{Top & 0xFFFFFF, Bottom & 0xFFFFFF};
    }
    void defaultColoursRows()
    {
        QFETCH(int, rows);
        QFETCH(QList<TColor>, expected);
        const int W = 7;
        // One row more than is painted, so the last row checks that the fill stops at the rect's
        // bottom.
        QImage img = canvas(W, rows + 1);
        {
            QPainter p(&img);
            FillGradient(p, TRect{0, 0, W, rows}, false, {Top, Bottom});
        }
        for (int y = 0; y < rows; ++y)
            QVERIFY2(rowIs(img, y, 0, W, toQRgb(expected[y])), qPrintable(QString::number(y)));
        QVERIFY(rowIs(img, rows, 0, W, Background));
    }

    // Each colour i lands on the segment boundary the split table names.
    void segmentSplits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("colours");
        QTest::addColumn<QList<int>>("boundaries");
        QTest::newRow("10/3") << 10 << 3 << QList<int>{0, 5, 9};
        QTest::newRow("9/3") << 9 << 3 << QList<int>{0, 4, 8};
        QTest::newRow("11/3") << 11 << 3 << QList<int>{0, 6, 10};
        QTest::newRow("10/5") << 10 << 5 << QList<int>{0, 2, 4, 6, 9};
        QTest::newRow("14/5") << 14 << 5 << QList<int>{0, 4, 8, 12, 13};
    }

    // Below the two-lines-per-segment limit a segment of one line takes its
    // first colour.
    void oneLineSegments_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<TColor>>("colours");
        QTest::addColumn<QList<TColor>>("expected");
        // In the 5-line row, the second and fourth lines are exact midpoints of their neighbours,
        // e.g. red (200 + 20) / 2 = 110, and d is never painted because the last segment is one
        // line and takes c.
        const TColor a = rgb(200, 10, 30), b = rgb(20, 220, 40), c = rgb(90, 60, 250), d = rgb(5, 5, 5);
        QTest::newRow("one line, two colours") << 1 << QList<TColor>{a, b} << QList<TColor>{a};
        QTest::newRow("5 lines, 4 colours")
            << 5 << QList<TColor>{a, b, c, d} << QList<TColor>{a, rgb(110, 115, 35), b, rgb(55, 140, 145), c};
    }
    void oneLineSegments()
    {
        QFETCH(int, lines);
        QFETCH(QList<TColor>, colours);
        QFETCH(QList<TColor>, expected);
        QImage img = canvas(3, lines + 1);
        {
            QPainter p(&img);
            FillGradient(p, TRect{0, 0, 3, lines}, false, colours);
        }
        for (int y = 0; y < lines; ++y)
            QVERIFY2(rowIs(img, y, 0, 3, toQRgb(expected[y])), qPrintable(QString::number(y)));
        QVERIFY(rowIs(img, lines, 0, 3, Background));
    }
    void segmentSplits()
    {
        QFETCH(int, lines);
        QFETCH(int, colours);
        QFETCH(QList<int>, boundaries);
        QList<TColor> list;
        for (int i = 0; i < colours; ++i)
            list << rgb(i * 60, 255 - i * 60, (i % 2) * 200);
        QImage img = canvas(lines + 1, 3);
        {
            QPainter p(&img);
            FillGradient(p, TRect{0, 0, lines, 3}, true, list);
        }
        for (int i = 0; i < colours; ++i)
            QCOMPARE(img.pixel(boundaries[i], 1), toQRgb(list[i]));
        // Between boundaries the colours blend: no pixel equals an end colour.
        for (int i = 0; i + 1 < colours; ++i)
            for (int x = boundaries[i] + 1; x < boundaries[i + 1]; ++x)
                QVERIFY(img.pixel(x, 1) != toQRgb(list[i]) && img.pixel(x, 1) != toQRgb(list[i + 1]));
        QCOMPARE(img.pixel(lines, 1), Background);
    }

    void horizontalAwayFromOrigin()
    {
        QImage img = canvas(20, 12);
        {
            QPainter p(&img);
            // TRect holds left, top, right and bottom, with right and bottom exclusive: columns 5
            // to 8 and rows 3 to 9 are painted.
            FillGradient(p, TRect{5, 3, 9, 10}, true, {Top, Bottom});
        }
        // The four columns take the same four blended colours as the four-row vertical fill.
        const QList<TColor> columns{rgb(157, 185, 235), rgb(125, 173, 241), rgb(93, 161, 248), rgb(61, 149, 255)};
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= 5 && x < 9 && y >= 3 && y < 10;
                QCOMPARE(img.pixel(x, y), inside ? toQRgb(columns[x - 5]) : Background);
            }
    }

    void systemAndTopByteColours()
    {
        QImage img = canvas(3, 2);
        const TColor btnFace = GetSysColor(15);
        {
            QPainter p(&img);
            // 0x8000000F is read as system colour 15, matching GetSysColor(15). With only two
            // rows, each row is one end colour, and the 0x7F top byte of the second is dropped,
            // leaving pure red.
            FillGradient(p, TRect{0, 0, 3, 2}, false, {TColor(0x8000000F), TColor(0x7F0000FF)});
        }
        QCOMPARE(img.pixel(0, 0), toQRgb(btnFace));
        QCOMPARE(img.pixel(0, 1), qRgb(255, 0, 0));
    }

    void penRestoredAndEmptyExtent_data()
    {
        QTest::addColumn<int>("bottom");
        QTest::newRow("normal") << 6;
        QTest::newRow("zero extent") << 0;
        QTest::newRow("negative extent") << -3;
    }
    void penRestoredAndEmptyExtent()
    {
        QFETCH(int, bottom);
        QImage img = canvas(6, 6);
        QPainter p(&img);
        QPen pen(QColor(10, 20, 30), 3, Qt::DashLine);
        p.setPen(pen);
        // The fill must put back the caller's pen colour, width and style.
        FillGradient(p, TRect{0, 0, 6, bottom}, false, {Top, Bottom});
        QCOMPARE(p.pen().color(), pen.color());
        QCOMPARE(p.pen().widthF(), pen.widthF());
        QCOMPARE(p.pen().style(), pen.style());
        p.end();
        // A zero or negative height paints nothing.
        if (bottom <= 0)
            for (int y = 0; y < 6; ++y)
                QVERIFY(rowIs(img, y, 0, 6, Background));
    }

    void fewerThanTwoColours_data()
    {
        QTest::addColumn<QList<TColor>>("colours");
        QTest::newRow("none") << QList<TColor>{};
        QTest::newRow("one") << QList<TColor>{Top};
    }
    void fewerThanTwoColours()
    {
        QFETCH(QList<TColor>, colours);
        QImage img = canvas(4, 4);
        QPainter p(&img);
        const QPen pen(Qt::green, 2);
        p.setPen(pen);
        try {
            FillGradient(p, TRect{0, 0, 4, 4}, false, colours);
            // Reached only if FillGradient returns instead of throwing.
            QFAIL("no exception");
        } catch (const EMathError &e) {
            QCOMPARE(e.Message, QStringLiteral("Please specify at least two colors"));
        }
        // When the call throws, the pen is unchanged and no pixel is painted.
        QCOMPARE(p.pen(), pen);
        p.end();
        for (int y = 0; y < 4; ++y)
            QVERIFY(rowIs(img, y, 0, 4, Background));
    }

    // The dialog's paint fills its client area top to bottom, unless the panel is on.
    void dialogGradient()
    {
        // Restores every MsgDlgStyle field when the test ends.
        const QScopedValueRollback style(MsgDlgStyle);
        MsgDlgStyle.GradientBackground = true;
        MsgDlgStyle.UseXiPanel = false;
        std::unique_ptr<TMessageForm> dlg(CreateIntlMessageDialog(QStringLiteral("x"), mtCustom, 0, LangItalian));
        QVERIFY(dlg->HasGradientPaint());
        QImage img = dlg->grab().toImage();
        // The top-left and bottom-left pixels of the grabbed dialog must be the style's top and
        // bottom colours.
        QCOMPARE(img.pixel(0, 0), toQRgb(MsgDlgStyle.GradientColorTop));
        QCOMPARE(img.pixel(0, img.height() - 1), toQRgb(MsgDlgStyle.GradientColorBottom));
        // With the panel on, the dialog installs no gradient paint.
        MsgDlgStyle.UseXiPanel = true;
        std::unique_ptr<TMessageForm> plain(CreateIntlMessageDialog(QStringLiteral("x"), mtCustom, 0, LangItalian));
        QVERIFY(!plain->HasGradientPaint());
    }
};

CASVENTO_TEST_MAIN(TestGradient)
#include "tst_frame_gradient.moc"

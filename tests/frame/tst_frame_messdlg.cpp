/*
 * Tests the message dialogs built by CreateIntlMessageDialog: their font, size and centred
 * position, where the text, icon and buttons go, the captions for each language, placement with
 * PlaceMessageDialog, help and closing when shown through IntlMessageDlgPos, and the rounded
 * outline. The expected geometry is worked out here from dialog units. metricsFor turns the
 * average character size into margins and button sizes, and textSize measures the text wrapped at
 * half the screen width. The style lives in the global MsgDlgStyle, and init calls
 * FunKT::SetMessageStyle before each test.
 */
#include <memory>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTest>

#include "frame/messageboxes.h"
#include "frame/messdlgs.h"
#include "platform/application.h"
#include "platform/help.h"
#include "platform/xi.h"
#include "support/modal.h"
#include "support/testmain.h"

namespace {
// Pixel sizes of the dialog's spacing and buttons, in the order metricsFor fills them.
struct Metrics {
    int hMargin, vMargin, hSpacing, vSpacing, buttonWidth, buttonHeight, buttonSpacing;
};

// Measured on the dialog, as its drawing surface measures.
Metrics metricsFor(const QWidget *on)
{
    // Horizontal units are quarters of the average character width and vertical units eighths of
    // its height. With a 7x16 average, hMargin is MulDiv(8,7,4)=14 and buttonHeight is
    // MulDiv(14,16,8)=28.
    const QSize a = AverageCharSize(on->fontMetrics());
    return {MulDiv(8, a.width(), 4),  MulDiv(8, a.height(), 8),  MulDiv(10, a.width(), 4), MulDiv(10, a.height(), 8),
            MulDiv(50, a.width(), 4), MulDiv(14, a.height(), 8), MulDiv(4, a.width(), 4)};
}

QRect screen()
{
    return QGuiApplication::primaryScreen()->geometry();
}

QSize textSize(const QWidget *on, const QString &text)
{
    // Carriage returns become line breaks before measuring. Since QRect's right and bottom are
    // inclusive, adding 1 gives the width and height.
    const QRect r = on->fontMetrics().boundingRect(QRect(0, 0, screen().width() / 2, 0), Qt::TextWordWrap,
                                                    CrToLineBreaks(text));
    return QSize(r.right() + 1, r.bottom() + 1);
}

using Dialog = std::unique_ptr<TMessageForm>;
// Owning the dialog lets each test delete it on return; the language defaults to Italian.
Dialog build(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgLanguage lang = LangItalian)
{
    return Dialog(CreateIntlMessageDialog(text, type, buttons, lang));
}
} // namespace

class TestMessageDialog : public QObject
{
    Q_OBJECT
private slots:
    void init() { FunKT::SetMessageStyle(); }

    void helpers()
    {
        QCOMPARE(IntMax(3, -2), 3);
        QCOMPARE(IntMax(-5, 4), 4);
        QCOMPARE(MulDiv(8, 7, 4), 14);
        QCOMPARE(MulDiv(10, 7, 4), 18);   // 17.5 rounds away from zero
        QCOMPARE(MulDiv(10, 15, 8), 19);  // 18.75
        // Negative halves also round away from zero, and a zero divisor gives -1 instead of
        // failing.
        QCOMPARE(MulDiv(-10, 7, 4), -18);
        QCOMPARE(MulDiv(1, 1, 0), -1);
        QFontMetrics fm(MsgDlgStyle.MsgFont);
        const QSize a = AverageCharSize(fm);
        // The average width is the advance of the 52 letters divided by 52 with integer division;
        // the height is the font's line height.
        QCOMPARE(a.width(), fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
        QCOMPARE(a.height(), fm.height());
        QCOMPARE(MsgDlgStyle.MsgFont.family(), QStringLiteral("Verdana"));
        QCOMPARE(MsgDlgStyle.MsgFont.pointSize(), 10);
        QVERIFY(MsgDlgStyle.MsgFont.bold());
    }

    void defaultsOfTheStyle()
    {
        const TMsgDlgStyle d;
        QVERIFY(!d.GradientBackground && d.Bordered && !d.UseXiButtons && !d.UseXiPanel && !d.UseMsgFont &&
                !d.RoundedWindow);
        QCOMPARE(int(d.ButtonColorScheme), int(XiButton::csSky));
        QCOMPARE(int(d.PanelColorScheme), int(XiPanel::csSky));
        QCOMPARE(d.CornerRadius, 15);
        QCOMPARE(d.GradientColorTop, 15448477);
        QCOMPARE(d.GradientColorBottom, 16749885);
    }

    // Sizes and positions: text block, button row, margins.
    void layout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("buttons");
        // buttons is a bit set whose bit b selects ButtonNames[b]; 0 means no button row.
        QTest::newRow("no buttons") << QStringLiteral("Testo di prova") << int(mtWarning) << 0;
        QTest::newRow("text narrower than buttons") << QStringLiteral("Ok") << int(mtCustom)
                                                    << int(Btn(mbYes) | Btn(mbNo) | Btn(mbCancel));
        QTest::newRow("short text beside icon") << QStringLiteral("Breve") << int(mtConfirmation)
                                                << int(Btn(mbYes) | Btn(mbNo));
        QTest::newRow("wrapped at half the screen")
            << QStringLiteral("parola ").repeated(200).trimmed() << int(mtError) << int(Btn(mbOK));
        QTest::newRow("carriage returns") << QStringLiteral("uno\rdue\r==========\rtre") << int(mtInformation)
                                          << int(Btn(mbOK));
    }
    void layout()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(int, buttons);
        const Dialog dlg = build(text, TMsgDlgType(type), TMsgDlgButtons(buttons));
        const QFont font = MsgDlgStyle.MsgFont;
        QCOMPARE(dlg->font(), font);
        const Metrics m = metricsFor(dlg.get());
        const QSize ts = textSize(dlg.get(), text);
        // Every type except mtCustom shows a 32x32 icon to the left of the text, separated by
        // hSpacing.
        const bool icon = type != mtCustom;
        const int blockW = ts.width() + (icon ? m.hSpacing + 32 : 0);
        // The block is at least as tall as the icon.
        const int blockH = icon ? std::max(ts.height(), 32) : ts.height();
        // The row holds n buttons and n-1 gaps, e.g. three 88-pixel buttons with 4-pixel spacing
        // make 272. The wider of block and row, plus a margin on each side, gives the width.
        const int n = qPopulationCount(quint16(buttons));
        const int rowW = n ? n * m.buttonWidth + (n - 1) * m.buttonSpacing : 0;
        const int w = std::max(blockW, rowW) + 2 * m.hMargin;
        // The block, the spacing and one button height are always counted, even with no buttons.
        const int h = blockH + m.buttonHeight + m.vSpacing + 2 * m.vMargin;
        QCOMPARE(dlg->size(), QSize(w, h));
        // The dialog is centred on the primary screen using integer halves.
        QCOMPARE(dlg->pos(), QPoint(screen().width() / 2 - w / 2, screen().height() / 2 - h / 2));

        auto *label = dlg->findChild<QLabel *>(QStringLiteral("Message"));
        QVERIFY(label);
        QCOMPARE(label->property("rawText").toString(), text);
        QCOMPARE(label->text(), CrToLineBreaks(text));
        // The label is pushed to the right end of the block, so with an icon its x is hMargin +
        // hSpacing + 32; its height is twice the measured text height.
        QCOMPARE(label->geometry(), QRect(blockW - ts.width() + m.hMargin, m.vMargin, ts.width(), 2 * ts.height()));
        QCOMPARE(label->font(), font);
        // The text colour follows the panel's dark colour.
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 dlg->findChild<TXiPanel *>(QStringLiteral("ThePanel"))->ColorDark());
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("Image")) != nullptr, icon);
        if (icon)
            QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("Image"))->geometry(), QRect(m.hMargin, m.vMargin, 32, 32));

        const QList<QPushButton *> list = dlg->findChildren<QPushButton *>();
        QCOMPARE(list.size(), n);
        // The row is centred, and each button in bit order moves right by its width plus the
        // spacing.
        int x = (w - rowW) / 2;
        for (int b = 0; b < 12; ++b) {
            if (!(buttons & (1 << b)))
                continue;
            auto *button = dlg->findChild<QPushButton *>(QString::fromLatin1(ButtonNames[b]));
            QVERIFY(button);
            QVERIFY(qobject_cast<TXiButton *>(button));
            QCOMPARE(button->geometry(), QRect(x, blockH + m.vMargin + m.vSpacing, m.buttonWidth, m.buttonHeight));
            QVERIFY(!button->isDefault());
            x += m.buttonWidth + m.buttonSpacing;
        }
        // Only the long text gets here: it wraps within half the screen and spans more than three
        // lines.
        if (text.size() > 1000) {
            QVERIFY(ts.width() <= screen().width() / 2);
            QVERIFY(ts.height() > 3 * dlg->fontMetrics().height());
        }
    }

    // Without the message font the layout is measured with the system font,
    // while the text still shows in the message font.
    void systemFontMeasures()
    {
        MsgDlgStyle.UseMsgFont = false;
        MsgDlgStyle.UseXiPanel = false;
        MsgDlgStyle.UseXiButtons = false;
        const Dialog dlg = build(QStringLiteral("abc"), mtCustom, Btn(mbOK));
        const Metrics m = metricsFor(dlg.get());
        QVERIFY(dlg->font() != MsgDlgStyle.MsgFont);
        // The button keeps the size measured on the dialog's own font.
        QCOMPARE(dlg->findChild<QPushButton *>(QStringLiteral("OK"))->size(), QSize(m.buttonWidth, m.buttonHeight));
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("Message"))->font(), MsgDlgStyle.MsgFont);
        // With the panel and Xi buttons off, the dialog uses plain widgets.
        QVERIFY(!dlg->findChild<TXiPanel *>());
        QVERIFY(!qobject_cast<TXiButton *>(dlg->findChild<QPushButton *>(QStringLiteral("OK"))));
    }

    void captionsAndButtons_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("captions"); // Yes, No, OK, Cancel, Help, Close
        QTest::newRow("italian warning") << 9 << int(mtWarning) << "Attenzione"
                                         << QStringList{"Si", "No", "OK", "Annulla", "Aiuto!", "Chiudi"};
        QTest::newRow("italian confirm") << 9 << int(mtConfirmation) << "Conferma"
                                         << QStringList{"Si", "No", "OK", "Annulla", "Aiuto!", "Chiudi"};
        QTest::newRow("english error") << 0 << int(mtError) << "Error"
                                       << QStringList{"Yes", "No", "OK", "Cancel", "Help", "Close"};
        QTest::newRow("german info") << 4 << int(mtInformation) << "Information"
                                     << QStringList{"Ja", "Nein", "OK", "Abbrechen", "Hilfe", "Schließen"};
        QTest::newRow("french confirm") << 6 << int(mtConfirmation) << "Confirmation"
                                        << QStringList{"Oui", "Non", "OK", "Annuler", "Aide", "Fermer"};
        // mtCustom takes the application's Title as its caption.
        QTest::newRow("custom takes the title") << 9 << int(mtCustom) << "Titolo di prova"
                                                << QStringList{"Si", "No", "OK", "Annulla", "Aiuto!", "Chiudi"};
    }
    void captionsAndButtons()
    {
        QFETCH(int, lang);
        QFETCH(int, type);
        QFETCH(QString, caption);
        QFETCH(QStringList, captions);
        Application()->Title = QStringLiteral("Titolo di prova");
        const Dialog dlg = build(QStringLiteral("x"), TMsgDlgType(type),
                                 Btn(mbYes) | Btn(mbNo) | Btn(mbOK) | Btn(mbCancel) | Btn(mbHelp) | Btn(mbClose),
                                 TMsgLanguage(lang));
        QCOMPARE(dlg->windowTitle(), caption);
        // Object names of the buttons, matched in this order against the expected captions.
        const char *names[] = {"Yes", "No", "OK", "Cancel", "Help", "Close"};
        QStringList shown;
        for (const char *name : names)
            shown << dlg->findChild<QPushButton *>(QLatin1String(name))->text();
        QCOMPARE(shown, captions);
        // Laid out in bit order, left to right.
        QVERIFY(dlg->findChild<QPushButton *>("Yes")->x() < dlg->findChild<QPushButton *>("No")->x());
        QVERIFY(dlg->findChild<QPushButton *>("Help")->x() < dlg->findChild<QPushButton *>("Close")->x());
        // With no icon, the text starts right at the left margin.
        if (type == mtCustom) {
            QVERIFY(!dlg->findChild<QLabel *>(QStringLiteral("Image")));
            QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("Message"))->x(), metricsFor(dlg.get()).hMargin);
        }
    }

    void everyLanguageHasEveryText()
    {
        // Each language must have captions for the first four entries, an empty fifth caption, and
        // a text for every button.
        for (const TInternationalRec &rec : IntlTexts) {
            for (int t = 0; t < 4; ++t)
                QVERIFY(qstrlen(rec.Captions[t]) > 0);
            QCOMPARE(qstrlen(rec.Captions[4]), 0u);
            for (const char *b : rec.Buttons)
                QVERIFY(qstrlen(b) > 0);
        }
    }

    void placement_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("lines");
        // -1 for x or y keeps the centred coordinate; -2 becomes the screen width minus 50 below.
        QTest::newRow("centred") << -1 << -1 << 1;
        QTest::newRow("given position") << 10 << 20 << 1;
        QTest::newRow("past the right edge") << -2 << 5 << 1;
        QTest::newRow("taller than the screen") << -1 << -1 << 200;
    }
    void placement()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, lines);
        QString text = QStringList(lines, QStringLiteral("riga")).join(QLatin1Char('\r'));
        if (lines > 100) // an unbreakable word wider than the screen as well
            text += QLatin1Char('\r') + QString(300, QLatin1Char('W'));
        const Dialog dlg = build(text, mtWarning, Btn(mbOK));
        const QSize built = dlg->size();
        const QPoint centred = dlg->pos();
        if (x == -2)
            x = screen().width() - 50;
        PlaceMessageDialog(dlg.get(), x, y);
        // A given coordinate is used, otherwise the centred one, and never below 0. The width is
        // cut to what fits right of left: at screen width 1920, x = 1870 leaves 50. The height
        // never changes.
        const int left = std::max(x >= 0 ? x : centred.x(), 0);
        const int top = std::max(y >= 0 ? y : centred.y(), 0);
        QCOMPARE(dlg->pos(), QPoint(left, top));
        QCOMPARE(dlg->width(), std::min(built.width(), screen().width() - left));
        QCOMPARE(dlg->height(), built.height());
        // The panel is resized to cover the whole dialog.
        QCOMPARE(dlg->findChild<TXiPanel *>(QStringLiteral("ThePanel"))->geometry(), dlg->rect());
        if (lines > 100) {
            // A dialog too big both ways goes to the top-left and is cut to the screen width, but
            // it keeps its full height.
            QVERIFY(built.width() > screen().width() && built.height() > screen().height());
            QCOMPARE(dlg->pos(), QPoint(0, 0));
            QCOMPARE(dlg->width(), screen().width());
        }
    }

    void shownThroughIntlMessageDlgPos()
    {
        ModalAnswerer answer;
        QPoint pos;
        QSize size;
        answer.OnBox = [&](QWidget *box) {
            pos = box->pos();
            size = box->size();
        };
        answer.Answer(QStringLiteral("No"));
        // x is 40 pixels from the right edge, so the 40-pixel width shows that placement cut the
        // dialog.
        const int result = IntlMessageDlgPos(QStringLiteral("Domanda?"), mtConfirmation, Btn(mbYes) | Btn(mbNo), 0,
                                             screen().width() - 40, 30, LangItalian);
        QCOMPARE(result, 7);
        QCOMPARE(pos, QPoint(screen().width() - 40, 30));
        QCOMPARE(size.width(), 40);
    }

    void helpKeepsTheDialogOpen()
    {
        ModalAnswerer answer;
        const int before = HelpRequestCount();
        bool stillOpen = false;
        answer.OnBox = [&](QWidget *box) {
            // Clicking Help must not close the box; processEvents lets any close it would cause
            // happen before the check.
            box->findChild<QPushButton *>(QStringLiteral("Help"))->click();
            QCoreApplication::processEvents();
            stillOpen = box->isVisible();
        };
        answer.Answer(QStringLiteral("close"));
        // 1234 is the help context that reaches the help request.
        const int result = IntlMessageDlgPos(QStringLiteral("Aiuto"), mtInformation, Btn(mbHelp), 1234, -1, -1,
                                             LangItalian);
        QVERIFY(stillOpen);
        QCOMPARE(HelpRequestCount(), before + 1);
        QCOMPARE(LastHelpContext(), 1234);
        QCOMPARE(result, int(mrCancel)); // the close box
    }

    void roundedOutline_data()
    {
        QTest::addColumn<bool>("bordered");
        QTest::newRow("bordered") << true;
        QTest::newRow("borderless") << false;
    }
    void roundedOutline()
    {
        QFETCH(bool, bordered);
        // The whole style comes back after the test, since this test changes several flags.
        const QScopedValueRollback style(MsgDlgStyle);
        MsgDlgStyle.UseXiPanel = false;
        MsgDlgStyle.Bordered = bordered;
        MsgDlgStyle.RoundedWindow = false;
        const Dialog plain = build(QStringLiteral("testo"), mtWarning, Btn(mbOK));
        // Without rounding, the frameless hint follows Bordered and no mask is set.
        QCOMPARE(bool(plain->windowFlags() & Qt::FramelessWindowHint), !bordered);
        QVERIFY(plain->mask().isEmpty());
        MsgDlgStyle.RoundedWindow = true;
        const Dialog round = build(QStringLiteral("testo"), mtWarning, Btn(mbOK));
        // A rounded window is frameless whatever Bordered says.
        QVERIFY(round->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(round->width(), plain->width());
        // The outline takes the caption bar, not the client area: the buttons stay whole.
        QCOMPARE(round->height(), plain->height());
        const QRegion mask = round->mask();
        const QRect ok = round->findChild<QPushButton *>(QStringLiteral("OK"))->geometry();
        // The mask covers the OK button whole, cuts off the corners and keeps the middle of each
        // edge.
        QCOMPARE(mask.intersected(ok), QRegion(ok));
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(round->width() - 1, round->height() - 1)));
        QVERIFY(mask.contains(QPoint(round->width() / 2, 0)));
        QVERIFY(mask.contains(QPoint(0, round->height() / 2)));
        // With the panel the outline is not used.
        MsgDlgStyle.UseXiPanel = true;
        const Dialog panel = build(QStringLiteral("testo"), mtWarning, Btn(mbOK));
        QVERIFY(panel->mask().isEmpty());
    }
};

CASVENTO_TEST_MAIN(TestMessageDialog)
#include "tst_frame_messdlg.moc"

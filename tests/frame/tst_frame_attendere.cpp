/*
 * Tests the wait window that TFAttendere::ShowWait opens and tracks through the global FAttendere.
 * It checks the size, flags, fonts, geometry and painted colour on first show, the caption falling
 * back to the application title, reuse of an open window with the user's edits kept, and that
 * closing clears the global and, once deletion runs, lets the next call build a fresh window. It
 * also checks that a long message wraps inside its area. init fixes the title that the fallback
 * relies on, and cleanup makes sure no window is carried into the next test.
 */
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "frame/attendere.h"
#include "platform/application.h"
#include "support/testmain.h"

class TestAttendere : public QObject
{
    Q_OBJECT
private slots:
    // emptyCaptionTakesTheTitle expects exactly this text as the caption when ShowWait is given
    // none.
    void init() { Application()->Title = QStringLiteral("Casvento Stato Ordini"); }
    void cleanup()
    {
        if (FAttendere)
            FAttendere->close();
        // Runs the deletion that close only schedules, so the freed window is really gone before
        // the next test and firstShowHasTheDescription can expect FAttendere to be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void firstShowHasTheDescription()
    {
        QVERIFY(!FAttendere);
        TFAttendere::ShowWait(QStringLiteral("Messaggio di prova"), QStringLiteral("Avviso"));
        QVERIFY(FAttendere);
        TFAttendere *w = FAttendere;
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Avviso"));
        QCOMPARE(w->size(), QSize(468, 136));
        // Equal minimum and maximum mean the window cannot be resized.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        const Qt::WindowFlags f = w->windowFlags();
        // None of these hints may be set: no close button, system menu or min/max buttons, and,
        // unlike the stop window, it does not stay on top.
        QVERIFY(!(f & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowStaysOnTopHint)));
        QVERIFY(!w->isModal());

        QCOMPARE(w->LabelAttendere->text(), QStringLiteral("Attendere prego..."));
        QCOMPARE(w->LabelAttendere->geometry(), QRect(8, 15, 452, 23));
        const QFont title = w->LabelAttendere->font();
        QCOMPARE(title.family(), QStringLiteral("Times New Roman"));
        QCOMPARE(title.pixelSize(), 21);
        QVERIFY(title.bold() && title.italic());
        // Counts pixels that are exactly red in a grab of the label, which only a red pen can
        // produce.
        const QImage shown = w->LabelAttendere->grab().toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                red += shown.pixelColor(x, y) == QColor(Qt::red);
        QVERIFY(red > 50); // the title is painted red, not merely given a red palette
        QVERIFY(w->LabelAttendere->alignment() & Qt::AlignHCenter);

        QCOMPARE(w->Messaggio->text(), QStringLiteral("Messaggio di prova"));
        QCOMPARE(w->Messaggio->geometry(), QRect(8, 61, 452, 52));
        QCOMPARE(w->Messaggio->font().family(), QStringLiteral("Arial"));
        QCOMPARE(w->Messaggio->font().pixelSize(), 13);
        QVERIFY(w->Messaggio->wordWrap());
        QVERIFY(w->Messaggio->alignment() & Qt::AlignHCenter);
    }

    void emptyCaptionTakesTheTitle()
    {
        TFAttendere::ShowWait(QStringLiteral("x"), QString());
        QCOMPARE(FAttendere->windowTitle(), QStringLiteral("Casvento Stato Ordini"));
    }

    void secondCallReusesTheWindow()
    {
        TFAttendere::ShowWait(QStringLiteral("primo"), QStringLiteral("uno"));
        TFAttendere *w = FAttendere;
        w->LabelAttendere->setText(QStringLiteral("Attenzione!"));
        QFont f = w->Messaggio->font();
        f.setPointSize(14);
        w->Messaggio->setFont(f);
        // The second call turns the \r into \n in the new text and replaces the caption, while the
        // title change and the 14 pt font made above survive, which proves the existing widget was
        // reused and not rebuilt.
        TFAttendere::ShowWait(QStringLiteral("secondo\rriga"), QStringLiteral("due"));
        QCOMPARE(FAttendere, w);
        QCOMPARE(w->Messaggio->text(), QStringLiteral("secondo\nriga"));
        QCOMPARE(w->windowTitle(), QStringLiteral("due"));
        QCOMPARE(w->LabelAttendere->text(), QStringLiteral("Attenzione!"));
        QCOMPARE(w->Messaggio->font().pointSize(), 14);
    }

    void closingReleasesAndTheNextCallStartsAfresh()
    {
        TFAttendere::ShowWait(QStringLiteral("uno"), QStringLiteral("c"));
        // A QPointer turns null when its object is destroyed, so it shows when the deferred
        // deletion has really happened.
        QPointer<TFAttendere> first = FAttendere;
        first->LabelAttendere->setText(QStringLiteral("Attenzione!"));
        first->close();
        QVERIFY(!FAttendere);
        QVERIFY(first && !first->isVisible()); // hidden at once, freed later
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);

        TFAttendere::ShowWait(QStringLiteral("due"), QStringLiteral("c"));
        QVERIFY(FAttendere);
        // The default title and 13 px font show that a new window was built after the edited one
        // was freed.
        QCOMPARE(FAttendere->LabelAttendere->text(), QStringLiteral("Attendere prego..."));
        QCOMPARE(FAttendere->Messaggio->font().pixelSize(), 13);
    }

    void longMessageWrapsInsideItsArea()
    {
        const QString text = QStringLiteral("Il codice inserito non è presente nel database ").repeated(2);
        TFAttendere::ShowWait(text, QString());
        QLabel *m = FAttendere->Messaggio;
        QCOMPARE(m->size(), QSize(452, 52));
        // Measured with the label's own width and flags: taller than one line but still within the
        // 52 px label.
        const QRect need = m->fontMetrics().boundingRect(QRect(0, 0, 452, 0), Qt::TextWordWrap | Qt::AlignHCenter, text);
        QVERIFY(need.height() > m->fontMetrics().height()); // wraps onto a second line
        QVERIFY(need.height() <= 52);
    }
};

CASVENTO_TEST_MAIN(TestAttendere)
#include "tst_frame_attendere.moc"

/*
 * Tests the progress window with a stop button, which TFAttendere_Stop::Start opens and tracks
 * through the global FAttendere_Stop, together with its TcxProgressBar. It covers how the bar
 * clamps positions, what Start shows, that a stop needs confirmation before it is recorded, and
 * that closing fills the bar, clears the global and deletes the window later. Confirmation boxes
 * are answered by a ModalAnswerer, and cleanup deletes any window still open.
 */
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "frame/attendere_stop.h"
#include "platform/progressbar.h"
#include "support/modal.h"
#include "support/testmain.h"

class TestFrameAttendereStop : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        if (FAttendere_Stop)
            delete FAttendere_Stop;
        // Deleting through the global must itself reset FAttendere_Stop to null; this line checks
        // that the window's destruction does so.
        QVERIFY(!FAttendere_Stop);
    }

    void barKeepsItsPositionWithinTheMaximum_data()
    {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("set");
        QTest::addColumn<double>("readBack");
        QTest::newRow("inside") << 1000.0 << 250.5 << 250.5;
        QTest::newRow("above") << 1000.0 << 2000.0 << 1000.0;
        QTest::newRow("below") << 1000.0 << -5.0 << 0.0;
        // A maximum of 0 clamps every position to 0.
        QTest::newRow("maximum 0") << 0.0 << 10.0 << 0.0;
        // A negative maximum sets no upper bound, so an unknown download size still lets the bytes
        // received show in full.
        QTest::newRow("maximum -1 holds nothing") << -1.0 << 4096.0 << 4096.0;
    }
    void barKeepsItsPositionWithinTheMaximum()
    {
        QFETCH(double, maximum);
        QFETCH(double, set);
        QFETCH(double, readBack);
        TcxProgressBar bar;
        bar.SetMaximum(maximum);
        bar.SetPosition(set);
        QCOMPARE(bar.Position(), readBack);
        QCOMPARE(bar.BeginColor(), QColor(40, 211, 0));
    }

    void startShowsTheWindow()
    {
        TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), 5000, QStringLiteral("Elaborazione in corso"));
        TFAttendere_Stop *w = FAttendere_Stop;
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(w->size(), QSize(353, 100));
        QCOMPARE(w->windowTitle(), QStringLiteral("Elaborazione in corso"));
        QCOMPARE(w->LabelOperazione->text(), QStringLiteral("Sto scaricando l'aggiornamento"));
        QCOMPARE(w->ProgressBar->Maximum(), 5000.0);
        QCOMPARE(w->ProgressBar->Position(), 0.0);
        QVERIFY(!w->StopRequested);
        // The estimate label grows to the left, its right edge kept.
        const int right = w->LabelTempo->geometry().right();
        w->LabelTempo->setText(QStringLiteral("Tempo stimato 1 Minuto 15 sec."));
        // QTRY_VERIFY keeps processing events while it retries, so a resize applied after setText
        // is still seen; the next line checks that the right edge did not move.
        QTRY_VERIFY(w->LabelTempo->width() > 69);
        QCOMPARE(w->LabelTempo->geometry().right(), right);
    }

    void stopAsksFirst_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("stop");
        QTest::newRow("declined") << QStringList{QStringLiteral("No")} << false;
        QTest::newRow("confirmed") << QStringList{QStringLiteral("Yes")} << true;
        QTest::newRow("confirmed, then declined") << QStringList{QStringLiteral("Yes"), QStringLiteral("No")} << true;
    }
    void stopAsksFirst()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, stop);
        TFAttendere_Stop::Start(QStringLiteral("op"), 100, QStringLiteral("c"));
        ModalAnswerer answerer;
        answerer.Answer(answers);
        // Each click asks once and uses up one answer: in the third row a later No does not undo
        // the Yes before it.
        for (int i = 0; i < answers.size(); ++i)
            FAttendere_Stop->SpeedButtonStop->click();
        QCOMPARE(answerer.Count(), answers.size());
        QCOMPARE(answerer.Texts.first(), QStringLiteral("Sei sicuro di voler interrompere questa procedura?"));
        QCOMPARE(FAttendere_Stop->StopRequested, stop);
        QCOMPARE(TFAttendere_Stop::StopWanted(), stop);
        // A stop request leaves the window open; whoever checks StopWanted is the one that acts on
        // it.
        QVERIFY(FAttendere_Stop->isVisible());
    }

    void closingFillsTheBarAndClearsTheGlobal()
    {
        TFAttendere_Stop::Start(QStringLiteral("op"), 1000, QStringLiteral("c"));
        QPointer<TFAttendere_Stop> w = FAttendere_Stop;
        w->ProgressBar->SetPosition(300);
        double shown = -1;
        // Seen while the close handler lets the window repaint.
        QTimer::singleShot(0, [&] { shown = w ? w->ProgressBar->Position() : -2; });
        QVERIFY(w->close());
        QCOMPARE(shown, 1000.0);
        QVERIFY(!FAttendere_Stop);
        // With the global cleared, StopWanted reports true, so the running work stops even without
        // a confirmed request.
        QVERIFY(TFAttendere_Stop::StopWanted()); // the work sees the window gone
        // The window is freed later, after close, which is why the test waits for the pointer to
        // turn null.
        QTRY_VERIFY(w.isNull());
    }
};

CASVENTO_TEST_MAIN(TestFrameAttendereStop)
#include "tst_frame_attendere_stop.moc"

/*
 * Tests the message boxes and Delay. The box functions are wrapped into one bool signature and
 * driven through a data table; a ModalAnswerer answers each box, and its OnBox hook inspects the
 * box while it is showing. Each row checks the caption, the text, the button order, the sound
 * played before the box appears, the silver look, and which MsgDlgStyle fields the box writes. The
 * Delay tests check that timers and queued calls run during a wait, that nested waits unwind in
 * order, that the tick counter's wrap is handled, and that waiting sleeps rather than spins;
 * cleanup puts back the real tick source.
 */
#include <ctime>
#include <functional>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "frame/messageboxes.h"
#include "frame/messdlgs.h"
#include "platform/sound.h"
#include "platform/ticks.h"
#include "platform/xi.h"
#include "support/modal.h"
#include "support/testmain.h"

namespace {
using Box = std::function<bool(const QString &)>;

// Lets functions with no result go in the same column as AskYesNo; false is what such rows expect.
Box noResult(void (*f)(const QString &))
{
    return [f](const QString &t) {
        f(t);
        return false;
    };
}

// CPU time used by the whole process, which delaySleepsInsteadOfSpinning compares with wall time.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

// Required so std::function can be stored as a QTest data column.
Q_DECLARE_METATYPE(Box)

class TestBoxes : public QObject
{
    Q_OBJECT
private slots:
    // An empty source returns to the real counter after delayAcrossTheTickCounterWrap installed a
    // fake one.
    void cleanup() { SetTickCountSource({}); }

    void boxes_data()
    {
        QTest::addColumn<Box>("box");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<unsigned>("sound");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("result");
        const QStringList ok{"OK"}, yesNo{"Si", "No"};
        QTest::newRow("warning") << noResult(FunKT_Ridotto::ShowWarning) << "OK" << 48u << "Attenzione" << ok << false;
        QTest::newRow("error") << noResult(FunKT_Ridotto::ShowError) << "OK" << 16u << "Errore" << ok << false;
        QTest::newRow("info") << noResult(FunKT_Ridotto::ShowInfo) << "OK" << 64u << "Informazione" << ok << false;
        QTest::newRow("FunKT info") << noResult(FunKT::ShowInfo) << "OK" << 64u << "Informazione" << ok << false;
        QTest::newRow("question yes") << Box(FunKT_Ridotto::AskYesNo) << "Yes" << 32u << "Conferma" << yesNo << true;
        QTest::newRow("question no") << Box(FunKT_Ridotto::AskYesNo) << "No" << 32u << "Conferma" << yesNo << false;
        // "close" dismisses the box without pressing a button, and AskYesNo then returns false.
        QTest::newRow("question closed") << Box(FunKT_Ridotto::AskYesNo) << "close" << 32u << "Conferma" << yesNo
                                         << false;
        QTest::newRow("FunKT question yes") << Box(FunKT::AskYesNo) << "Yes" << 32u << "Conferma" << yesNo << true;
        QTest::newRow("FunKT question closed") << Box(FunKT::AskYesNo) << "close" << 32u << "Conferma" << yesNo
                                               << false;
    }
    void boxes()
    {
        QFETCH(Box, box);
        QFETCH(QString, answer);
        QFETCH(unsigned, sound);
        QFETCH(QString, caption);
        QFETCH(QStringList, buttons);
        QFETCH(bool, result);

        // Whatever other code left in the style, the box has the program's look;
        // the fields the boxes do not write keep their values.
        MsgDlgStyle = TMsgDlgStyle{.MsgFont = MsgDlgStyle.MsgFont};
        MsgDlgStyle.GradientBackground = true;
        MsgDlgStyle.RoundedWindow = true;
        MsgDlgStyle.CornerRadius = 7;
        MsgDlgStyle.GradientColorTop = 255;

        ClearBeepLog();
        ModalAnswerer answerer;
        QStringList shownButtons;
        QList<unsigned> soundsBeforeBox;
        bool look = false;
        answerer.OnBox = [&](QWidget *w) {
            // Taken when the box appears, which proves the sound was played before it was shown
            // and not after it was answered.
            soundsBeforeBox = BeepLog();
            auto *form = qobject_cast<TMessageForm *>(w);
            QList<QPushButton *> list = w->findChildren<QPushButton *>();
            // Sorted by x so the button texts compare from left to right.
            std::sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
            for (QPushButton *b : list)
                shownButtons << b->text();
            auto *panel = w->findChild<TXiPanel *>(QStringLiteral("ThePanel"));
            auto *first = qobject_cast<TXiButton *>(list.value(0));
            // The program's look means a silver panel and a first button in NeoSilver, no gradient
            // paint and no window mask, even though RoundedWindow was set, plus the style's
            // message font and a normal frame.
            look = form && panel && panel->ColorScheme() == XiPanel::csSilver && first &&
                   first->ColorScheme() == XiButton::csNeoSilver && !form->HasGradientPaint() &&
                   form->mask().isEmpty() && form->font() == MsgDlgStyle.MsgFont &&
                   !(w->windowFlags() & Qt::FramelessWindowHint);
        };
        answerer.Answer(answer);
        const QString text = QStringLiteral("Riga uno\rRiga due");
        QCOMPARE(box(text), result);

        QCOMPARE(answerer.Count(), 1);
        QCOMPARE(answerer.Captions.first(), caption);
        QCOMPARE(answerer.Texts.first(), text);
        QCOMPARE(shownButtons, buttons);
        QCOMPARE(soundsBeforeBox, QList<unsigned>{sound});
        QCOMPARE(BeepLog(), QList<unsigned>{sound});
        QVERIFY(look);
        QVERIFY(MsgDlgStyle.UseXiPanel && MsgDlgStyle.UseXiButtons && MsgDlgStyle.UseMsgFont && MsgDlgStyle.Bordered);
        // GradientBackground was set true above and comes back false, so the box writes it; the
        // three fields checked below keep the test's values.
        QVERIFY(!MsgDlgStyle.GradientBackground);
        QVERIFY(MsgDlgStyle.RoundedWindow);
        QCOMPARE(MsgDlgStyle.CornerRadius, 7);
        QCOMPARE(MsgDlgStyle.GradientColorTop, 255);
    }

    void delayRunsTimersAndWaitsItsTime()
    {
        int fired = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++fired; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        FunKT_Ridotto::Delay(200);
        const qint64 took = clock.elapsed();
        // The tick counter counts whole milliseconds: up to one may be missing.
        QVERIFY2(took >= 199 && took < 1000, qPrintable(QString::number(took)));
        // A 20 ms timer would fire about ten times in 200 ms; at least five shows that timers run
        // during the wait.
        QVERIFY2(fired >= 5, qPrintable(QString::number(fired)));
    }

    void delayZeroProcessesWaitingEventsOnce()
    {
        bool ran = false;
        // A queued call runs only if Delay(0) processes pending events.
        QMetaObject::invokeMethod(this, [&] { ran = true; }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        FunKT_Ridotto::Delay(0);
        QVERIFY(ran);
        QVERIFY(clock.elapsed() < 100);
    }

    void nestedDelayKeepsTheOuterWaiting()
    {
        qint64 innerEnd = -1;
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(20, [&] {
            FunKT_Ridotto::Delay(300);
            innerEnd = clock.elapsed();
        });
        FunKT_Ridotto::Delay(100);
        const qint64 outerEnd = clock.elapsed();
        // The inner wait starts at about 20 ms and lasts 300 ms, so it ends at 319 ms or later
        // once one missing millisecond is allowed for.
        QVERIFY(innerEnd >= 319);
        // The outer 100 ms wait can only return after the nested one inside it has finished.
        QVERIFY2(outerEnd >= innerEnd, qPrintable(QStringLiteral("%1 %2").arg(outerEnd).arg(innerEnd)));
    }

    void delayAcrossTheTickCounterWrap()
    {
        QElapsedTimer real;
        real.start();
        // The counter wraps 50 ms into a 300 ms wait.
        SetTickCountSource([&] { return uint32_t(0xFFFFFFFFu - 50u + uint32_t(real.elapsed())); });
        FunKT_Ridotto::Delay(300);
        const qint64 took = real.elapsed();
        QVERIFY2(took >= 299 && took < 2000, qPrintable(QString::number(took)));
    }

    void delaySleepsInsteadOfSpinning()
    {
        int fired = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++fired; });
        ticker.start(50);
        const double cpu0 = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        FunKT_Ridotto::Delay(2000);
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = clock.elapsed() / 1000.0;
        qInfo("Delay(2000): %.3f s of CPU over %.3f s", cpu, wall);
        QVERIFY(wall >= 1.999);
        // CPU time under a tenth of wall time shows the wait blocks instead of polling.
        QVERIFY2(cpu < 0.1 * wall, qPrintable(QStringLiteral("cpu %1 s over %2 s").arg(cpu).arg(wall)));
        // A 50 ms timer would fire about forty times in 2 s; at least thirty shows events kept
        // running while it slept.
        QVERIFY(fired >= 30);
    }
};

CASVENTO_TEST_MAIN(TestBoxes)
#include "tst_frame_boxes.moc"

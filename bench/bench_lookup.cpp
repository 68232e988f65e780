// A customer lookup in the real main window, from the committed code to the
// end of the grid's first paint with the rows, against a bare fbclient fetch of
// the same two statements on the same connection. Samples are taken in pairs,
// a lookup and a bare fetch, the side that goes first alternating from pair to
// pair, and each sample right after a throwaway bare fetch: both sides start
// warm, whatever came before (the lookup's 5 s name display, which is not
// measured, leaves the machine idle, and a fetch right after it ran 30-60 %
// slower). Prints both sides' medians, wall and CPU time of the whole process,
// the median of the paired ratios with their range, and when the name showed.
// Run it on a display: the offscreen platform paints into memory only and
// flatters the lookup.
//
//   eval "$(bash scripts/testdb.sh)"
//   DISPLAY=:N build/bench/bench_lookup [customer=7] [pairs=7]

#include <cstdio>
#include <vector>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "orders/fmain.h"
#include "platform/application.h"
#include "platform/currencyedit.h"
#include "platform/dbcontrols.h"
#include "platform/exceptions.h"
#include "platform/ibo.h"
#include "support/mainwindow.h"
#include "support/testdb.h"

#include "lookupbench.h"

using namespace bench;

namespace {

// Notes, on both clocks, the first event of the given type that reaches the
// object once armed; with AfterIt, the moment its handling has ended: a filter
// only sees an event before its receiver, so it hands the event on itself,
// from inside the same dispatch (for a paint, while the painter's target is
// set up), and stamps when that returns.
class Stamp : public QObject
{
public:
    enum When { BeforeIt, AfterIt };
    Stamp(QObject *target, QEvent::Type type, When when) : m_type(type), m_when(when)
    {
        target->installEventFilter(this);
    }
    void Arm() { m_armed = true; }
    double At = 0;
    double CpuAt = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != m_type || !m_armed || At != 0 || m_handing)
            return false;
        if (m_when == AfterIt) {
            m_handing = true;
            QCoreApplication::sendEvent(watched, event);
            m_handing = false;
        }
        At = Now();
        CpuAt = CpuNow();
        return m_when == AfterIt; // handled above
    }

private:
    QEvent::Type m_type;
    When m_when;
    bool m_armed = false;
    bool m_handing = false;
};

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QString customer = QString::number(argc > 1 ? atoi(argv[1]) : 7);
    const int pairs = argc > 2 ? atoi(argv[2]) : 7;
    if (!TestDatabase::FromEnvironment().Available() || pairs < 1) {
        std::fprintf(stderr, "set CASVENTO_FB_* first: eval \"$(bash scripts/testdb.sh)\"\n");
        return 2;
    }
    try {
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        f.ShowConnected();
        TFMain *w = f.Window();

        // One lookup (the 5 s name display included), from committing the
        // code to the end of the grid's first paint, with the time to the name.
        double nameAfter = 0;
        auto lookup = [&]() -> Sample {
            Stamp name(w->LabelNome, QEvent::Show, Stamp::BeforeIt);
            Stamp painted(w->DBGrid->viewport(), QEvent::Paint, Stamp::AfterIt);
            w->EditIdCliente->selectAll();
            QTest::keyClicks(w->EditIdCliente, customer);
            name.Arm();
            painted.Arm();
            const double t0 = Now(), c0 = CpuNow();
            QTest::keyClick(w->EditIdCliente, Qt::Key_Return); // returns after the name display
            if (name.At == 0 || painted.At == 0)
                throw Exception(QStringLiteral("customer %1: no open lines shown").arg(customer));
            nameAfter = name.At - t0;
            return {painted.At - t0, painted.CpuAt - c0};
        };

        // The statements as the window sends them, from a first lookup that is not counted.
        lookup();
        const QByteArray existence = w->QQ->SQL.Text().toLatin1();
        const QByteArray orders = w->Query->SQL.Text().toLatin1();
        const int rows = w->DBGrid->model()->rowCount();
        int bareRows = 0;
        auto bareFetch = [&] {
            BareFetch(w->DbLoc->Attachment(), w->DbLoc->TransactionParameters(), existence);
            bareRows = BareFetch(w->DbLoc->Attachment(), w->DbLoc->TransactionParameters(), orders);
        };

        std::vector<Sample> lookups, bare;
        std::vector<double> named;
        for (int i = 0; i < pairs; ++i) {
            for (const bool lookupSide : {i % 2 == 0, i % 2 != 0}) {
                bareFetch(); // warms up, not counted
                if (lookupSide) {
                    lookups.push_back(lookup());
                    named.push_back(nameAfter);
                } else {
                    bare.push_back(Measure(bareFetch));
                }
            }
        }
        std::printf("customer %s: %d rows in the grid (bare %d), %d pairs, the side going first alternating\n",
                    qPrintable(customer), rows, bareRows, pairs);
        const QString platform = QGuiApplication::platformName();
        std::printf("lookup: from Enter on the code to the end of the grid's first paint with the rows (%s)\n"
                    "bare:   the window's two statements fetched by fbclient alone, on the window's connection\n",
                    qPrintable(platform));
        if (platform == QLatin1String("offscreen"))
            std::printf("offscreen paints into memory only: run on a display for what a screen costs\n");
        PrintPaired("lookup to painted grid", lookups, "bare fetch", bare);
        std::printf("the customer's name showed %.2f ms after Enter (median)\n", Median(named));
    } catch (...) {
        return ReportFailure();
    }
    return 0;
}

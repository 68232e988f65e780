// A customer lookup in the real main window, from the committed code to the
// filled grid, against a bare fbclient fetch of the same two statements on the
// same connection. Samples are taken in pairs, a lookup and a bare fetch, the
// side that goes first alternating from pair to pair, and each sample right
// after a throwaway bare fetch: both sides start warm, whatever came before
// (the lookup's 5 s name display, which is not measured, leaves the machine
// idle, and a fetch right after it ran 30-60 % slower). Prints both sides'
// medians, wall and CPU time of the whole process, the median of the paired
// ratios with their range, and the time to the grid's first paint.
//
//   eval "$(bash scripts/testdb.sh)"
//   QT_QPA_PLATFORM=offscreen build/bench/bench_lookup [customer=7] [pairs=7]

#include <cstdio>
#include <vector>

#include <QEvent>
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

// Notes the first moment, on both clocks, an event of the given type reaches the object.
class Stamp : public QObject
{
public:
    Stamp(QObject *target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    double At = 0;
    double CpuAt = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type && At == 0) {
            At = Now();
            CpuAt = CpuNow();
        }
        return false;
    }

private:
    QEvent::Type m_type;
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
        // code to the name label, with the time to the grid's first paint.
        double paintedAfter = 0;
        auto lookup = [&]() -> Sample {
            Stamp name(w->LabelNome, QEvent::Show);
            Stamp paint(w->DBGrid->viewport(), QEvent::Paint);
            w->EditIdCliente->selectAll();
            QTest::keyClicks(w->EditIdCliente, customer);
            const double t0 = Now(), c0 = CpuNow();
            QTest::keyClick(w->EditIdCliente, Qt::Key_Return); // returns after the name display
            if (name.At == 0)
                throw Exception(QStringLiteral("customer %1: no open lines shown").arg(customer));
            paintedAfter = paint.At - t0;
            return {name.At - t0, name.CpuAt - c0};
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
        std::vector<double> painted;
        for (int i = 0; i < pairs; ++i) {
            for (const bool lookupSide : {i % 2 == 0, i % 2 != 0}) {
                bareFetch(); // warms up, not counted
                if (lookupSide) {
                    lookups.push_back(lookup());
                    painted.push_back(paintedAfter);
                } else {
                    bare.push_back(Measure(bareFetch));
                }
            }
        }
        std::printf("customer %s: %d rows in the grid (bare %d), %d pairs, the side going first alternating\n",
                    qPrintable(customer), rows, bareRows, pairs);
        PrintPaired("lookup to filled grid", lookups, "bare fetch", bare);
        std::printf("first paint of the grid %.2f ms after the committed code (median)\n", Median(painted));
    } catch (...) {
        return ReportFailure();
    }
    return 0;
}

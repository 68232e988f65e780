// A customer lookup in the real main window, from the committed code to the
// filled grid, against a bare fbclient fetch of the same two statements on the
// same connection (just before and after each lookup); prints both, their
// ratio and the time to the grid's first paint (median of several runs). Each
// run also waits out the window's 5 s name display, which is not measured.
//
//   eval "$(bash scripts/testdb.sh)"
//   QT_QPA_PLATFORM=offscreen build/bench/bench_lookup [customer=7] [runs=7]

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

// Notes the first moment an event of the given type reaches the object.
class Stamp : public QObject
{
public:
    Stamp(QObject *target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    double At = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type && At == 0)
            At = Now();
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
    const int runs = argc > 2 ? atoi(argv[2]) : 7;
    if (!TestDatabase::FromEnvironment().Available()) {
        std::fprintf(stderr, "set CASVENTO_FB_* first: eval \"$(bash scripts/testdb.sh)\"\n");
        return 2;
    }
    try {
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        f.ShowConnected();
        TFMain *w = f.Window();

        std::vector<double> lookup, painted, bare;
        int rows = 0, bareRows = 0;
        QByteArray existence, orders; // as the window sends them, once it has
        auto fetchBare = [&] {
            if (orders.isEmpty())
                return;
            const double b0 = Now();
            BareFetch(w->DbLoc->Attachment(), w->DbLoc->TransactionParameters(), existence);
            bareRows = BareFetch(w->DbLoc->Attachment(), w->DbLoc->TransactionParameters(), orders);
            bare.push_back(Now() - b0);
        };
        for (int i = 0; i < runs; ++i) {
            // Bare fetches just before and just after each lookup, so that
            // both meet the machine in the same state.
            fetchBare();
            Stamp name(w->LabelNome, QEvent::Show);
            Stamp paint(w->DBGrid->viewport(), QEvent::Paint);
            w->EditIdCliente->selectAll();
            QTest::keyClicks(w->EditIdCliente, customer);
            const double t0 = Now();
            QTest::keyClick(w->EditIdCliente, Qt::Key_Return); // returns after the name display
            if (name.At == 0) {
                std::fprintf(stderr, "customer %s: no open lines shown\n", qPrintable(customer));
                return 1;
            }
            rows = w->DBGrid->model()->rowCount();
            lookup.push_back(name.At - t0);
            painted.push_back(paint.At - t0);
            existence = w->QQ->SQL.Text().toLatin1();
            orders = w->Query->SQL.Text().toLatin1();
            fetchBare();
        }
        const double l = Median(lookup), p = Median(painted), b = Median(bare);
        std::printf("customer %s: %d rows in the grid (bare %d), median of %d runs\n", qPrintable(customer), rows,
                    bareRows, runs);
        std::printf("lookup to filled grid %8.2f ms (first paint of the grid %.2f ms)\n"
                    "bare fetch            %8.2f ms\nratio                 %8.2f\n",
                    l, p, b, l / b);
    } catch (...) {
        return ReportFailure();
    }
    return 0;
}

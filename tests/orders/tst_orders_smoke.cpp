#include <QLabel>
#include <QTimer>

#include "orders/fmain.h"
#include "platform/currencyedit.h"
#include "platform/dbcontrols.h"
#include "platform/ibo.h"
#include "support/mainwindow.h"
#include "support/testdb.h"
#include "support/testmain.h"

class TestSmoke : public QObject
{
    Q_OBJECT
private slots:
    void lookupFillsTheGrid()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        f.ShowConnected();
        TFMain *w = f.Window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Casvento STATO ORDINI - Vers. 5.25"));
        QTest::keyClicks(w->EditIdCliente, QStringLiteral("00042"));
        QTimer::singleShot(1000, [w] {
            QVERIFY(w->DBGrid->isVisible());
            QVERIFY(w->LabelNome->isVisible());
            QVERIFY(w->Query->RecordCount() > 0);
        });
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return);
        QVERIFY(!w->LabelNome->isVisible());
        QVERIFY(w->EditIdCliente->EditValue().isNull());
    }
};

CASVENTO_TEST_MAIN(TestSmoke)
#include "tst_orders_smoke.moc"

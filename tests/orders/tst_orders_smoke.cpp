#include <QEvent>
#include <QLabel>

#include "orders/fmain.h"
#include "platform/currencyedit.h"
#include "platform/dbcontrols.h"
#include "platform/ibo.h"
#include "support/mainwindow.h"
#include "support/modal.h"
#include "support/nothrow.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {
// The texts a label had each time it was shown.
class ShownTexts : public QObject
{
public:
    explicit ShownTexts(QLabel *label) { label->installEventFilter(this); }
    QStringList Texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            Texts << static_cast<QLabel *>(watched)->text();
        return false;
    }
};
} // namespace

class TestSmoke : public QObject
{
    Q_OBJECT
private slots:
    void lookupFillsTheGrid()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        CASVENTO_NO_THROW(f.ShowConnected());
        TFMain *w = f.Window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Casvento STATO ORDINI - Vers. 5.25"));
        // A box nobody expects is closed and reported instead of hanging the test.
        ModalAnswerer boxes;
        boxes.Answer(QStringList(3, QStringLiteral("close")));
        const ShownTexts name(w->LabelNome);

        QTest::keyClicks(w->EditIdCliente, QStringLiteral("00042"));
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return);
        // The lookup ends by clearing the field, unless a box stopped it.
        QTRY_VERIFY_WITH_TIMEOUT(w->EditIdCliente->EditValue().isNull() || boxes.Count() > 0, 15000);

        QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(QLatin1Char('\n'))));
        QVERIFY(w->DBGrid->isVisible());
        QVERIFY(w->Query->RecordCount() > 0);
        QCOMPARE(name.Texts, QStringList{QStringLiteral("Rossi Mario - Bologna")});
        QVERIFY(!w->LabelNome->isVisible());
    }
};

CASVENTO_TEST_MAIN(TestSmoke)
#include "tst_orders_smoke.moc"

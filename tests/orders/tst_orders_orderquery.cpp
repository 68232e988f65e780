/*
 * Checks the text-building helpers used by the orders lookup: the existence statement and the
 * CR-separated open-orders statement, both with the code written as a plain decimal number. A
 * data-driven test then checks AvailabilityText against null, zero, negative and largest counts
 * and against several set-aside marks.
 */
#include "orders/orderquery.h"
#include "support/testmain.h"

class TestOrderQuery : public QObject
{
    Q_OBJECT
private slots:
    void statementsCarryTheCodeAsADecimalNumber()
    {
        QCOMPARE(CustomerExistsStatement(42), QStringLiteral("SELECT ID FROM Clienti WHERE ID=42"));
        QCOMPARE(CustomerExistsStatement(-5), QStringLiteral("SELECT ID FROM Clienti WHERE ID=-5"));
        const QString orders = OpenOrdersStatement(42);
        // Four lines joined by bare CRs, with no LF anywhere.
        QCOMPARE(orders.count(QLatin1Char('\r')), 3);
        QVERIFY(!orders.contains(QLatin1Char('\n')));
        QVERIFY(orders.endsWith(QStringLiteral("\r WHERE IdCliente=42 AND QuantitaConsegnata<Quantita")));
        QVERIFY(orders.contains(QStringLiteral("\r       DataDisponibile, QuantitaDisponibile, QDisponibileUsato, Accantonato\r  FROM OrdCli\r")));
    }

    void availability_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<QVariant>("mark");
        QTest::addColumn<QString>("text");
        const QVariant null;
        // Null, zero or negative counts give empty text whatever the mark.
        QTest::newRow("null count") << null << QVariant("T") << "";
        QTest::newRow("zero, set aside") << QVariant(0) << QVariant("T") << "";
        QTest::newRow("negative") << QVariant(-3) << QVariant("T") << "";
        // Only an uppercase "T" adds the "A"; "t", "F" and a null mark leave the bare count.
        QTest::newRow("set aside") << QVariant(2) << QVariant("T") << "2A";
        QTest::newRow("not set aside") << QVariant(2) << QVariant("F") << "2";
        QTest::newRow("small t") << QVariant(2) << QVariant("t") << "2";
        QTest::newRow("null mark") << QVariant(7) << null << "7";
        // The largest 32-bit count plus "A" makes the longest text, 11 characters.
        QTest::newRow("longest") << QVariant(qint64(2147483647)) << QVariant("T") << "2147483647A";
    }
    void availability()
    {
        QFETCH(QVariant, count);
        QFETCH(QVariant, mark);
        QFETCH(QString, text);
        QCOMPARE(AvailabilityText(count, mark), text);
    }
};

CASVENTO_TEST_MAIN(TestOrderQuery)
#include "tst_orders_orderquery.moc"

/*
 * Tests of OpenQuery against a live test database: each test connects anew, builds a query on that
 * connection, and checks what OpenQuery returns, throws, shows in message boxes and leaves on the
 * clipboard and in the query. Refused statements must abort before touching the query. Failed
 * opens must show the statement with the error, copy it to the clipboard and abort. Successful
 * opens report whether a row came and leave the record count accurate. init puts a known text on
 * the clipboard so that any copy shows.
 */
#include <memory>

#include <QClipboard>
#include <QGuiApplication>

#include "frame/openquery.h"
#include "platform/exceptions.h"
#include "platform/ibo.h"
#include "support/dbcut.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

// The exact box text expected whenever a statement is refused.
const QString refusal = QStringLiteral("Non puoi usare in OpenQuery i comandi SQL DELETE/UPDATE/INSERT/CREATE/DROP/TRUNCATE");
// Goes between the statement and the error text in a failure box; line breaks there are bare
// carriage returns.
const QString separator = QStringLiteral("\r==========\r");

// Returns a connected database owned by the caller. A query from QueryOn keeps only a raw pointer
// to it, so the tests declare db first, and it is therefore destroyed after the query.
std::unique_ptr<TIBODatabase> Connect()
{
    auto db = std::make_unique<TIBODatabase>();
    TestDatabase::FromEnvironment().Configure(*db);
    db->Connect();
    return db;
}

std::unique_ptr<TIBOQuery> QueryOn(TIBODatabase &db)
{
    auto q = std::make_unique<TIBOQuery>();
    q->setObjectName(QStringLiteral("Query"));
    q->Database = &db;
    return q;
}

} // namespace

class TestOpenQuery : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
        // A known clipboard text lets each test see whether OpenQuery copied anything.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    }

    // Both rows must be refused: case doesn't matter, and a RETURNING that follows a line break
    // doesn't let an INSERT through.
    void refusedTextLeavesQueryAndClipboardAlone_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("lower-case delete") << "delete from Clienti";
        QTest::newRow("returning after a line break") << "INSERT INTO Clienti (ID) VALUES (1)\rRETURNING ID";
    }
    void refusedTextLeavesQueryAndClipboardAlone()
    {
        QFETCH(QString, sql);
        auto db = Connect();
        auto q = QueryOn(*db);
        const QString old = QStringLiteral("SELECT ID FROM Clienti WHERE ID=42");
        // A first, allowed query sets the state that the refused call must leave untouched:
        // active, one row, same text.
        QVERIFY(OpenQuery(q.get(), old));
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        // The refusal shows exactly one box and throws EAbort.
        QVERIFY_THROWS_EXCEPTION(EAbort, OpenQuery(q.get(), sql));
        QCOMPARE(boxes.Texts, QStringList{refusal});
        QVERIFY(q->Active());
        QCOMPARE(q->RecordCount(), 1);
        // SQL.Text() gives the stored text back with a trailing CR LF, so the comparison adds it.
        QCOMPARE(q->SQL.Text(), old + QStringLiteral("\r\n"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    }

    // lead is the expected box header. One header is for an error in the statement itself, the
    // other for an error raised while running or fetching; a cut or closed connection also gives
    // the second.
    void failedOpenShowsTheStatementAndAborts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("how"); // what happens to the connection first
        QTest::addColumn<QString>("lead");
        const QString inStatement = QStringLiteral("Errore nella query SQL:");
        const QString during = QStringLiteral("Errore rilevato durante la query SQL:");
        QTest::newRow("missing column") << "SELECT NOPE FROM Clienti" << "" << inStatement;
        QTest::newRow("error while fetching") << "SELECT CAST('x' AS INTEGER) FROM RDB$DATABASE" << "" << during;
        QTest::newRow("connection cut") << "SELECT ID FROM Clienti" << "cut" << during;
        QTest::newRow("not connected") << "SELECT ID FROM Clienti" << "disconnect" << during;
    }
    void failedOpenShowsTheStatementAndAborts()
    {
        QFETCH(QString, sql);
        QFETCH(QString, how);
        QFETCH(QString, lead);
        auto db = Connect();
        auto q = QueryOn(*db);
        // The connection is broken only after the query is built, so the failure comes at open
        // time.
        if (how == QLatin1String("cut"))
            CutConnection(*db);
        else if (how == QLatin1String("disconnect"))
            db->Disconnect();
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        QVERIFY_THROWS_EXCEPTION(EAbort, OpenQuery(q.get(), sql));
        QCOMPARE(boxes.Count(), 1);
        const QString text = boxes.Texts.first();
        // The box must start with header, CR, the SQL and the separator, and must hold more after
        // them: the error text.
        const QString head = lead + QLatin1Char('\r') + sql + separator;
        QVERIFY2(text.startsWith(head) && text.size() > head.size(), qPrintable(text));
        // On failure the statement is copied to the clipboard, replacing the kept text.
        QCOMPARE(QGuiApplication::clipboard()->text(), sql);
        QVERIFY(!q->Active());
        QCOMPARE(q->SQL.Text(), sql + QStringLiteral("\r\n"));
        // RecordCountAccurate is true even after a failed open.
        QVERIFY(q->RecordCountAccurate);
    }

    // accurateBefore shows that OpenQuery sets RecordCountAccurate whatever its value was before
    // the call.
    void resultTellsWhetherRowsCame_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("accurateBefore");
        QTest::newRow("rows") << "SELECT ID FROM Clienti WHERE ID IN (42, 43) ORDER BY ID" << true << true;
        QTest::newRow("rows, count not accurate before") << "SELECT ID FROM Clienti WHERE ID IN (42, 43) ORDER BY ID"
                                                         << true << false;
        QTest::newRow("no row") << "SELECT ID FROM Clienti WHERE ID=99" << false << false;
    }
    void resultTellsWhetherRowsCame()
    {
        QFETCH(QString, sql);
        QFETCH(bool, rows);
        QFETCH(bool, accurateBefore);
        auto db = Connect();
        auto q = QueryOn(*db);
        q->RecordCountAccurate = accurateBefore;
        QCOMPARE(OpenQuery(q.get(), sql), rows);
        QVERIFY(q->Active());
        QVERIFY(q->RecordCountAccurate);
        // RecNo is 0 on the first row and -1 when the result is empty; ORDER BY makes 42 the first
        // row.
        QCOMPARE(q->RecNo(), rows ? 0 : -1);
        if (rows)
            QCOMPARE(q->Fields(0)->AsInteger(), 42);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    }

    // Called without SQL, OpenQuery runs the text already stored in the query.
    void emptySqlRunsTheQuerysOwnText()
    {
        auto db = Connect();
        auto q = QueryOn(*db);
        q->SQL.SetText(QStringLiteral("SELECT ID FROM Clienti WHERE ID=42"));
        QVERIFY(OpenQuery(q.get()));
        QCOMPARE(q->Fields(0)->AsInteger(), 42);

        // After an error the text is shown and copied with its line break.
        q->SQL.SetText(QStringLiteral("SELECT NOPE FROM Clienti"));
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        QVERIFY_THROWS_EXCEPTION(EAbort, OpenQuery(q.get()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("SELECT NOPE FROM Clienti\r\n"));
        QVERIFY(boxes.Texts.value(0).startsWith(QStringLiteral("Errore nella query SQL:\rSELECT NOPE FROM Clienti\r\n")
                                                + separator));
    }
};

CASVENTO_TEST_MAIN(TestOpenQuery)
#include "tst_frame_openquery.moc"

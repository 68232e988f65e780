#include <chrono>
#include <clocale>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <firebird/Interface.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "platform/exceptions.h"
#include "platform/fbcall.h"
#include "platform/fbclient.h"
#include "platform/fbtext.h"
#include "platform/ibo.h"
#include "platform/tcpsilence.h"
#include "support/dbcut.h"
#include "support/deadline.h"
#include "support/packetdrop.h"
#include "support/tcprelay.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

const QString kOpenOrders = QStringLiteral(
    "SELECT Cliente_Citta, DataOrdine, Usato, ISBN, Titolo, Editore, Materia, Quantita, Prezzo,\r"
    "       DataDisponibile, QuantitaDisponibile, QDisponibileUsato, Accantonato\r"
    "  FROM OrdCli\r"
    " WHERE IdCliente=%1 AND QuantitaConsegnata<Quantita");

// The open-orders query's persistent fields, as the main window declares them.
void AddOrderFields(TIBOQuery &q)
{
    q.AddField(QStringLiteral("CLIENTE_CITTA"), TFieldType::ftString, 118);
    q.AddField(QStringLiteral("DATAORDINE"), TFieldType::ftDateTime);
    q.AddField(QStringLiteral("USATO"), TFieldType::ftString, 1);
    q.AddField(QStringLiteral("ISBN"), TFieldType::ftString, 13);
    q.AddField(QStringLiteral("TITOLO"), TFieldType::ftString, 120);
    q.AddField(QStringLiteral("EDITORE"), TFieldType::ftString, 83);
    q.AddField(QStringLiteral("MATERIA"), TFieldType::ftString, 80);
    q.AddField(QStringLiteral("QUANTITA"), TFieldType::ftSmallint);
    q.AddField(QStringLiteral("PREZZO"), TFieldType::ftFloat)->Currency = true;
    q.AddField(QStringLiteral("DATADISPONIBILE"), TFieldType::ftDate);
    q.AddField(QStringLiteral("QUANTITADISPONIBILE"), TFieldType::ftSmallint);
    q.AddField(QStringLiteral("QDISPONIBILEUSATO"), TFieldType::ftInteger);
    q.AddField(QStringLiteral("ACCANTONATO"), TFieldType::ftString, 1);
    q.AddField(QStringLiteral("QDispNuoviStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
    q.AddField(QStringLiteral("QDispUsatiStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
}

// Sets q up to read the fixture's customers on db and reads them once: how
// many there are.
int ReadCustomers(TIBOQuery &q, TIBODatabase &db)
{
    q.Database = &db;
    q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti"));
    q.Open();
    const int rows = q.RecordCount();
    q.Close();
    return rows;
}

QString FieldText(const TDataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

} // namespace

class TestPlatformIbo : public QObject
{
    Q_OBJECT

    TestDatabase m_env = TestDatabase::FromEnvironment();
    TIBODatabase m_db;

    void connect()
    {
        if (!m_db.Connected()) {
            m_env.Configure(m_db);
            m_db.Connect();
        }
    }

    // This process's attachments on the test database, this test's own connection among them.
    int attachmentsOfThisProcess()
    {
        connect();
        return attachmentsOfThisProcessOn(m_db);
    }
    // The same on the database of db, db's own attachment among them.
    static int attachmentsOfThisProcessOn(TIBODatabase &db)
    {
        TIBOQuery q;
        q.Database = &db;
        q.SQL.SetText(QStringLiteral("SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = %1")
                          .arg(QCoreApplication::applicationPid()));
        q.Open();
        return int(q.FieldByName(QStringLiteral("N"))->AsInteger());
    }

    void openOn(TIBOQuery &q, const QString &sql)
    {
        connect();
        q.Database = &m_db;
        q.SQL.SetText(sql);
        q.Open();
    }

private slots:
    void initTestCase()
    {
        // Fail once, clearly, rather than as a string of connection errors.
        CASVENTO_REQUIRE_TEST_DATABASE(m_env);
    }

    void sqlTextJoinsLinesWithCrLf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("joined");
        QTest::newRow("lone CR") << "A\rB" << 2 << "A\r\nB\r\n";
        QTest::newRow("CRLF") << "A\r\nB\r\n" << 2 << "A\r\nB\r\n";
        QTest::newRow("LF") << "A\nB" << 2 << "A\r\nB\r\n";
        QTest::newRow("empty line kept") << "A\r\rB" << 3 << "A\r\n\r\nB\r\n";
        QTest::newRow("one line") << "SELECT 1 FROM RDB$DATABASE" << 1 << "SELECT 1 FROM RDB$DATABASE\r\n";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void sqlTextJoinsLinesWithCrLf()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QString, joined);
        TSQLStrings sql;
        sql.SetText(text);
        QCOMPARE(sql.Count(), lines);
        QCOMPARE(sql.Text(), joined);
    }

    void connectsAndDisconnects()
    {
        TIBODatabase db;
        m_env.Configure(db);
        QCOMPARE(db.ConnectionString(), m_env.Server + ":" + m_env.Path);
        db.Connect();
        QVERIFY(db.Connected());
        db.Connect(); // a second call changes nothing
        QVERIFY(db.Connected());
        db.Disconnect();
        QVERIFY(!db.Connected());
        db.Disconnect();
    }

    void settingsReachTheServer()
    {
        TIBOQuery q;
        openOn(q, QStringLiteral(
            "SELECT a.MON$USER AS U, a.MON$CHARACTER_SET_ID AS CS, a.MON$REMOTE_PROTOCOL AS P,\r"
            "       t.MON$ISOLATION_MODE AS ISO, t.MON$LOCK_TIMEOUT AS LT, t.MON$READ_ONLY AS RO, 1/2 AS HALF\r"
            "  FROM MON$ATTACHMENTS a JOIN MON$TRANSACTIONS t ON t.MON$TRANSACTION_ID = CURRENT_TRANSACTION\r"
            " WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(FieldText(q, "U"), QStringLiteral("SYSDBA"));
        QCOMPARE(q.FieldByName(QStringLiteral("CS"))->AsInteger(), 21); // ISO8859_1
        QVERIFY(FieldText(q, "P").startsWith(QLatin1String("TCP")));
        QCOMPARE(q.FieldByName(QStringLiteral("ISO"))->AsInteger(), 2); // read committed, record versions
        QCOMPARE(q.FieldByName(QStringLiteral("LT"))->AsInteger(), -1); // waits on locks
        QCOMPARE(q.FieldByName(QStringLiteral("RO"))->AsInteger(), 0);
        // Dialect 3 divides whole numbers as whole numbers.
        QCOMPARE(q.FieldByName(QStringLiteral("HALF"))->DataType(), TFieldType::ftLargeint);
        QCOMPARE(q.FieldByName(QStringLiteral("HALF"))->AsInteger(), 0);
    }

    void connectionErrorsCarryTheStatusCode_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        const QString wrong = QStringLiteral("sbagliata");
        QTest::newRow("wrong password") << QString() << QString() << wrong << 335544472;
        QTest::newRow("missing file") << QString() << QStringLiteral("/var/tmp/casvento-test/manca.fdb") << QString()
                                      << 335544344;
        // The client's message names the path as it was sent.
        QTest::newRow("missing file, accented") << QString() << QStringLiteral("/var/tmp/casvento-test/però_è.fdb")
                                                << QString() << 335544344;
        // Nothing listens on port 1: the same as a server that is not running.
        QTest::newRow("no server") << QStringLiteral("127.0.0.1/1") << QString() << QString() << 335544721;
    }
    void connectionErrorsCarryTheStatusCode()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(int, code);
        TIBODatabase db;
        m_env.Configure(db);
        if (!server.isEmpty())
            db.Server = server;
        if (!path.isEmpty())
            db.DatabaseName = path;
        if (!password.isEmpty())
            db.Password = password;
        try {
            db.Connect();
            QFAIL("connected");
        } catch (const EIB_ISCError &e) {
            QCOMPARE(e.ERRCODE, code);
            QVERIFY2(!e.Message.isEmpty(), "the client's message is kept");
            QVERIFY(!e.Message.contains(m_env.Password) || m_env.Password.size() < 4);
            if (!path.isEmpty())
                QVERIFY2(e.Message.contains(path), qPrintable(e.Message));
        }
        QVERIFY(!db.Connected());
    }

    // A password with letters beyond ASCII logs in: it reaches the client in
    // the locale's encoding, as the client reads it, where Latin-1 failed and
    // a "€" became "?". A user of its own, dropped again, leaves SYSDBA alone.
    void nonAsciiPasswordLogsIn()
    {
        const QString user =
            QStringLiteral("CASVENTO_PW_%1_%2").arg(QCoreApplication::applicationPid()).arg(std::time(nullptr));
        const QString password = QStringLiteral("Caffè€%1").arg(std::time(nullptr) % 997);
        QString errors;
        QVERIFY2(m_env.Isql(QStringLiteral("CREATE USER %1 PASSWORD '%2';").arg(user, password), &errors),
                 qPrintable(errors));
        const auto drop = qScopeGuard([&] { m_env.Isql(QStringLiteral("DROP USER %1;").arg(user)); });
        TIBODatabase db;
        m_env.Configure(db);
        db.Username = user;
        db.Password = password;
        try {
            db.Connect();
        } catch (const Exception &e) {
            QFAIL(qPrintable(e.Message));
        }
        TIBOQuery q;
        q.Database = &db;
        q.SQL.SetText(QStringLiteral("SELECT CURRENT_USER AS U FROM RDB$DATABASE"));
        q.Open();
        QCOMPARE(FieldText(q, "U"), user);
        q.Close();
        db.Disconnect();
    }

    // Under a 7-bit locale (C, POSIX, no locale at all) every other
    // character would reach the client as '?': the program switches such a
    // locale's character set to UTF-8 before its first attach.
    void sevenBitLocaleBecomesUtf8()
    {
        const QByteArray saved = std::setlocale(LC_CTYPE, nullptr);
        const auto restore = qScopeGuard([&] { std::setlocale(LC_CTYPE, saved.constData()); });
        QVERIFY(std::setlocale(LC_CTYPE, "C"));
        const QString text = QStringLiteral("negozio_è€");
        QCOMPARE(ToClientText(text), QByteArray("negozio_??"));
        UseEightBitLocale();
        QCOMPARE(ToClientText(text), text.toUtf8());
        QCOMPARE(FromClientText(text.toUtf8().constData()), text);
    }

    // No server named: the server on this computer, over TCP/IP. A bare path
    // had the client open the file itself, and the server could not open its
    // own database while the counter held it.
    void emptyServerIsTheLocalServerOverTcp()
    {
        TIBODatabase db;
        m_env.Configure(db);
        db.Server.clear();
        QCOMPARE(db.ConnectionString(), QStringLiteral("localhost:") + m_env.Path);
        db.Connect();
        TIBOQuery q;
        q.Database = &db;
        q.SQL.SetText(QStringLiteral(
            "SELECT MON$REMOTE_PROTOCOL AS P FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
        q.Open();
        QVERIFY2(FieldText(q, "P").startsWith(QLatin1String("TCP")), qPrintable(FieldText(q, "P")));
        q.Close();
        TIBODatabase other; // through the server, as the shop's own programs
        m_env.Configure(other);
        QVERIFY_THROWS_NO_EXCEPTION(other.Connect());
        other.Disconnect();
        db.Disconnect();
    }

    // Whatever the server's text, the database is reached through the server
    // over TCP/IP. A text the client cannot read as a host ("::1", blanks)
    // once had its embedded engine open "<text>:<path>" as a file relative to
    // the working folder: here such a file exists, a copy of the database, so
    // an attach that opened it would succeed without the server.
    void serverTextsGoThroughTheServer_data()
    {
        QTest::addColumn<QString>("server");
        // "connects", "unreachable", "either", or "unavailable" (no server
        // of that name takes it)
        QTest::addColumn<QString>("outcome");
        QTest::newRow("empty") << "" << "connects";
        QTest::newRow("localhost") << "localhost" << "connects";
        QTest::newRow("leading blank") << " localhost" << "connects";
        QTest::newRow("host:port") << "127.0.0.1:3050" << "connects";
        QTest::newRow("host/port") << "127.0.0.1/3050" << "connects";
        QTest::newRow("host:port, nobody there") << "127.0.0.1:1" << "unreachable";
        // The server listens on 127.0.0.1 only here; one that listens on ::1
        // is reached there.
        QTest::newRow("IPv6 loopback") << "::1" << "either";
        QTest::newRow("IPv6 in brackets") << "[::1]" << "either";
        QTest::newRow("IPv6 in brackets, port") << "[::1]:3050" << "either";
        QTest::newRow("blanks") << "   " << "unreachable";
        QTest::newRow("one blank") << " " << "unreachable";
        // A text that passes as it is yet names no host the client reads.
        QTest::newRow("bracket never closed") << "[x" << "unavailable";
    }
    void serverTextsGoThroughTheServer()
    {
        QFETCH(QString, server);
        QFETCH(QString, outcome);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // Where the embedded engine would look: the text without its leading
        // blanks, a colon, then the path, under the working folder.
        const QString local = work.path() + QLatin1Char('/') + server.trimmed() + QLatin1Char(':') + m_env.Path;
        QVERIFY(QDir().mkpath(QFileInfo(local).absolutePath()));
        QVERIFY(QFile::copy(m_env.Path, local));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });

        TIBODatabase db;
        m_env.Configure(db);
        db.Server = server;
        db.ConnectTimeout = 10;
        try {
            db.Connect();
        } catch (const EIB_ISCError &e) {
            QVERIFY2(outcome != QLatin1String("connects"), qPrintable(e.Message));
            QVERIFY2(e.ERRCODE == (outcome == QLatin1String("unavailable") ? 335544375 : 335544721),
                     qPrintable(QString::number(e.ERRCODE) + QLatin1Char(' ') + e.Message));
            return;
        }
        QVERIFY2(outcome == QLatin1String("connects") || outcome == QLatin1String("either"), "connected");
        TIBOQuery q;
        q.Database = &db;
        q.SQL.SetText(QStringLiteral("SELECT MON$REMOTE_PROTOCOL AS P, MON$REMOTE_PID AS PID FROM MON$ATTACHMENTS\r"
                                     " WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
        q.Open();
        QVERIFY2(FieldText(q, "P").startsWith(QLatin1String("TCP")), qPrintable(FieldText(q, "P")));
        QCOMPARE(q.FieldByName(QStringLiteral("PID"))->AsInteger(), QCoreApplication::applicationPid());
        q.Close();
        db.Disconnect();
    }

    // Whatever stalls the attach, it gives up once the connection's limit is
    // up: the client's own time-out covers only a server that never answers;
    // a host that drops the request held it 134 s, a server that falls silent
    // after its first reply for good.
    void attachGivesUpInBoundedTime_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::newRow("host that is down") << "deaf";
        QTest::newRow("server that never answers") << "silent";
        QTest::newRow("silent after its first reply") << "relay";
    }
    void attachGivesUpInBoundedTime()
    {
        QFETCH(QString, stall);
        SilentServer deaf(SilentServer::DropsRequests);
        SilentServer silent(SilentServer::TakesConnections);
        TcpRelay relay(3050, 1);
        const quint16 port = stall == QLatin1String("deaf")     ? deaf.Port()
                             : stall == QLatin1String("silent") ? silent.Port()
                                                                : relay.Port();
        QVERIFY(port != 0);
        const Deadline giveUp(std::chrono::seconds(12), [&] {
            deaf.Close();
            silent.Close();
            relay.Cut();
        });
        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(port);
        db.ConnectTimeout = 2;
        QElapsedTimer clock;
        clock.start();
        try {
            db.Connect();
            QFAIL("connected");
        } catch (const EIB_ISCError &e) {
            QVERIFY2(e.ERRCODE != 0 && !e.Message.isEmpty(), qPrintable(e.Message));
        }
        // The client's own time-out a second before the limit where it
        // applies, the limit itself where it does not.
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 2300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!db.Connected());
    }

    void attachDoneTooLate_data()
    {
        QTest::addColumn<int>("releaseMs"); // when the held server answers again
        QTest::newRow("well before the limit") << 1000;
        QTest::newRow("just before the limit") << 1950;
        QTest::newRow("as the limit is up") << 2000;
        QTest::newRow("after the limit") << 2400;
    }
    // Whether the attach ended in time is decided once: a connection that is
    // reported works, and one that the server grants too late is detached
    // again, never reported as connected nor left open on the server.
    void attachDoneTooLate()
    {
        QFETCH(int, releaseMs);
        connect();
        const int before = attachmentsOfThisProcess();
        TcpRelay relay(3050, 1); // the server's first reply passes, then its answers wait
        QVERIFY(relay.Port() != 0);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(releaseMs));
            relay.Resume();
        });
        const auto join = qScopeGuard([&] {
            if (release.joinable())
                release.join();
        });
        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(relay.Port());
        db.ConnectTimeout = 2;
        db.DisconnectTimeout = 2;
        bool connected = false;
        try {
            db.Connect();
            connected = true;
        } catch (const EIB_ISCError &e) {
            QVERIFY2(e.ERRCODE != 0, qPrintable(e.Message));
        }
        QCOMPARE(db.Connected(), connected);
        if (releaseMs < 1500)
            QVERIFY(connected);
        if (connected) {
            TIBOQuery q;
            q.Database = &db;
            q.SQL.SetText(QStringLiteral("SELECT 1 AS ONE FROM RDB$DATABASE"));
            QVERIFY_THROWS_NO_EXCEPTION(q.Open());
            QCOMPARE(q.RecordCount(), 1);
            q.Close();
            db.Disconnect();
        }
        // An attach left behind ends only once the server answers: counted
        // before that, one it left open would not be there yet.
        release.join();
        QTRY_COMPARE_WITH_TIMEOUT(Fb::LeftCallsRunning(), 0, 10000);
        QCOMPARE(attachmentsOfThisProcess(), before);
    }

    // A server that falls silent mid-session would hold the close for ever:
    // once the limit is up the connection is broken off (the client's forced
    // cancel) and dropped, without an error to report.
    void disconnectGivesUpInBoundedTime()
    {
        TcpRelay relay(3050);
        QVERIFY(relay.Port() != 0);
        const Deadline giveUp(std::chrono::seconds(12), [&] { relay.Cut(); });
        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(relay.Port());
        db.DisconnectTimeout = 1;
        db.Connect();
        relay.Stall();
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_NO_EXCEPTION(db.Disconnect());
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!db.Connected());
    }

    void statementErrorsRaiseIboErrors()
    {
        connect();
        TIBOQuery q;
        q.setObjectName(QStringLiteral("QQ"));
        q.Database = &m_db;
        q.SQL.SetText(QStringLiteral("SELECT Manca FROM Clienti WHERE ID=42"));
        try {
            q.Open();
            QFAIL("opened");
        } catch (const EIBO_ISCError &e) {
            QCOMPARE(e.ERRCODE, 335544569);
            QVERIFY2(e.Message.contains(QLatin1String("MANCA")), qPrintable(e.Message));
            QVERIFY2(!e.Message.contains(QLatin1Char('\n')), "lines break with CR alone");
        }
        QVERIFY(!q.Active());
        QCOMPARE(q.FieldCount(), 0);
        // The connection is still usable.
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti WHERE ID=42"));
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
    }

    void errorsWhileFetchingRaiseIboErrors_data()
    {
        QTest::addColumn<int>("failingRow");
        QTest::newRow("among the first rows") << 3;
        QTest::newRow("after thousands of rows") << 6999;
    }
    void errorsWhileFetchingRaiseIboErrors()
    {
        QFETCH(int, failingRow);
        connect();
        TIBOQuery q;
        q.Database = &m_db;
        int calls = 0;
        q.OnCalcFields = [&calls](TDataSet &) { ++calls; };
        // A division by zero on one row: the statement fails while its rows come.
        q.SQL.SetText(QStringLiteral("SELECT 100 / (R - %1) AS X FROM (SELECT ROW_NUMBER() OVER (ORDER BY IdRiga) AS R "
                                     "FROM OrdCli WHERE IdCliente=7)").arg(failingRow));
        try {
            q.Open();
            QFAIL("opened");
        } catch (const EIBO_ISCError &e) {
            QCOMPARE(e.ERRCODE, 335544321); // isc_arith_except
        }
        QCOMPARE(calls, failingRow - 1); // the rows before it came, and are dropped
        QVERIFY(!q.Active());
        QCOMPARE(q.RecordCount(), 0);
        QCOMPARE(q.FieldCount(), 0);
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti WHERE ID=42"));
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
    }

    void queryWithoutConnectionRaisesDatabaseError()
    {
        TIBODatabase db;
        TIBOQuery q;
        q.Database = &db;
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Open());
        QVERIFY(!q.Active());
    }

    void fieldsFromTheResultWithoutPersistentFields()
    {
        TIBOQuery q;
        openOn(q, QStringLiteral("SELECT ID, Nome, CAST(1.25 AS NUMERIC(9,2)) AS N FROM Clienti WHERE ID=-5"));
        QVERIFY(q.Active());
        QCOMPARE(q.FieldCount(), 3);
        QCOMPARE(q.Fields(0)->FieldName(), QStringLiteral("ID"));
        QCOMPARE(q.Fields(0)->DataType(), TFieldType::ftInteger);
        QCOMPARE(q.Fields(1)->DataType(), TFieldType::ftString);
        QCOMPARE(q.Fields(1)->Size(), 60);
        QCOMPARE(q.Fields(2)->DataType(), TFieldType::ftFloat);
        QCOMPARE(q.FieldByName(QStringLiteral("ID"))->AsInteger(), -5);
        QCOMPARE(q.FieldByName(QStringLiteral("N"))->AsFloat(), 1.25);
        q.Close();
        QCOMPARE(q.FieldCount(), 0);

        // No row: the count is 0 with or without an exact count.
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti WHERE ID=99"));
        q.RecordCountAccurate = false;
        q.Open();
        QCOMPARE(q.RecordCount(), 0);
        QVERIFY(q.IsEmpty());
        q.Close();
        q.RecordCountAccurate = true;
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti ORDER BY ID"));
        q.Open();
        QCOMPARE(q.RecordCount(), 5);
    }

    void persistentFieldsAreTypedWithNulls()
    {
        connect();
        TIBOQuery q;
        q.Database = &m_db;
        AddOrderFields(q);
        q.SQL.SetText(kOpenOrders.arg(42));
        q.Open();
        QCOMPARE(q.RecordCount(), 7);
        QCOMPARE(q.FieldCount(), 15);

        // Row 1: every column set.
        q.First();
        QCOMPARE(FieldText(q, "CLIENTE_CITTA"), QStringLiteral("Rossi Mario - Bologna"));
        QCOMPARE(q.FieldByName(QStringLiteral("DATAORDINE"))->Value().toDateTime(),
                 QDateTime(QDate(2026, 11, 3), QTime(9, 15, 30)));
        QCOMPARE(FieldText(q, "USATO"), QStringLiteral("F"));
        QCOMPARE(FieldText(q, "ISBN"), QStringLiteral("9788845292613"));
        QCOMPARE(q.FieldByName(QStringLiteral("QUANTITA"))->Value().toLongLong(), 2);
        QCOMPARE(q.FieldByName(QStringLiteral("PREZZO"))->Value().toDouble(), 14.9);
        QCOMPARE(q.FieldByName(QStringLiteral("DATADISPONIBILE"))->Value().toDate(), QDate(2026, 12, 1));
        QCOMPARE(q.FieldByName(QStringLiteral("DATADISPONIBILE"))->Value().typeId(), QMetaType::QDate);
        QCOMPARE(q.FieldByName(QStringLiteral("QUANTITADISPONIBILE"))->AsInteger(), 2);
        QCOMPARE(FieldText(q, "ACCANTONATO"), QStringLiteral("T"));

        // Row 3: nulls stay null, not zero.
        q.MoveTo(2);
        for (const char *name : {"PREZZO", "DATADISPONIBILE", "QUANTITADISPONIBILE", "QDISPONIBILEUSATO", "ACCANTONATO"})
            QVERIFY2(q.FieldByName(QLatin1String(name))->IsNull(), name);
        QVERIFY(!q.FieldByName(QStringLiteral("QUANTITA"))->IsNull());

        // Negative counts come through with their sign.
        q.MoveTo(3);
        QCOMPARE(q.FieldByName(QStringLiteral("QDISPONIBILEUSATO"))->AsInteger(), -1);
        q.MoveTo(4);
        QCOMPARE(FieldText(q, "ACCANTONATO"), QStringLiteral("t"));
    }

    void accentedTextsRoundTrip()
    {
        TIBOQuery q;
        openOn(q, kOpenOrders.arg(42));
        QStringList titles;
        for (q.First(); !q.Eof(); q.Next())
            titles << FieldText(q, "TITOLO");
        QCOMPARE(titles, QStringList({QStringLiteral("Il nome della rosa"), QStringLiteral("Perché no?"),
                                      QStringLiteral("Libertà e società"), QStringLiteral("L'età dell'oro"),
                                      QStringLiteral("Così è (se vi pare)"), QStringLiteral("Le città invisibili"),
                                      QStringLiteral("Però, che caldo!")}));

        // Accented text in the statement reaches the server as Latin-1.
        q.Close();
        q.SQL.SetText(QStringLiteral("SELECT Titolo, 'àèéìòù ÀÈ' AS T FROM OrdCli WHERE Titolo='Così è (se vi pare)'"));
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(FieldText(q, "T"), QStringLiteral("àèéìòù ÀÈ"));
        q.Close();
        q.SQL.SetText(QStringLiteral("SELECT Cliente_Citta FROM OrdCli WHERE IdCliente=-5"));
        q.Open();
        QCOMPARE(FieldText(q, "CLIENTE_CITTA"), QStringLiteral("Conti Piero - Forlì"));
    }

    // Windows programs write their texts through the ISO8859_1 connection in
    // their code page, and NONE columns come raw: both read as Windows shows
    // them, on every road a text takes (a long value, a one-letter cell, the
    // repeat of the row before, a memo), whatever the collation (the client's
    // number for a collated column carries it in its high byte, whether it is
    // the column's own or its domain's). OCTETS keeps a character per byte.
    void windowsTextsReadAsWindowsShowsThem_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("rows"); // Testi, rows 1 to 5
        const QStringList texts = {QStringLiteral("L’amica geniale … “prima”"),
                                   QStringLiteral("Nicolò D’Annunzio – Udine"),
                                   QStringLiteral("Nicolò D’Annunzio – Udine"),
                                   QStringLiteral("\u007F€\u0081\u008D\u008F\u0090\u009DŸ\u00A0ÿ"),
                                   QStringLiteral("Così è")};
        const QStringList letters = {QStringLiteral("’"), QStringLiteral("€"), QStringLiteral("’"),
                                     QStringLiteral("\u009D"), QStringLiteral("T")};
        QTest::newRow("ISO8859_1") << "Latino" << texts;
        QTest::newRow("NONE") << "Nessuno" << texts;
        QTest::newRow("ISO8859_1, IT_IT") << "Italiano" << texts;
        QTest::newRow("domain, DE_DE") << "Tedesco" << texts;
        QTest::newRow("domain, column's PT_PT") << "Portoghese" << texts;
        QTest::newRow("one letter") << "Lettera" << letters;
        QTest::newRow("one letter, IT_IT") << "LetteraItaliana" << letters;
        QTest::newRow("OCTETS") << "Ottetto"
                                << QStringList({QStringLiteral("\u0092"), QStringLiteral("é"), QStringLiteral("\u0092"),
                                                QStringLiteral("\u009D"), QStringLiteral("T")});
        QTest::newRow("memo, NONE") << "Nota"
                                    << QStringList({QStringLiteral("Prezzo € 18,00 – “usato”"), QString(), QString(),
                                                    QStringLiteral("\u0081\u0090"), QString()});
        QTest::newRow("memo, ISO8859_1") << "NotaLatina"
                                         << QStringList({QStringLiteral("Švejk — ™"), QString(), QString(), QString(),
                                                         QString()});
        QTest::newRow("memo, IT_IT") << "NotaItaliana" << texts;
    }
    void windowsTextsReadAsWindowsShowsThem()
    {
        QFETCH(QString, column);
        QFETCH(QStringList, rows);
        TIBOQuery q;
        openOn(q, QStringLiteral("SELECT %1 FROM Testi ORDER BY Riga").arg(column));
        QStringList got;
        for (q.First(); !q.Eof(); q.Next())
            got << q.Fields(0)->AsString();
        QCOMPARE(got, rows);
    }

    void timestampsAreLocalAcrossDaylightSaving()
    {
        // Local times compare by instant, so the zone stays until the end.
        const QByteArray oldTz = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            oldTz.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldTz);
            tzset();
        });
        qputenv("TZ", "Europe/Rome");
        tzset();
        TIBOQuery q;
        openOn(q, QStringLiteral(
            "SELECT CAST(S AS TIMESTAMP) AS T FROM (SELECT '2026-03-29 01:30:00' AS S FROM RDB$DATABASE"
            " UNION ALL SELECT '2026-03-29 12:00:00' FROM RDB$DATABASE UNION ALL SELECT '2026-07-01 10:00:00' FROM RDB$DATABASE"
            " UNION ALL SELECT '2026-10-25 12:00:00' FROM RDB$DATABASE UNION ALL SELECT '2026-12-14 23:59:59' FROM RDB$DATABASE)"));
        const QList<QDateTime> expected = {
            QDateTime(QDate(2026, 3, 29), QTime(1, 30)), QDateTime(QDate(2026, 3, 29), QTime(12, 0)),
            QDateTime(QDate(2026, 7, 1), QTime(10, 0)), QDateTime(QDate(2026, 10, 25), QTime(12, 0)),
            QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59))};
        QList<QDateTime> got;
        for (q.First(); !q.Eof(); q.Next())
            got << q.Fields(0)->Value().toDateTime();
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i], expected[i]);
            QCOMPARE(got[i].date(), expected[i].date());
            QCOMPARE(got[i].time(), expected[i].time());
        }
    }

    void calculatedFieldsRunOncePerRow()
    {
        connect();
        TIBOQuery q;
        q.Database = &m_db;
        AddOrderFields(q);
        int calls = 0;
        q.OnCalcFields = [&calls](TDataSet &ds) {
            ++calls;
            const qint64 n = ds.FieldByName(QStringLiteral("QUANTITADISPONIBILE"))->AsInteger();
            ds.FieldByName(QStringLiteral("QDispNuoviStr"))->SetAsString(n > 0 ? QString::number(n) : QString());
        };
        q.SQL.SetText(kOpenOrders.arg(42));
        q.Open();
        QCOMPARE(calls, 7);
        QStringList nuovi;
        for (q.First(); !q.Eof(); q.Next())
            nuovi << FieldText(q, "QDispNuoviStr");
        QCOMPARE(calls, 7); // moving through the rows computes nothing again
        QCOMPARE(nuovi, QStringList({"2", "", "", "", "5", "4", ""}));
    }

    void missingPersistentFieldRaisesDataSetError()
    {
        connect();
        TIBOQuery q;
        q.setObjectName(QStringLiteral("Query"));
        q.Database = &m_db;
        AddOrderFields(q);
        q.SQL.SetText(QStringLiteral("SELECT Cliente_Citta FROM OrdCli WHERE IdCliente=42"));
        try {
            q.Open();
            QFAIL("opened");
        } catch (const EIBO_ISCError &) {
            QFAIL("not a Firebird error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message, QStringLiteral("Query: Field 'DATAORDINE' not found"));
        }
        QVERIFY(!q.Active());
        QCOMPARE(q.FieldCount(), 15); // persistent fields stay
    }

    void customersWithoutOpenLines_data()
    {
        QTest::addColumn<int>("customer");
        QTest::addColumn<int>("rows");
        QTest::newRow("all delivered") << 43 << 0;
        QTest::newRow("no lines") << 44 << 0;
        QTest::newRow("negative code") << -5 << 1;
        QTest::newRow("ten thousand") << 7 << 10000;
    }
    void customersWithoutOpenLines()
    {
        QFETCH(int, customer);
        QFETCH(int, rows);
        connect();
        TIBOQuery q;
        q.Database = &m_db;
        AddOrderFields(q);
        q.SQL.SetText(kOpenOrders.arg(customer));
        q.Open();
        QCOMPARE(q.RecordCount(), rows);
    }

    void serverGoneMidSessionRaisesNetworkError()
    {
        TcpRelay relay(3050);
        QVERIFY(relay.Port() != 0);
        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(relay.Port());
        db.Connect();
        TIBOQuery q;
        QCOMPARE(ReadCustomers(q, db), 5);

        relay.Cut();
        try {
            q.Open();
            QFAIL("opened with the server gone");
        } catch (const EIBO_ISCError &e) {
            // Reading (335544726) or writing (335544727) failed, or no connection (335544721).
            QVERIFY2(e.ERRCODE == 335544721 || e.ERRCODE == 335544726 || e.ERRCODE == 335544727,
                     qPrintable(QString::number(e.ERRCODE) + QLatin1Char(' ') + e.Message));
        }
        // Closing a lost connection says nothing and waits for nothing.
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_NO_EXCEPTION(db.Disconnect());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!db.Connected());
    }

    // A connection the server has dropped is attached again by the next
    // query, once the server is back; while it is away that query fails
    // within the attach's limit and the next one tries again. The dropped
    // attachment is released: only the new one stays on the server.
    void lostConnectionAttachesAgain_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<int>("lostCode"); // what the first statement after the drop says
        QTest::newRow("database shut down, then online") << "shutdown" << 335544856; // isc_att_shutdown
        QTest::newRow("attachment deleted on the server") << "deleted" << 335544856;
        // Reading (335544726) or writing (335544727) failed, or no connection (335544721).
        QTest::newRow("network cut, then back") << "cut" << 0;
        QTest::newRow("network cut, back silent, then back") << "silent" << 0;
    }
    void lostConnectionAttachesAgain()
    {
        QFETCH(QString, drop);
        QFETCH(int, lostCode);
        const bool shutdown = drop == QLatin1String("shutdown");
        const bool viaRelay = drop == QLatin1String("cut") || drop == QLatin1String("silent");
        std::optional<OwnTestDatabase> own;
        if (shutdown) {
            own.emplace();
            QVERIFY2(!own->Path.isEmpty(), qPrintable(own->Error));
        }
        const QString path = own ? own->Path : m_env.Path;
        std::unique_ptr<TcpRelay> relay;
        quint16 port = 0;
        if (viaRelay) {
            relay = std::make_unique<TcpRelay>(3050);
            port = relay->Port();
            QVERIFY(port != 0);
        }
        const Deadline giveUp(std::chrono::seconds(60), [&] {
            if (relay)
                relay->Cut();
        });
        const int attachedBefore = shutdown ? 0 : attachmentsOfThisProcess();
        const int socketsBefore = Net::OpenTcpSockets();
        TIBODatabase db;
        m_env.Configure(db);
        db.DatabaseName = path;
        if (viaRelay)
            db.Server = QStringLiteral("127.0.0.1/%1").arg(port);
        db.ConnectTimeout = 2;
        db.Connect();
        TIBOQuery q;
        QCOMPARE(ReadCustomers(q, db), 5);

        QString errors;
        if (shutdown)
            QVERIFY2(m_env.Gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                                 QStringLiteral("0")},
                                path, &errors),
                     qPrintable(errors));
        else if (viaRelay)
            relay->Cut();
        else
            CutConnection(db);
        try {
            q.Open();
            QFAIL("opened on a dropped connection");
        } catch (const EIBO_ISCError &e) {
            if (lostCode)
                QCOMPARE(e.ERRCODE, lostCode);
            else
                QVERIFY2(e.ERRCODE == 335544721 || e.ERRCODE == 335544726 || e.ERRCODE == 335544727,
                         qPrintable(QString::number(e.ERRCODE) + QLatin1Char(' ') + e.Message));
        }
        QVERIFY(db.Lost());
        QVERIFY(db.Connected());

        // Still away: refused at once, or silent after its first reply until the limit.
        if (shutdown || viaRelay) {
            if (drop == QLatin1String("silent")) {
                relay = std::make_unique<TcpRelay>(3050, 1, port);
                QCOMPARE(relay->Port(), port);
            }
            for (int attempt = 0; attempt < 2; ++attempt) {
                QElapsedTimer clock;
                clock.start();
                try {
                    q.Open();
                    QFAIL("opened with the server away");
                } catch (const EIB_ISCError &e) {
                    QVERIFY2(e.ERRCODE == (shutdown ? 335544528 : 335544721), // isc_shutdown, isc_network_error
                             qPrintable(QString::number(e.ERRCODE) + QLatin1Char(' ') + e.Message));
                }
                QVERIFY2(clock.elapsed() < 2600, qPrintable(QString::number(clock.elapsed())));
                if (drop == QLatin1String("silent"))
                    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
                QVERIFY(db.Lost());
                QVERIFY(!q.Active());
            }
            if (shutdown)
                QVERIFY2(m_env.Gfix({QStringLiteral("-online")}, path, &errors), qPrintable(errors));
            relay.reset();
            if (viaRelay) {
                relay = std::make_unique<TcpRelay>(3050, -1, port);
                QCOMPARE(relay->Port(), port);
            }
        }

        QVERIFY_THROWS_NO_EXCEPTION(q.Open());
        QCOMPARE(q.RecordCount(), 5);
        QVERIFY(!db.Lost());
        q.Close();
        // Of this process's attachments on the database only the new one is added.
        QTRY_COMPARE_WITH_TIMEOUT(shutdown ? attachmentsOfThisProcessOn(db) : attachmentsOfThisProcess(),
                                  attachedBefore + 1, 5000);
        // The server has dropped the old attachment whatever this process
        // does: what shows that it was let go here is its socket. One
        // connection is open now (through the relay: the relay's two more).
        QTRY_COMPARE_WITH_TIMEOUT(Net::OpenTcpSockets(), socketsBefore + (viaRelay ? 3 : 1), 5000);
        QVERIFY_THROWS_NO_EXCEPTION(db.Disconnect());
        QVERIFY(!db.Connected());
    }

    // Whether an error means the connection is gone is read from the whole
    // status vector: a code that says so may follow others, behind texts
    // and numbers of their own.
    void connectionLostReadsTheWholeStatus_data()
    {
        QTest::addColumn<QVector<qintptr>>("vector");
        QTest::addColumn<bool>("lost");
        const qintptr end = isc_arg_end, gds = isc_arg_gds, str = isc_arg_string, num = isc_arg_number;
        static const char text[] = "dettaglio";
        const auto s = qintptr(text);
        QTest::newRow("first") << QVector<qintptr>{gds, isc_net_read_err, end} << true;
        QTest::newRow("after another code") << QVector<qintptr>{gds, isc_random, str, s, gds, isc_conn_lost, end}
                                            << true;
        QTest::newRow("after a counted text")
            << QVector<qintptr>{gds, isc_random, isc_arg_cstring, 9, s, gds, isc_net_write_err, end} << true;
        QTest::newRow("after a number") << QVector<qintptr>{gds, isc_random, num, 7, gds, isc_att_shutdown, end}
                                        << true;
        QTest::newRow("third code") << QVector<qintptr>{gds, isc_random, gds, isc_random, gds, isc_shutdown, end}
                                    << true;
        QTest::newRow("none of them") << QVector<qintptr>{gds, isc_random, str, s, gds, isc_deadlock, end} << false;
        // A lost-connection number as an argument is not the error.
        QTest::newRow("as a number argument") << QVector<qintptr>{gds, isc_random, num, isc_net_read_err, end}
                                              << false;
        QTest::newRow("empty") << QVector<qintptr>{end} << false;
    }
    void connectionLostReadsTheWholeStatus()
    {
        QFETCH(QVector<qintptr>, vector);
        QFETCH(bool, lost);
        Firebird::IStatus *status = Fb::Master()->getStatus();
        const auto dispose = qScopeGuard([&] { status->dispose(); });
        status->setErrors(reinterpret_cast<const intptr_t *>(vector.constData()));
        QCOMPARE(Fb::ConnectionLost(status), lost);
    }

    // A network that falls silent (packets dropped, no reset: a pulled
    // cable, a firewall that forgot the connection) ends the connection
    // once nothing has been acknowledged for the connection's limit, whether
    // a statement waits, the connection idles or a long fetch is under way;
    // the system alone would wait a quarter of an hour. The next statement
    // attaches again once the network is back, and the dead attachment's
    // socket is closed. A network back within the limit loses nothing.
    void silentNetworkEndsTheConnectionInBoundedTime_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("limit"); // seconds
        QTest::newRow("during a statement") << "statement" << 3;
        QTest::newRow("while idle") << "idle" << 3;
        QTest::newRow("during a large fetch") << "fetch" << 3;
        QTest::newRow("back within the limit") << "back" << 8;
    }
    void silentNetworkEndsTheConnectionInBoundedTime()
    {
        QFETCH(QString, when);
        QFETCH(int, limit);
        const bool fetch = when == QLatin1String("fetch");
        m_db.Disconnect(); // out of reach of the deadline's break-off
        // For the fetch the relay holds the server's answers once the fetch
        // is under way, so that the drop comes in its middle.
        auto relay = std::make_unique<TcpRelay>(3050, fetch ? 12 : -1);
        const quint16 port = relay->Port();
        QVERIFY(port != 0);
        std::unique_ptr<PacketDrop> drop;
        std::mutex dropMutex;
        const auto dropNow = [&] {
            std::lock_guard lock(dropMutex);
            drop = std::make_unique<PacketDrop>(port);
            return drop->Error();
        };
        // A fault must fail the test, not hang it for a quarter of an hour
        // (or for good, for a fetch that waits on a reply that was dropped).
        const Deadline giveUp(std::chrono::seconds(60), [&] {
            {
                std::lock_guard lock(dropMutex);
                if (drop)
                    drop->Lift();
            }
            BreakOffConnections();
        });

        const int socketsBefore = Net::OpenTcpSockets();
        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(port);
        db.ConnectTimeout = limit;
        db.Connect();
        TIBOQuery q;
        q.Database = &db;
        std::thread helper;
        const auto join = qScopeGuard([&] {
            if (helper.joinable())
                helper.join();
        });
        if (fetch) {
            q.SQL.SetText(kOpenOrders.arg(7)); // ten thousand lines
            std::atomic<bool> openEnded{false};
            QString dropError;
            helper = std::thread([&] {
                while (relay->HeldConnections() == 0 && !openEnded)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                dropError = dropNow();
                relay->Resume();
            });
            QElapsedTimer clock;
            clock.start();
            try {
                q.Open();
                QFAIL("fetched everything through a silent network");
            } catch (const EIBO_ISCError &e) {
                QVERIFY2(e.ERRCODE == 335544721 || e.ERRCODE == 335544726 || e.ERRCODE == 335544727,
                         qPrintable(QString::number(e.ERRCODE) + QLatin1Char(' ') + e.Message));
            }
            openEnded = true;
            helper.join();
            QVERIFY2(dropError.isEmpty(), qPrintable(dropError));
            qInfo("fetch: error after %lld ms", clock.elapsed());
            QVERIFY2(clock.elapsed() < (limit + 5) * 1000, qPrintable(QString::number(clock.elapsed())));
        } else {
            QCOMPARE(ReadCustomers(q, db), 5);
            const QString dropError = dropNow();
            QVERIFY2(dropError.isEmpty(), qPrintable(dropError));
            if (when == QLatin1String("idle")) // found meanwhile: the statement fails at once
                std::this_thread::sleep_for(std::chrono::seconds(2 * limit + 1));
            if (when == QLatin1String("back"))
                helper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    std::lock_guard lock(dropMutex);
                    drop->Lift();
                });
            QElapsedTimer clock;
            clock.start();
            try {
                q.Open();
                QCOMPARE(when, QStringLiteral("back"));
                QCOMPARE(q.RecordCount(), 5);
                q.Close();
            } catch (const EIBO_ISCError &e) {
                QVERIFY2(when != QLatin1String("back"), qPrintable(e.Message));
                QVERIFY2(e.ERRCODE == 335544721 || e.ERRCODE == 335544726 || e.ERRCODE == 335544727,
                         qPrintable(QString::number(e.ERRCODE) + QLatin1Char(' ') + e.Message));
            }
            qInfo("%s: statement ended after %lld ms", qPrintable(when), clock.elapsed());
            if (when == QLatin1String("idle"))
                QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
            else if (when == QLatin1String("statement"))
                QVERIFY2(clock.elapsed() >= limit * 1000 - 500 && clock.elapsed() < (limit + 3) * 1000,
                         qPrintable(QString::number(clock.elapsed())));
            else
                QVERIFY2(clock.elapsed() < limit * 1000, qPrintable(QString::number(clock.elapsed())));
        }
        if (when == QLatin1String("back")) {
            QVERIFY(!db.Lost());
            return;
        }
        QVERIFY(db.Lost());

        // The network back (a relay of the same shape where the old one was):
        // the next statement attaches again, and of this process's sockets
        // only the new connection's are open.
        {
            std::lock_guard lock(dropMutex);
            drop->Lift();
        }
        relay->Cut();
        relay = std::make_unique<TcpRelay>(3050, -1, port);
        QCOMPARE(relay->Port(), port);
        QVERIFY_THROWS_NO_EXCEPTION(ReadCustomers(q, db));
        QVERIFY(!db.Lost());
        // The connection through the relay: its client's socket and the
        // relay's two. The dead attachment's would be one more.
        QTRY_COMPARE_WITH_TIMEOUT(Net::OpenTcpSockets(), socketsBefore + 3, 5000);
        db.Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(Net::OpenTcpSockets(), socketsBefore, 5000);
    }

    // A server that is slow but reachable gets all the time its statement
    // needs, however far beyond the silence limit: its system acknowledges
    // what it is sent, the keep-alive probes included. Here the statement
    // waits for a record that another transaction holds.
    void slowStatementOfAReachableServerIsWaitedFor()
    {
        constexpr int kLimit = 2;
        TcpRelay relay(3050);
        QVERIFY(relay.Port() != 0);
        TIBODatabase holder;
        m_env.Configure(holder);
        holder.Connect();
        Fb::Status st;
        const QByteArray tpb = holder.TransactionParameters();
        Fb::Ref<Firebird::ITransaction> held(holder.Attachment()->startTransaction(
            &st, unsigned(tpb.size()), reinterpret_cast<const unsigned char *>(tpb.constData())));
        holder.Attachment()->execute(&st, held.get(), 0, "UPDATE Clienti SET ID = ID WHERE ID = 42", 3, nullptr,
                                     nullptr, nullptr, nullptr);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::seconds(4 * kLimit));
            Fb::Status rst;
            held->rollback(&rst);
            held.take();
        });
        const auto join = qScopeGuard([&] { release.join(); });

        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(relay.Port());
        db.ConnectTimeout = kLimit;
        db.Connect();
        TIBOQuery q;
        q.Database = &db;
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti WHERE ID = 42 WITH LOCK"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_NO_EXCEPTION(q.Open());
        qInfo("slow statement: done after %lld ms", clock.elapsed());
        QVERIFY2(clock.elapsed() >= 4 * kLimit * 1000 - 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(q.RecordCount(), 1);
        QVERIFY(!db.Lost());
        q.Close();
        db.Disconnect();
    }

    // The break-off that a signal asks for reaches a connection while it is
    // being closed too, when its server has fallen silent: the close at the
    // program's end, and the close of a lost connection on the way to a new
    // attach, end at once instead of at their limit.
    void breakOffReachesAClosingConnection_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("close") << "close";
        QTest::newRow("close of a lost connection") << "lost";
        QTest::newRow("new attach after a drop") << "reattach";
    }
    void breakOffReachesAClosingConnection()
    {
        QFETCH(QString, close);
        m_db.Disconnect(); // the break-off reaches every connection of the process
        TcpRelay relay(3050);
        QVERIFY(relay.Port() != 0);
        const Deadline giveUp(std::chrono::seconds(20), [&] { relay.Cut(); });
        TIBODatabase db;
        m_env.Configure(db);
        db.Server = QStringLiteral("127.0.0.1/%1").arg(relay.Port());
        db.ConnectTimeout = 5;
        db.DisconnectTimeout = 5;
        db.Connect();
        if (close != QLatin1String("close"))
            db.MarkLost(); // as a statement that met a shutdown would
        // The new attach meets the silent server too, and gives up at its limit.
        db.ConnectTimeout = 1;
        relay.Stall();
        std::thread signal([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            BreakOffConnections();
        });
        const auto join = qScopeGuard([&] { signal.join(); });
        QElapsedTimer clock;
        clock.start();
        if (close == QLatin1String("reattach")) {
            TIBOQuery q;
            q.Database = &db;
            q.SQL.SetText(QStringLiteral("SELECT 1 AS ONE FROM RDB$DATABASE"));
            QVERIFY_THROWS_EXCEPTION(EIB_ISCError, q.Open());
            QVERIFY(db.Lost());
        } else {
            QVERIFY_THROWS_NO_EXCEPTION(db.Disconnect());
            QVERIFY(!db.Connected());
        }
        QVERIFY2(clock.elapsed() < (close == QLatin1String("reattach") ? 2500 : 1500),
                 qPrintable(QString::number(clock.elapsed())));
    }

    void lostConnectionRaisesWithStatusCode()
    {
        // A connection ended by the server, as when it stops mid-session.
        TIBODatabase victim;
        m_env.Configure(victim);
        victim.Connect();
        TIBOQuery who;
        who.Database = &victim;
        who.SQL.SetText(QStringLiteral("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE"));
        who.Open();
        const qint64 id = who.FieldByName(QStringLiteral("ID"))->AsInteger();

        connect();
        TIBOQuery kill;
        kill.Database = &m_db;
        kill.SQL.SetText(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=%1").arg(id));
        kill.Open();

        TIBOQuery q;
        q.Database = &victim;
        q.SQL.SetText(QStringLiteral("SELECT ID FROM Clienti"));
        try {
            q.Open();
            QFAIL("opened on a lost connection");
        } catch (const EIBO_ISCError &e) {
            QCOMPARE(e.ERRCODE, 335544856); // isc_att_shutdown
        }
        // Closing a lost connection says nothing: no box at the program's close.
        QVERIFY_THROWS_NO_EXCEPTION(victim.Disconnect());
        QVERIFY(!victim.Connected());
    }
};

CASVENTO_TEST_MAIN(TestPlatformIbo)
#include "tst_platform_ibo.moc"

/*
 * Drives the real order-status window against the test database: each test types customer codes
 * into its field and checks what the lookup shows, for how long, and what it leaves behind. Every
 * test builds a Counter, which writes the test settings, connects the window and records its
 * message boxes. QTimer::singleShot callbacks set up before Commit sample the window while the
 * lookup waits, because Commit only returns once that wait is over and the checks follow it.
 * GridRows flattens the grid into comparable strings. CloseCounter counts wait-window closings
 * through an application-wide event filter.
 */
#include <memory>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "frame/attendere.h"
#include "orders/fmain.h"
#include "platform/currencyedit.h"
#include "platform/dbcontrols.h"
#include "platform/ibo.h"
#include "platform/richedit.h"
#include "support/dbcut.h"
#include "support/deadline.h"
#include "support/italian.h"
#include "support/mainwindow.h"
#include "support/modal.h"
#include "support/nothrow.h"
#include "support/packetdrop.h"
#include "support/tcprelay.h"
#include "support/testdb.h"
#include "support/testmain.h"

namespace {

// Wait-window text for a code with no customer row, compared with FAttendere->Messaggio.
const QString unknownCode = QStringLiteral("Il codice inserito non è presente nel database");
// Wait-window text for a customer whose lines are all delivered.
const QString nothingOpen = QStringLiteral("Non risultano ordini non evasi");

// Types the code over what the field shows and commits it with Enter, as the
// counter clerk does.
void Commit(TFMain *w, const QString &code)
{
    // Selecting first makes the typed keys replace what the field shows: with "42" showing, typing
    // "41" gives "41", not "4241".
    w->EditIdCliente->selectAll();
    QTest::keyClicks(w->EditIdCliente, code);
    QTest::keyClick(w->EditIdCliente, Qt::Key_Return);
}

// Every cell of the grid as it shows it: texts, and for the check box
// column "[x]", "[ ]" or "" after the state.
QStringList GridRows(TFMain *w)
{
    QStringList rows;
    QAbstractItemModel *m = w->DBGrid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            // Only the check box column answers CheckStateRole with a valid value; every other
            // cell falls back to its display text.
            const QVariant check = i.data(Qt::CheckStateRole);
            if (check.isValid())
                cells << (check.value<Qt::CheckState>() == Qt::Checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"));
            else
                cells << i.data().toString();
        }
        // Cells are joined with '|', so empty cells stay visible as "||" in the expected rows.
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

bool FieldHasFocus(TFMain *w)
{
    return QApplication::focusWidget() == w->EditIdCliente;
}

// Counts the closings of wait windows.
class CloseCounter : public QObject
{
public:
    // Filtering on qApp sees the Close event of every object, including wait windows created
    // later.
    CloseCounter() { qApp->installEventFilter(this); }
    // Removing the filter here keeps later tests from being counted by a destroyed counter.
    ~CloseCounter() override { qApp->removeEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && qobject_cast<TFAttendere *>(watched))
            ++Count;
        // Returning false lets the close still reach the window.
        return false;
    }
};

int VisibleWaitWindows()
{
    int n = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        n += qobject_cast<TFAttendere *>(top) && top->isVisible();
    return n;
}

// The real window connected to the test database; its boxes are recorded.
// No window (and the reason in error) when it could not connect.
struct Counter
{
    // Members are built before this body runs, so boxes already records any box that ShowConnected
    // raises. A throw leaves w null and its text in error, which each test reports through
    // QVERIFY2.
    Counter()
    {
        f.WriteIni(f.TestIni());
        error = ThrownBy([this] { f.ShowConnected(); });
        if (error.isEmpty())
            w = f.Window();
    }
    MainWindowFixture f;
    TFMain *w = nullptr;
    QString error;
    ModalAnswerer boxes;
};

} // namespace

class TestLookup : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Every test needs the database named by the environment.
        CASVENTO_REQUIRE_TEST_DATABASE(TestDatabase::FromEnvironment());
    }

    void openLinesFillTheGridThenTheFieldClears()
    {
        // Dates and prices in the expected rows take the Italian formats.
        ItalianFormatSettings italian;
        Counter c;
        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        // The idle reset is set to 7 s so that it fires after the 5 s name display; see the 6650
        // ms check below.
        w->TimerCliente->setInterval(7000);

        // Each default is the opposite of the expected value, so a callback that never ran fails
        // the checks.
        struct
        {
            bool gridVisible = false, aligned = false, labelVisible = false, fieldEnabled = true, lockRunning = false;
            bool waitWindow = true;
            QString label, existence, orders;
            QStringList rows;
        } early;
        struct
        {
            bool fieldEnabled = false, focused = false, labelVisible = false;
            QString text;
        } unlocked;
        // At 1 s the name display is running: field locked, lock-out timer active.
        QTimer::singleShot(1000, [&] {
            early.gridVisible = w->DBGrid->isVisible();
            early.aligned = w->DBGrid->Align == alClient;
            early.labelVisible = w->LabelNome->isVisible();
            early.label = w->LabelNome->text();
            early.fieldEnabled = w->EditIdCliente->isEnabled();
            early.lockRunning = w->TimerID->isActive();
            early.waitWindow = FAttendere != nullptr;
            early.existence = w->QQ->SQL.Text();
            early.orders = w->Query->SQL.Text();
            early.rows = GridRows(w);
        });
        // At 3.6 s the 3 s lock-out is over, while the 5 s name display still runs.
        QTimer::singleShot(3600, [&] {
            unlocked.fieldEnabled = w->EditIdCliente->isEnabled();
            unlocked.focused = FieldHasFocus(w);
            unlocked.labelVisible = w->LabelNome->isVisible();
            unlocked.text = w->EditIdCliente->text();
        });
        QElapsedTimer clock;
        clock.start();
        Commit(w, QStringLiteral("00042"));
        // Measures the whole commit, name display included.
        const qint64 lookupTook = clock.elapsed();

        QVERIFY(early.gridVisible);
        QVERIFY(early.aligned);
        QVERIFY(early.labelVisible);
        QCOMPARE(early.label, QStringLiteral("Rossi Mario - Bologna"));
        QVERIFY(!early.fieldEnabled);
        QVERIFY(early.lockRunning);
        QVERIFY(!early.waitWindow);
        // SQL.Text returns the statement with a trailing CRLF.
        QCOMPARE(early.existence, QStringLiteral("SELECT ID FROM Clienti WHERE ID=42\r\n"));
        QVERIFY(early.orders.contains(QStringLiteral(" WHERE IdCliente=42 AND QuantitaConsegnata<Quantita")));
        // Database order; dates, prices and counts as the Italian settings show them.
        const QStringList expected{
            "03/11/2026 09:15:30|[ ]|9788845292613|Il nome della rosa|Bompiani|Narrativa|2|€ 14,90|2A||01/12/2026",
            "04/11/2026 10:00:00|[x]|9788807900000|Perché no?|Feltrinelli|Saggistica|1|€ 8,50||3|02/12/2026",
            "05/11/2026 11:30:00|[ ]|9788842000000|Libertà e società|Laterza|Filosofia|3||||",
            "06/11/2026 12:00:00|[ ]|9788806000000|L'età dell'oro|Einaudi|Storia|1|€ 22,00|||10/12/2026",
            "07/11/2026 08:05:00|[ ]|9788804000000|Così è (se vi pare)|Mondadori|Teatro|2|€ 9,90|5|1|11/12/2026",
            "08/11/2026 17:45:00|[x]|9788804111111|Le città invisibili|Mondadori|Narrativa|6|€ 12,50|4A|2A|12/12/2026",
            "09/11/2026 18:00:00|[ ]|9788817000000|Però, che caldo!|Rizzoli|Umorismo|1|€ 11,00|||13/12/2026",
        };
        QCOMPARE(early.rows, expected);

        // The lock-out ends while the name still shows.
        QVERIFY(unlocked.fieldEnabled);
        QVERIFY(unlocked.focused);
        QVERIFY(unlocked.labelVisible);
        QCOMPARE(unlocked.text, QStringLiteral("42"));

        // The name stays on screen at least 5 s before Commit returns.
        QVERIFY2(lookupTook >= 5000, qPrintable(QString::number(lookupTook)));
        QVERIFY(!w->LabelNome->isVisible());
        QVERIFY(w->EditIdCliente->EditValue().isNull());
        QVERIFY(w->EditIdCliente->text().isEmpty());
        QVERIFY(w->EditIdCliente->isEnabled());
        QVERIFY(FieldHasFocus(w));
        // Clearing the field started no second lookup: no new lock-out, the list stays.
        QVERIFY(!w->TimerID->isActive());
        QVERIFY(w->DBGrid->isVisible());
        QCOMPARE(w->DBGrid->model()->rowCount(), 7);
        QCOMPARE(boxes.Count(), 0);

        // The idle reset counts from the successful lookup (a coarse timer
        // may fire up to 5% early).
        QTRY_VERIFY_WITH_TIMEOUT(!w->DBGrid->isVisible(), 5000);
        // 7000 ms × 0.95 = 6650 ms, the earliest a timer firing 5% early could hide the grid.
        QVERIFY2(clock.elapsed() >= 6650, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!w->TimerCliente->isActive());
        // Hiding the grid leaves the orders query open.
        QVERIFY(w->Query->Active());
    }

    void noticeInTheWaitWindow_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ordersRun");
        // Code 99 has no customer, so the orders statement is never built.
        QTest::newRow("no such customer") << "99" << unknownCode << false;
        // Code 43 exists but has no open line: the orders query runs and returns no records.
        QTest::newRow("every line delivered") << "43" << nothingOpen << true;
    }
    void noticeInTheWaitWindow()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, ordersRun);
        Counter c;
        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        CloseCounter closes;

        struct
        {
            bool shown = false, gridVisible = true;
            QString caption, title, text;
            qreal pointSize = 0;
        } during;
        // At 1 s the notice is showing; if no wait window exists, shown stays false and the first
        // check fails.
        QTimer::singleShot(1000, [&] {
            if (!FAttendere)
                return;
            during.shown = FAttendere->isVisible();
            during.caption = FAttendere->windowTitle();
            during.title = FAttendere->LabelAttendere->text();
            during.text = FAttendere->Messaggio->text();
            during.pointSize = FAttendere->Messaggio->font().pointSizeF();
            during.gridVisible = w->DBGrid->isVisible();
        });
        Commit(w, code);

        QVERIFY(during.shown);
        QCOMPARE(during.caption, QStringLiteral("Casvento Stato Ordini"));
        QCOMPARE(during.title, QStringLiteral("Attenzione!"));
        QCOMPARE(during.text, message);
        // The notice text uses a 14 pt font.
        QCOMPARE(during.pointSize, 14.0);
        QVERIFY(!during.gridVisible);

        // The orders statement carries the code only when the customer existed.
        QCOMPARE(w->Query->SQL.Text().contains(QStringLiteral("IdCliente=") + code), ordersRun);
        if (ordersRun) {
            QVERIFY(w->Query->Active());
            QCOMPARE(w->Query->RecordCount(), 0);
        }
        QVERIFY(!FAttendere);
        // Exactly one wait window closed: the notice is not shown twice.
        QCOMPARE(closes.Count, 1);
        QVERIFY(w->EditIdCliente->EditValue().isNull());
        // The 3 s lock-out and the 3 s notice end together; a coarse timer
        // may let the notice end a little first, and then the window that the
        // end of the lock-out activates gets the focus when the activation
        // arrives.
        QTRY_VERIFY_WITH_TIMEOUT(w->EditIdCliente->isEnabled() && FieldHasFocus(w), 500);
        QVERIFY(!w->DBGrid->isVisible());
        QCOMPARE(boxes.Count(), 0);
    }

    // A second code committed while the first lookup waits runs to its end;
    // the first then ends without touching what the second changed.
    void secondCodeDuringTheNameDisplay()
    {
        Counter c;
        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        // A 300 ms lock-out frees the field at 1 s, while the first 5 s name display is still
        // running.
        w->TimerID->setInterval(300);

        QString label, orders;
        QStringList rows;
        bool secondRan = false;
        // secondRan records that the field was enabled again before the second code goes in.
        QTimer::singleShot(1000, [&] {
            secondRan = w->EditIdCliente->isEnabled();
            Commit(w, QStringLiteral("-5"));
        });
        // At 2 s the second lookup's name display is showing.
        QTimer::singleShot(2000, [&] {
            label = w->LabelNome->text();
            orders = w->Query->SQL.Text();
            rows = GridRows(w);
        });
        Commit(w, QStringLiteral("42"));

        QVERIFY(secondRan);
        // The label shows the second customer (-5), not 42.
        QCOMPARE(label, QStringLiteral("Conti Piero - Forlì"));
        QVERIFY(orders.contains(QStringLiteral(" WHERE IdCliente=-5 AND ")));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.value(0).contains(QStringLiteral("|Il barone rampante|")));
        QCOMPARE(boxes.Count(), 0);
        // After both ends the label is hidden and the field cleared, yet the grid keeps the second
        // customer's one row.
        QVERIFY(!w->LabelNome->isVisible());
        QVERIFY(w->EditIdCliente->EditValue().isNull());
        QVERIFY(w->EditIdCliente->isEnabled());
        QVERIFY(w->DBGrid->isVisible());
        QCOMPARE(w->DBGrid->model()->rowCount(), 1);

        // Text that reads as 0 hides the list and locks the field, silently.
        Commit(w, QStringLiteral("0"));
        QVERIFY(!w->DBGrid->isVisible());
        QVERIFY(!w->EditIdCliente->isEnabled());
        QVERIFY(w->TimerID->isActive());
        QVERIFY(!FAttendere);
        QTRY_VERIFY(w->EditIdCliente->isEnabled());
        // Unlike a successful lookup, this one leaves the typed text in place.
        QCOMPARE(w->EditIdCliente->text(), QStringLiteral("0"));
        QVERIFY(!FAttendere);
        QCOMPARE(boxes.Count(), 0);
    }

    void secondCodeDuringANotice()
    {
        Counter c;
        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        CloseCounter closes;
        // With a 300 ms lock-out the field takes the second code at 1 s, inside the first 3 s
        // notice.
        w->TimerID->setInterval(300);

        // Compared by address only: the window is gone by the end.
        TFAttendere *first = nullptr, *second = nullptr;
        QString secondText;
        // At 0.5 s the notice for the unknown code 99 is showing.
        QTimer::singleShot(500, [&] { first = FAttendere; });
        QTimer::singleShot(1000, [&] { Commit(w, QStringLiteral("43")); });
        // At 1.5 s the notice for 43 has replaced the text of the same window object.
        QTimer::singleShot(1500, [&] {
            second = FAttendere;
            if (FAttendere)
                secondText = FAttendere->Messaggio->text();
        });
        Commit(w, QStringLiteral("99"));
        // Lets queued events run before checking that no wait window is left visible.
        QTest::qWait(0);

        QVERIFY(first);
        QCOMPARE(second, first);
        QCOMPARE(secondText, nothingOpen);
        // Both notices together close the wait window only once.
        QCOMPARE(closes.Count, 1);
        QVERIFY(!FAttendere);
        QCOMPARE(VisibleWaitWindows(), 0);
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(w->EditIdCliente->EditValue().isNull());
        QVERIFY(w->EditIdCliente->isEnabled());
    }

    // Disabling the focused field hands the keyboard to no control: the list
    // of the previous lookup neither shows its row selected (it does so only
    // with the focus) nor moves with the arrows.
    void lockOutKeepsTheKeysFromTheList()
    {
        Counter c;
        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        // A 1 s lock-out; focusedAfter is sampled at 1.5 s, after it ends.
        w->TimerID->setInterval(1000);
        // The first lookup fills the list that the second one's lock-out must shield.
        Commit(w, QStringLiteral("42"));
        QVERIFY(w->DBGrid->isVisible());
        QVERIFY(FieldHasFocus(w));
        // Saved so the typed X can be shown not to have reached the background text.
        const QString background = w->RichEditSfondo->toPlainText();

        struct
        {
            bool locked = false;
            QWidget *focus = nullptr;
            int row = -1;
        } during;
        bool focusedAfter = false;
        QTimer::singleShot(300, [&] {
            during.locked = !w->EditIdCliente->isEnabled() && w->DBGrid->isVisible();
            during.focus = QApplication::focusWidget();
            // Sent to the window itself, since no widget holds the focus.
            for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_X, Qt::Key_Return})
                QTest::keyClick(w->windowHandle(), key);
            during.row = w->DBGrid->currentIndex().row();
        });
        QTimer::singleShot(1500, [&] { focusedAfter = FieldHasFocus(w); });
        Commit(w, QStringLiteral("42"));

        QVERIFY(during.locked);
        QVERIFY2(!during.focus || during.focus == w, during.focus ? during.focus->metaObject()->className() : "");
        // Row 0: the two Down keys did not move the current row.
        QCOMPARE(during.row, 0);
        QVERIFY(focusedAfter);
        QCOMPARE(w->RichEditSfondo->toPlainText(), background);
        // The query's record position is unchanged too.
        QCOMPARE(w->Query->RecNo(), 0);
        QCOMPARE(boxes.Count(), 0);
    }

    void databaseErrorKeepsTheCode()
    {
        Counter c;
        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        // An empty field starts nothing.
        QTest::keyClick(w->EditIdCliente, Qt::Key_Return);
        QVERIFY(w->EditIdCliente->isEnabled());
        QVERIFY(!w->TimerID->isActive());

        CutConnection(*w->DbLoc);
        // Answers the one box the failed lookup raises, so the test does not hang on it.
        boxes.Answer(QStringLiteral("OK"));
        // Preset so the check below shows that the failure replaced the clipboard text.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

        Commit(w, QStringLiteral("42"));
        QTest::qWait(100);

        const QString statement = QStringLiteral("SELECT ID FROM Clienti WHERE ID=42");
        QCOMPARE(boxes.Count(), 1);
        // The box reads: prefix, CR, statement, CR, a separator line, then the error details.
        QVERIFY2(boxes.Texts.first().startsWith(QStringLiteral("Errore rilevato durante la query SQL:\r") + statement
                                                + QStringLiteral("\r==========\r")),
                 qPrintable(boxes.Texts.first()));
        // The failing statement is copied to the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), statement);
        QCOMPARE(w->EditIdCliente->text(), QStringLiteral("42"));
        // The lock-out still starts after a failure and the grid stays hidden.
        QVERIFY(!w->EditIdCliente->isEnabled());
        QVERIFY(w->TimerID->isActive());
        QVERIFY(!w->DBGrid->isVisible());
        QVERIFY(!FAttendere);
    }

    // A connection the server dropped is attached again by the next lookup:
    // the failing one keeps its box and the typed code; while the server is
    // still away the next one fails the same way, at once (its port refuses,
    // or its database is shut); once it is back the next one lists the lines.
    void lookupAfterADropAttachesAgain_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::newRow("database shut down, then online") << "shutdown";
        QTest::newRow("network cut, then back") << "cut";
        // Packets dropped without a word: found within the connection's limit.
        QTest::newRow("network silent, then back") << "silent";
    }
    void lookupAfterADropAttachesAgain()
    {
        QFETCH(QString, drop);
        const bool shutdown = drop == QLatin1String("shutdown");
        const bool silent = drop == QLatin1String("silent");
        // Used both as the window's ConnectTimeout and in the 6 s bound of the silent case.
        constexpr int kLimit = 3; // seconds of silence, and of the attach
        const TestDatabase env = TestDatabase::FromEnvironment();
        // Only the shutdown case gets a database of its own, and gfix shuts and reopens only that
        // path.
        std::optional<OwnTestDatabase> own;
        if (shutdown) {
            own.emplace();
            QVERIFY2(!own->Path.isEmpty(), qPrintable(own->Error));
        }
        const QString path = own ? own->Path : env.Path;
        QString errors;
        std::unique_ptr<TcpRelay> relay;
        if (!shutdown) {
            // The other cases reach the server through a relay on a local port, so that it can be
            // cut or silenced.
            relay = std::make_unique<TcpRelay>(3050);
            QVERIFY(relay->Port() != 0);
        }
        const quint16 port = relay ? relay->Port() : 0;

        Counter c;

        QVERIFY2(c.w, qPrintable(c.error));
        TFMain *w = c.w;
        ModalAnswerer &boxes = c.boxes;
        w->TimerID->setInterval(300);
        // The database settings change only while disconnected; Connect then uses the new path,
        // server and timeout.
        w->DbLoc->Disconnect();
        w->DbLoc->DatabaseName = path;
        if (relay)
            w->DbLoc->Server = QStringLiteral("127.0.0.1/%1").arg(port);
        w->DbLoc->ConnectTimeout = kLimit;
        CASVENTO_NO_THROW(w->DbLoc->Connect());

        std::unique_ptr<PacketDrop> dropped;
        std::optional<Deadline> giveUp;
        // Silent case: one lookup succeeds first, then every packet on the relay port is dropped.
        if (silent) {
            // A lookup that lists, as the counter had shown before the network went.
            boxes.Answer(QStringLiteral("OK"));
            Commit(w, QStringLiteral("42"));
            QCOMPARE(boxes.Count(), 0);
            QCOMPARE(w->DBGrid->model()->rowCount(), 7);
            QTRY_VERIFY_WITH_TIMEOUT(w->EditIdCliente->isEnabled(), 5000);
            dropped = std::make_unique<PacketDrop>(port);
            QVERIFY2(dropped->Error().isEmpty(), qPrintable(dropped->Error()));
            // A fault must fail the test, not hold it for a quarter of an hour.
            giveUp.emplace(std::chrono::seconds(60), [&] {
                dropped->Lift();
                BreakOffConnections();
            });
        } else if (shutdown)
            QVERIFY2(env.Gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                               QStringLiteral("0")},
                              path, &errors),
                     qPrintable(errors));
        else
            relay->Cut();

        // A code that differs from the one the field keeps, so that committing it is a change.
        const QStringList codes{QStringLiteral("41"), QStringLiteral("40")};
        // Each failing lookup adds one box, keeps its code in the field, hides the grid and leaves
        // the connection marked lost. It must end within 2 s, or within (3 + 3) × 1000 = 6000 ms
        // when packets are dropped silently.
        for (int lookup = 1; lookup <= 2; ++lookup) {
            const QString code = codes[lookup - 1];
            boxes.Answer(QStringLiteral("OK"));
            // Each lookup waits until the previous lock-out has released the field.
            QTRY_VERIFY_WITH_TIMEOUT(w->EditIdCliente->isEnabled(), 5000);
            QElapsedTimer clock;
            clock.start();
            Commit(w, code);
            QCOMPARE(boxes.Count(), lookup);
            QVERIFY2(clock.elapsed() < (silent ? (kLimit + 3) * 1000 : 2000), qPrintable(QString::number(clock.elapsed())));
            QVERIFY2(boxes.Texts.last().startsWith(QStringLiteral("Errore rilevato durante la query SQL:\r"
                                                                  "SELECT ID FROM Clienti WHERE ID=")
                                                   + code + QStringLiteral("\r==========\r")),
                     qPrintable(boxes.Texts.last()));
            QCOMPARE(w->EditIdCliente->text(), code);
            QVERIFY(!w->DBGrid->isVisible());
            QVERIFY(w->DbLoc->Lost());
        }

        // The server comes back by bringing the database online, lifting the drop, or starting a
        // new relay on the same port.
        if (shutdown)
            QVERIFY2(env.Gfix({QStringLiteral("-online")}, path, &errors), qPrintable(errors));
        else if (silent)
            dropped->Lift();
        else
            relay = std::make_unique<TcpRelay>(3050, -1, port);
        QTRY_VERIFY_WITH_TIMEOUT(w->EditIdCliente->isEnabled(), 5000);
        boxes.Answer(QStringLiteral("OK")); // a box here is the fault: it fails the test instead of holding it
        Commit(w, QStringLiteral("42"));
        // Still two boxes: the lookup after the return attached again and listed without error.
        QCOMPARE(boxes.Count(), 2);
        QVERIFY(w->DBGrid->isVisible());
        QCOMPARE(w->DBGrid->model()->rowCount(), 7);
        // A successful attach clears the lost mark.
        QVERIFY(!w->DbLoc->Lost());
    }

    void gridColumnWidthsAreKept()
    {
        MainWindowFixture f;
        f.WriteIni(f.TestIni());
        // Sets the global FMain before Create, as the window expects while it is being built.
        auto create = [] {
            auto *w = new TFMain;
            FMain = w;
            w->Create();
            return w;
        };
        TFMain *w = create();
        // Column 3 starts at 304 from the test settings.
        QCOMPARE(w->DBGrid->Columns()[3]->Width(), 304);
        w->DBGrid->Columns()[3]->SetWidth(250);
        w->DBGrid->SetLinesCount(2);
        // Deleting the window stores the changed width and line count; the second instance reads
        // them back.
        delete w;

        w = create();
        QCOMPARE(w->DBGrid->Columns()[3]->Width(), 250);
        // Column 0 was left alone and keeps its 82.
        QCOMPARE(w->DBGrid->Columns()[0]->Width(), 82);
        QCOMPARE(w->DBGrid->LinesCount(), 2);
        delete w;
        // Clears the global so it does not point at the deleted window.
        FMain = nullptr;
    }
};

CASVENTO_TEST_MAIN(TestLookup)
#include "tst_orders_lookup.moc"

/*
 * Tests how TFormKT saves and restores the layout of its components in a registry-style store:
 * grid line counts, column widths, heights of grids docked top or bottom, widths of cxGrid
 * columns, and the maximum length of memos bound to string fields. Each component has its own key,
 * named after it, under a root named after the form, and the values are DWORDs. Create loads the
 * layout and destroying the form saves it. LoadSaveLayout can also be called directly: mode 1
 * loads, mode 2 saves, and mode 3 only creates the keys. init deletes the current user's store
 * file, so each test starts from an empty store.
 */
#include <memory>

#include <QFile>
#include <QScopedValueRollback>
#include <QTemporaryDir>

#include "frame/formkt.h"
#include "frame/funkt.h"
#include "platform/dataset.h"
#include "platform/dbcontrols.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "support/testmain.h"

namespace {
// Root of every component key; its last part matches the object name "FMain" given to the form in
// init.
const QString kRoot = QStringLiteral("\\Software\\Brenvola\\Prog\\FMain\\");

// Adds a grid with the given number of new columns; its name becomes its key under kRoot.
TXDBGrid *addGrid(QWidget *parent, const QString &name, int columns)
{
    auto *grid = new TXDBGrid(parent);
    grid->setObjectName(name);
    for (int i = 0; i < columns; ++i)
        grid->Columns().Add();
    return grid;
}

// Current width of each column, in order; a new column here is 64 wide.
QList<int> widths(const TXDBGrid *grid)
{
    QList<int> result;
    for (int i = 0; i < grid->Columns().Count(); ++i)
        result << grid->Columns()[i]->Width();
    return result;
}

// Writes DWORD values under the component's key.
void store(const QString &component, const QList<std::pair<QString, int>> &values)
{
    TRegistry reg;
    // Passing true creates the key when it is missing; a failure aborts the whole run, because the
    // checks after it would mean nothing.
    if (!reg.OpenKey(kRoot + component, true))
        qFatal("cannot open the key of %s", qPrintable(component));
    for (const auto &[name, value] : values)
        reg.WriteInteger(name, value);
}

// Returns no value when the key or the value is absent, so tests can tell "not stored" apart from
// a stored zero.
std::optional<int> stored(const QString &component, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKey(kRoot + component, false) || !reg.ValueExists(name))
        return std::nullopt;
    return reg.ReadInteger(name);
}
} // namespace

class TestFrameLayout : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    QTemporaryDir m_program;
    std::unique_ptr<TFormKT> m_form;

    // The window's components exist before its creation handler loads them.
    void create() { m_form->Create(); }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        FunKT::SetProgramPathForTests(m_program.filePath(QStringLiteral("Prog.exe")));
    }

    void init()
    {
        // Removing the store file wipes every saved layout, so a test never sees values left by an
        // earlier one.
        QFile::remove(TRegistry::StoreFileName(HKEY_CURRENT_USER));
        m_form = std::make_unique<TFormKT>();
        m_form->setObjectName(QStringLiteral("FMain"));
    }

    void cleanup() { m_form.reset(); }

    void firstRunMakesEmptyKeysAndChangesNothing()
    {
        TXDBGrid *grid = addGrid(m_form.get(), QStringLiteral("DBGrid"), 3);
        auto *column = new TcxGridDBColumn(m_form.get());
        column->setObjectName(QStringLiteral("cxColumn"));
        create();
        TRegistry reg;
        QVERIFY(reg.OpenKey(kRoot + QStringLiteral("DBGrid"), false));
        // The key exists but is empty: nothing has been saved yet, and loading from an empty key
        // keeps the defaults.
        QVERIFY(!reg.ValueExists(QStringLiteral("ColumnsCount")));
        QVERIFY(reg.OpenKey(kRoot + QStringLiteral("cxColumn"), false));
        QVERIFY(!reg.ValueExists(QStringLiteral("Width")));
        QCOMPARE(widths(grid), QList<int>({64, 64, 64}));
        // A new grid shows one line.
        QCOMPARE(grid->LinesCount(), 1);
    }

    void otherModesOnlyMakeKeys()
    {
        create();
        // The grid is added after Create, so the load at creation never saw it.
        addGrid(m_form.get(), QStringLiteral("Late"), 2);
        store(QStringLiteral("Late"), {{"ColumnsCount", 2}, {"Column0", 99}});
        // The values just written are wiped along with the file, so after mode 3 the key can only
        // exist because mode 3 made it; the missing ColumnsCount shows that nothing was saved.
        QFile::remove(TRegistry::StoreFileName(HKEY_CURRENT_USER));
        m_form->LoadSaveLayout(3, m_form.get());
        TRegistry reg;
        QVERIFY(reg.OpenKey(kRoot + QStringLiteral("Late"), false));
        QVERIFY(!reg.ValueExists(QStringLiteral("ColumnsCount")));
    }

    void saveThenLoadBringsTheLayoutBack()
    {
        TXDBGrid *grid = addGrid(m_form.get(), QStringLiteral("DBGrid"), 3);
        auto *column = new TcxGridDBColumn(m_form.get());
        column->setObjectName(QStringLiteral("cxColumn"));
        create();
        grid->SetLinesCount(3);
        grid->Columns()[0]->SetWidth(50);
        grid->Columns()[2]->SetWidth(170);
        column->SetWidth(99);
        m_form.reset(); // saves at destruction

        // Column1 was never changed, so it is saved as 64 and reloads as 64.
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("LinesCount")), 3);
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("ColumnsCount")), 3);
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("Column2")), 170);
        QCOMPARE(stored(QStringLiteral("cxColumn"), QStringLiteral("Width")), 99);

        // A second form with the same names reads the same keys at Create.
        m_form = std::make_unique<TFormKT>();
        m_form->setObjectName(QStringLiteral("FMain"));
        grid = addGrid(m_form.get(), QStringLiteral("DBGrid"), 3);
        column = new TcxGridDBColumn(m_form.get());
        column->setObjectName(QStringLiteral("cxColumn"));
        create();
        QCOMPARE(grid->LinesCount(), 3);
        QCOMPARE(widths(grid), QList<int>({50, 64, 170}));
        QCOMPARE(column->Width(), 99);
    }

    void columnCounts_data()
    {
        QTest::addColumn<int>("storedCount"); // -100: no ColumnsCount value
        QTest::addColumn<int>("gridColumns");
        QTest::addColumn<QList<int>>("loaded");
        QList<int> twelve;
        for (int i = 0; i < 12; ++i)
            twelve << 100 + i;
        // With 12 stored and 10 shown, the first 10 widths load and the rest are ignored; with 8
        // stored, columns 8 and 9 keep 64.
        QTest::newRow("saved 12, shown 10") << 12 << 10 << twelve.mid(0, 10);
        QTest::newRow("saved 8, shown 10") << 8 << 10 << twelve.mid(0, 8) + QList<int>{64, 64};
        // Without a count, or with a count of 0 or less, no width loads, even though Column0 to
        // Column11 exist in the no-count row.
        QTest::newRow("no count") << -100 << 3 << QList<int>{64, 64, 64};
        QTest::newRow("count 0") << 0 << 3 << QList<int>{64, 64, 64};
        QTest::newRow("negative count") << -1 << 3 << QList<int>{64, 64, 64};
    }

    void columnCounts()
    {
        QFETCH(int, storedCount);
        QFETCH(int, gridColumns);
        QFETCH(QList<int>, loaded);
        QList<std::pair<QString, int>> values;
        // -100 writes 12 widths and no count; any other value writes that many widths and the
        // count itself. For example, 8 writes Column0..Column7 = 100..107 and ColumnsCount 8,
        // while -1 writes no widths and ColumnsCount -1.
        const int written = storedCount == -100 ? 12 : std::max(storedCount, 0);
        for (int i = 0; i < written; ++i)
            values.push_back({QStringLiteral("Column") + QString::number(i), 100 + i});
        if (storedCount != -100)
            values.push_back({QStringLiteral("ColumnsCount"), storedCount});
        store(QStringLiteral("DBGrid"), values);

        TXDBGrid *grid = addGrid(m_form.get(), QStringLiteral("DBGrid"), gridColumns);
        create();
        QCOMPARE(widths(grid), loaded);
    }

    void aSmallerGridLeavesTheExtraValues()
    {
        // Saving a 10-column grid over a stored 12 rewrites ColumnsCount and Column0..Column9 but
        // leaves Column10 and Column11 as they were.
        QList<std::pair<QString, int>> values{{QStringLiteral("ColumnsCount"), 12}};
        for (int i = 0; i < 12; ++i)
            values.push_back({QStringLiteral("Column") + QString::number(i), 100 + i});
        store(QStringLiteral("DBGrid"), values);
        addGrid(m_form.get(), QStringLiteral("DBGrid"), 10);
        create();
        m_form.reset();
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("ColumnsCount")), 10);
        // 109 was loaded into the tenth column and saved back unchanged.
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("Column9")), 109);
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("Column11")), 111);
    }

    void aValueOfTheWrongTypeStopsTheWalk()
    {
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(kRoot + QStringLiteral("First"), true));
            // A string where a DWORD is expected.
            reg.WriteString(QStringLiteral("LinesCount"), QStringLiteral("3"));
        }
        // Second is added after First, so its stored width 120 staying unapplied shows that the
        // load stops at the first error.
        store(QStringLiteral("Second"), {{"ColumnsCount", 1}, {"Column0", 120}});
        TXDBGrid *first = addGrid(m_form.get(), QStringLiteral("First"), 1);
        TXDBGrid *second = addGrid(m_form.get(), QStringLiteral("Second"), 1);
        QStringList reported;
        const QScopedValueRollback handler(Application()->OnException);
        Application()->OnException = [&](const Exception &e) {
            QVERIFY(dynamic_cast<const ERegistryException *>(&e));
            reported << e.Message;
        };
        create();
        // The error is reported once through the application handler instead of escaping Create,
        // and First keeps its single line.
        QCOMPARE(reported, QStringList{QStringLiteral("Invalid data type for 'LinesCount'")});
        QCOMPARE(first->LinesCount(), 1);
        QCOMPARE(second->Columns()[0]->Width(), 64);

        // A longer text reads as a failed read.
        TRegistry reg;
        QVERIFY(reg.OpenKey(kRoot + QStringLiteral("First"), true));
        reg.WriteString(QStringLiteral("LinesCount"), QStringLiteral("12"));
        try {
            // Called directly, the load lets the registry exception reach the caller.
            m_form->LoadSaveLayout(1, m_form.get());
            QFAIL("no error");
        } catch (const ERegistryException &e) {
            QCOMPARE(e.Message, QStringLiteral("Failed to get data for 'LinesCount'"));
        }
    }

    void heightOnlyForGridsDockedTopOrBottom_data()
    {
        QTest::addColumn<TAlign>("align");
        QTest::addColumn<bool>("kept");
        QTest::newRow("alTop") << alTop << true;
        QTest::newRow("alBottom") << alBottom << true;
        QTest::newRow("alClient") << alClient << false;
        QTest::newRow("alNone") << alNone << false;
    }

    void heightOnlyForGridsDockedTopOrBottom()
    {
        QFETCH(TAlign, align);
        QFETCH(bool, kept);
        // The stored 222 is applied only to grids docked top or bottom; the others keep 150. A
        // mode 2 save then writes 180 only for those grids, and the rest leave 222 in the store.
        store(QStringLiteral("DBGrid"), {{"Height", 222}});
        TXDBGrid *grid = addGrid(m_form.get(), QStringLiteral("DBGrid"), 1);
        grid->Align = align;
        grid->SetHeight(150);
        create();
        QCOMPARE(grid->Height(), kept ? 222 : 150);
        grid->SetHeight(180);
        m_form->LoadSaveLayout(2, m_form.get());
        QCOMPARE(stored(QStringLiteral("DBGrid"), QStringLiteral("Height")), kept ? 180 : 222);
    }

    void storedValuesMeetTheControlsLimits()
    {
        // Out-of-range values are clamped: 50 lines to TXDBGrid::MaxLinesCount, width 1 up to
        // WidthMin 20, and 90000 down to WidthMax 500.
        store(QStringLiteral("DBGrid"), {{"LinesCount", 50}, {"ColumnsCount", 2}, {"Column0", 1}, {"Column1", 90000}});
        TXDBGrid *grid = addGrid(m_form.get(), QStringLiteral("DBGrid"), 2);
        grid->Columns()[0]->WidthMin = 20;
        grid->Columns()[1]->WidthMax = 500;
        create();
        QCOMPARE(grid->LinesCount(), TXDBGrid::MaxLinesCount);
        QCOMPARE(widths(grid), QList<int>({20, 500}));
    }

    void memoLengths_data()
    {
        QTest::addColumn<QString>("binding"); // string, memo, no source, no data set, no field name
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("expected");
        // The string field Note has size 30: a max length of 0 or above 30 becomes 30, and a
        // smaller one stays. Memo or number fields and incomplete bindings leave the length as
        // set.
        QTest::newRow("0 -> 30") << "string" << 0 << 30;
        QTest::newRow("50 -> 30") << "string" << 50 << 30;
        QTest::newRow("20 stays") << "string" << 20 << 20;
        QTest::newRow("30 stays") << "string" << 30 << 30;
        QTest::newRow("memo field") << "memo" << 0 << 0;
        QTest::newRow("number field") << "number" << 50 << 50;
        QTest::newRow("no data source") << "no source" << 0 << 0;
        QTest::newRow("no data set") << "no data set" << 0 << 0;
        QTest::newRow("no field name") << "no field name" << 0 << 0;
    }

    void memoLengths()
    {
        QFETCH(QString, binding);
        QFETCH(int, maxLength);
        QFETCH(int, expected);
        TDataSet dataSet;
        // Its size of 30 is the length the memo is held to.
        dataSet.AddField(QStringLiteral("Note"), TFieldType::ftString, 30);
        dataSet.AddField(QStringLiteral("Memo"), TFieldType::ftMemo);
        dataSet.AddField(QStringLiteral("Qty"), TFieldType::ftInteger);
        TDataSource source;
        source.DataSet = binding == QLatin1String("no data set") ? nullptr : &dataSet;
        auto *memo = new TDBMemo(m_form.get());
        memo->setObjectName(QStringLiteral("DBMemo"));
        memo->DataSource = binding == QLatin1String("no source") ? nullptr : &source;
        memo->DataField = binding == QLatin1String("memo")           ? QStringLiteral("Memo")
                          : binding == QLatin1String("number")        ? QStringLiteral("Qty")
                          : binding == QLatin1String("no field name") ? QString()
                                                                      : QStringLiteral("Note");
        memo->SetMaxLength(maxLength);
        create();
        // The length is adjusted by the load at Create.
        QCOMPARE(memo->MaxLength(), expected);
        // Saving leaves memos alone.
        memo->SetMaxLength(7);
        m_form->LoadSaveLayout(2, m_form.get());
        QCOMPARE(memo->MaxLength(), 7);
        m_form.reset(); // before the data source goes
    }

    void aMemoOnAMissingFieldRaisesTheDataSetError()
    {
        create();
        TDataSet dataSet;
        TDataSource source;
        source.DataSet = &dataSet;
        // The memo is added after Create, so the unknown field is met only by the direct load,
        // which throws to the caller.
        auto *memo = new TDBMemo(m_form.get());
        memo->DataSource = &source;
        memo->DataField = QStringLiteral("Nope");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_form->LoadSaveLayout(1, m_form.get()));
        // Deleted by hand before the data set and source go out of scope, because the form
        // outlives them until cleanup.
        delete memo;
    }
};

CASVENTO_TEST_MAIN(TestFrameLayout)
#include "tst_frame_layout.moc"

/*
 * Tests TXDBGrid bound through a TDataSource to an in-memory data set shaped like the open-orders
 * rows and showing the order grid's eleven columns. OrderRows copies its rows vector into the data
 * set on Open, and GridFixture links data set, source and grid, so a test only fills rows and
 * opens. The tests cover display texts and alignment, null and unknown cells, check-box columns
 * read through a checked;unchecked pair, the band header over neighbouring columns sharing a
 * header text, model resets, current-row syncing both ways, a data set destroyed first, fixed
 * widths, taller rows and fill speed.
 */
#include <memory>

#include <QHeaderView>
#include <QSignalSpy>

#include "platform/dataset.h"
#include "platform/dbcontrols.h"
#include "support/italian.h"
#include "support/testmain.h"

namespace {
// The open-orders rows, filled in memory; the two availability texts come in as
// plain values.
class OrderRows : public TDataSet
{
public:
    // One inner vector per row, with twelve values in the order the fields are added below.
    std::vector<std::vector<QVariant>> rows;

    OrderRows()
    {
        AddField(QStringLiteral("CLIENTE_CITTA"), TFieldType::ftString, 118);
        AddField(QStringLiteral("DATAORDINE"), TFieldType::ftDateTime);
        AddField(QStringLiteral("USATO"), TFieldType::ftString, 1);
        AddField(QStringLiteral("ISBN"), TFieldType::ftString, 13);
        AddField(QStringLiteral("TITOLO"), TFieldType::ftString, 120);
        AddField(QStringLiteral("EDITORE"), TFieldType::ftString, 83);
        AddField(QStringLiteral("MATERIA"), TFieldType::ftString, 80);
        AddField(QStringLiteral("QUANTITA"), TFieldType::ftSmallint);
        // Marked as currency, so the grid shows the price as money, such as "€ 1.234,50".
        AddField(QStringLiteral("PREZZO"), TFieldType::ftFloat)->Currency = true;
        AddField(QStringLiteral("DATADISPONIBILE"), TFieldType::ftDate);
        AddField(QStringLiteral("QDispNuoviStr"), TFieldType::ftString, 20);
        AddField(QStringLiteral("QDispUsatiStr"), TFieldType::ftString, 20);
    }

    void Refill()
    {
        Close();
        Open();
    }

protected:
    // Run by Open; appends the stored rows unchanged.
    void InternalOpen() override
    {
        for (const auto &row : rows)
            AppendRow(row);
    }
};

// Builds one row in field order; only USATO and PREZZO vary, and the used-copies availability text
// is empty.
std::vector<QVariant> orderRow(const QVariant &usato, const QVariant &prezzo = 12.5)
{
    return {QStringLiteral("Rossi - Pavia"), QDateTime(QDate(2026, 12, 14), QTime(0, 0)), usato,
            QStringLiteral("9788804123456"), QStringLiteral("Il nome della rosa"), QStringLiteral("Bompiani"),
            QStringLiteral("Narrativa"), qint64(2), prezzo, QDate(2026, 12, 20), QStringLiteral("2A"), QString()};
}

// The order grid's eleven columns as the main window sets them.
void addOrderColumns(TXDBGrid &grid)
{
    struct Spec
    {
        const char *field, *caption;
        int width;
        Qt::Alignment cell, title;
        const char *header;
    };
    // An empty alignment means keep the default: the checks below apply only non-zero values.
    const Qt::Alignment none;
    const Spec specs[] = {
        {"DATAORDINE", "Data Ordine", 82, none, none, ""},
        {"USATO", "Usato", 40, Qt::AlignHCenter, Qt::AlignHCenter, ""},
        {"ISBN", "", 79, Qt::AlignHCenter, Qt::AlignHCenter, ""},
        {"TITOLO", "Titolo", 304, none, none, ""},
        {"EDITORE", "Editore", 221, none, none, ""},
        {"MATERIA", "Materia", 134, none, none, ""},
        {"QUANTITA", "Q.tà Ord.", 59, Qt::AlignHCenter, Qt::AlignHCenter, ""},
        {"PREZZO", "Prezzo", 57, none, Qt::AlignHCenter, ""},
        {"QDispNuoviStr", "Nuovi", 60, Qt::AlignHCenter, Qt::AlignHCenter, "Disponibile"},
        {"QDispUsatiStr", "Usati", 67, Qt::AlignHCenter, Qt::AlignHCenter, "Disponibile"},
        {"DATADISPONIBILE", "Dal", 63, Qt::AlignHCenter, Qt::AlignHCenter, "Disponibile"},
    };
    for (const Spec &s : specs) {
        TXDBGridColumn *c = grid.Columns().Add();
        c->FieldName = QString::fromUtf8(s.field);
        c->Title.Caption = QString::fromUtf8(s.caption);
        c->Title.Header = QString::fromUtf8(s.header);
        if (s.cell)
            c->Alignment = s.cell;
        if (s.title)
            c->Title.Alignment = s.title;
        // The used flag is drawn as a check box, "T" ticked and "F" clear, with minimum and
        // maximum both 40 so its width cannot change.
        if (c->FieldName == QLatin1String("USATO")) {
            c->CheckBox = true;
            c->CheckBoxValues = QStringLiteral("T;F");
            c->WidthMin = c->WidthMax = 40;
        }
        // Set after the limits, so a width outside them is clamped, as
        // fixedWidthColumnsKeepTheirWidth shows.
        c->SetWidth(s.width);
    }
}

// Members are built in declaration order and destroyed in reverse, so the grid goes before the
// source and the source before the data set it points to.
struct GridFixture
{
    OrderRows rows;
    TDataSource source;
    TXDBGrid grid;

    GridFixture()
    {
        source.DataSet = &rows;
        addOrderColumns(grid);
        grid.SetDataSource(&source);
    }
    QString text(int row, int column) const { return grid.model()->index(row, column).data().toString(); }
};
} // namespace

class TestPlatformDbGrid : public QObject
{
    Q_OBJECT
private slots:
    void cellsShowTheFieldsDisplayTexts()
    {
        ItalianFormatSettings italian;
        GridFixture f;
        f.rows.rows = {orderRow(QStringLiteral("T"), 1234.5)};
        f.rows.Open();
        // Grid order, not field order: USATO is a check box and shows no text, the used-copies
        // text is empty and the midnight order date shows as a date alone.
        const QStringList expected = {"14/12/2026", "", "9788804123456", "Il nome della rosa", "Bompiani",
                                      "Narrativa", "2", "€ 1.234,50", "2A", "", "20/12/2026"};
        // CLIENTE_CITTA has no column, so twelve fields give eleven columns.
        QCOMPARE(f.grid.model()->columnCount(), 11);
        for (int c = 0; c < expected.size(); ++c)
            QCOMPARE(f.text(0, c), expected[c]);
        const QAbstractItemModel *m = f.grid.model();
        QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("ISBN"));
        QCOMPARE(m->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Q.tà Ord."));
    }

    void alignmentFollowsTheColumnElseTheField()
    {
        GridFixture f;
        f.rows.rows = {orderRow(QStringLiteral("T"))};
        f.rows.Open();
        auto horizontal = [&](int column) {
            return f.grid.model()->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>()
                   & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(horizontal(0), Qt::AlignLeft);    // a date: the field's default
        QCOMPARE(horizontal(3), Qt::AlignLeft);    // a text
        QCOMPARE(horizontal(7), Qt::AlignRight);   // the price: numbers go right
        QCOMPARE(horizontal(6), Qt::AlignHCenter); // set on the column
    }

    void nullsAndUnknownFieldsShowEmptyCells()
    {
        GridFixture f;
        // Twelve invalid variants leave every field of the row null.
        std::vector<QVariant> empty(12);
        f.rows.rows = {empty};
        // A twelfth column on an unknown field still counts but shows nothing.
        f.grid.Columns().Add()->FieldName = QStringLiteral("NO_SUCH_FIELD");
        f.rows.Open();
        QCOMPARE(f.grid.model()->columnCount(), 12);
        for (int c = 0; c < 12; ++c) {
            QCOMPARE(f.text(0, c), QString());
            // Column 1 is the check-box column, tested on its own below.
            if (c != 1)
                QVERIFY(!f.grid.model()->index(0, c).data(Qt::CheckStateRole).isValid());
        }
    }

    void checkBoxCellsReadTheColumnsValues_data()
    {
        QTest::addColumn<QVariant>("usato");
        QTest::addColumn<QVariant>("state");
        QTest::newRow("T ticked") << QVariant(QStringLiteral("T")) << QVariant(Qt::Checked);
        QTest::newRow("F clear") << QVariant(QStringLiteral("F")) << QVariant(Qt::Unchecked);
        // Only the exact texts match: the comparison is case-sensitive.
        QTest::newRow("small t: nothing") << QVariant(QStringLiteral("t")) << QVariant();
        QTest::newRow("other: nothing") << QVariant(QStringLiteral("X")) << QVariant();
        QTest::newRow("null: nothing") << QVariant() << QVariant();
    }

    void checkBoxCellsReadTheColumnsValues()
    {
        QFETCH(QVariant, usato);
        QFETCH(QVariant, state);
        GridFixture f;
        f.rows.rows = {orderRow(usato)};
        f.rows.Open();
        const QModelIndex cell = f.grid.model()->index(0, 1);
        QCOMPARE(cell.data(Qt::CheckStateRole), state);
        QCOMPARE(cell.data(Qt::DisplayRole), QVariant());
        // The check box is only shown: the cell cannot be edited or ticked.
        QVERIFY(!(cell.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)));
    }

    void checkBoxValuesAreSplitAtTheSemicolon()
    {
        // The value is compared with the part before the semicolon for Checked and the part after
        // it for Unchecked. "T;" has an empty second part, so an empty value is unchecked; "T" has
        // no second part, and the whole pair "T;F" matches neither.
        QCOMPARE(CheckBoxStateOf(QStringLiteral("True"), QStringLiteral("True;False")), TCheckBoxState::Checked);
        QCOMPARE(CheckBoxStateOf(QStringLiteral("False"), QStringLiteral("True;False")), TCheckBoxState::Unchecked);
        QCOMPARE(CheckBoxStateOf(QString(), QStringLiteral("T;")), TCheckBoxState::Unchecked);
        QCOMPARE(CheckBoxStateOf(QString(), QStringLiteral("T")), TCheckBoxState::None);
        QCOMPARE(CheckBoxStateOf(QStringLiteral("T;F"), QStringLiteral("T;F")), TCheckBoxState::None);
    }

    void theBandCoversExactlyTheDisponibileColumns()
    {
        GridFixture f;
        // Wide and shown, so every column has a real viewport position.
        f.grid.resize(1400, 300);
        f.grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        auto *header = qobject_cast<TXDBGridHeader *>(f.grid.horizontalHeader());
        QVERIFY(header);
        QVERIFY(header->BandHeight() > 0);
        QCOMPARE(header->height(), header->BandHeight() + header->TitleHeight());

        const QRect band = header->BandRect(8);
        QCOMPARE(header->BandRect(9), band);
        QCOMPARE(header->BandRect(10), band);
        QCOMPARE(band.left(), header->sectionViewportPosition(8));
        QCOMPARE(band.right(), header->sectionViewportPosition(10) + header->sectionSize(10) - 1);
        // Widths of columns 8 to 10: 60 + 67 + 63 = 190.
        QCOMPARE(band.width(), 60 + 67 + 63);
        for (int c = 0; c < 8; ++c)
            QVERIFY2(header->BandRect(c).isEmpty(), qPrintable(QString::number(c)));

        // Following the widths the user gives.
        header->resizeSection(9, 100);
        // Now 60 + 100 + 63 = 223 pixels.
        QCOMPARE(header->BandRect(8).width(), 60 + 100 + 63);
    }

    void bandsNeedTheSameTextAndNeighbours()
    {
        TXDBGrid grid;
        // Bands join neighbouring columns with equal non-empty headers: columns 0 and 1 join, the
        // empty column 2 has none, column 3 stands alone though it repeats "A", and 4 and 5 join.
        const QStringList headers = {"A", "A", "", "A", "B", "B"};
        for (const QString &h : headers)
            grid.Columns().Add()->Title.Header = h;
        auto *header = qobject_cast<TXDBGridHeader *>(grid.horizontalHeader());
        QCOMPARE(header->BandSpan(1), std::make_pair(0, 1));
        QCOMPARE(header->BandSpan(2), std::make_pair(-1, -1));
        QCOMPARE(header->BandSpan(3), std::make_pair(3, 3));
        QCOMPARE(header->BandSpan(4), std::make_pair(4, 5));

        TXDBGrid plain;
        plain.Columns().Add();
        auto *plainHeader = qobject_cast<TXDBGridHeader *>(plain.horizontalHeader());
        // With no header text there is no band row, so the header is only title height.
        QCOMPARE(plainHeader->BandHeight(), 0);
        QCOMPARE(plainHeader->sizeHint().height(), plainHeader->TitleHeight());
    }

    void theModelResetsWhenTheDataSetChanges()
    {
        GridFixture f;
        // The spy is set before opening, so it counts every reset of this model during the test.
        QSignalSpy resets(f.grid.model(), &QAbstractItemModel::modelReset);
        QCOMPARE(f.grid.model()->rowCount(), 0);
        f.rows.rows = {orderRow(QStringLiteral("T")), orderRow(QStringLiteral("F"))};
        f.rows.Open();
        QCOMPARE(f.grid.model()->rowCount(), 2);
        f.rows.Close();
        QCOMPARE(f.grid.model()->rowCount(), 0);
        // Row 1's TITOLO (field 4, grid column 3) changes while closed; reopening shows the new
        // text.
        f.rows.rows[1][4] = QStringLiteral("Altro titolo");
        f.rows.Open();
        QCOMPARE(f.text(1, 3), QStringLiteral("Altro titolo"));
        QCOMPARE(resets.count(), 3);
    }

    void readingCellsKeepsTheCurrentRowAndTheRowsFollowEachOther()
    {
        GridFixture f;
        f.rows.rows = std::vector<std::vector<QVariant>>(5, orderRow(QStringLiteral("T")));
        f.rows.rows[3][4] = QStringLiteral("Quarto");
        f.rows.Open();
        QCOMPARE(f.grid.currentIndex().row(), 0);
        // Reading a cell of row 3 leaves the data set on its first record, RecNo 0.
        QCOMPARE(f.text(3, 3), QStringLiteral("Quarto"));
        QCOMPARE(f.rows.RecNo(), 0);

        // Moving the data set moves the grid's current row and selection.
        f.rows.MoveTo(2);
        QCOMPARE(f.grid.currentIndex().row(), 2);
        QVERIFY(f.grid.selectionModel()->isRowSelected(2, {}));
        // Selecting in the grid moves the data set the other way.
        f.grid.selectRow(4);
        QCOMPARE(f.rows.RecNo(), 4);
        QCOMPARE(f.rows.FieldByName(QStringLiteral("TITOLO"))->AsString(), f.text(4, 3));
    }

    void theLinkFollowsTheDataSourcesDataSet()
    {
        // Owned by a unique pointer so it can be destroyed before the grid.
        auto rows = std::make_unique<OrderRows>();
        rows->rows = {orderRow(QStringLiteral("F"))};
        TDataSource source;
        TXDBGrid grid;
        addOrderColumns(grid);
        grid.SetDataSource(&source);
        QCOMPARE(grid.model()->rowCount(), 0);
        source.DataSet = rows.get();
        // Called after changing source.DataSet, so the grid links to the new data set.
        grid.DataLinkChanged();
        rows->Open();
        QCOMPARE(grid.model()->rowCount(), 1);
        // A data set that goes first leaves an empty grid, not a dangling one.
        rows.reset();
        // Destroying the data set clears the source's pointer to it.
        QCOMPARE(source.DataSet, nullptr);
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(grid.model()->index(0, 0).data(), QVariant());
        // Showing and painting after that still works.
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

    void fixedWidthColumnsKeepTheirWidth()
    {
        GridFixture f;
        f.grid.Columns()[1]->SetWidth(90);
        // Minimum and maximum of 40 clamp the requested 90.
        QCOMPARE(f.grid.horizontalHeader()->sectionSize(1), 40);
    }

    void severalLinesMakeTallerRows()
    {
        GridFixture f;
        f.rows.rows = {orderRow(QStringLiteral("T"))};
        f.rows.Open();
        const int one = f.grid.rowHeight(0);
        f.grid.SetLinesCount(2);
        // A second line adds at least one font line spacing.
        QVERIFY(f.grid.rowHeight(0) >= one + f.grid.fontMetrics().lineSpacing());
    }

    void tenThousandRowsFillQuickly()
    {
        GridFixture f;
        f.rows.rows = std::vector<std::vector<QVariant>>(10000, orderRow(QStringLiteral("T")));
        f.grid.resize(1200, 600);
        f.grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        QElapsedTimer t;
        t.start();
        f.rows.Open();
        // Repaint draws at once, so the time covers opening and one full paint.
        f.grid.repaint();
        const qint64 ms = t.elapsed();
        QCOMPARE(f.grid.model()->rowCount(), 10000);
        qInfo("10,000 rows opened and painted in %lld ms", ms);
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    }
};

CASVENTO_TEST_MAIN(TestPlatformDbGrid)
#include "tst_platform_dbgrid.moc"

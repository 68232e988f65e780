#pragma once

// The data-aware controls: the order grid (its columns, the model over the
// data set's rows, the banded header, the row indicator and the cell
// painting, all in this one pair of files), a column of the other grid kind,
// and the memo.

#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QFont>
#include <QHeaderView>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

class TDataSet;
class TDataSource;
class TField;

// Where a control docks inside its parent.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using enum TAlign;

class TXDBGrid;
class TXDBGridModel;

// The look of the grid's header and selection.
enum class TVisualStyle { vsStandard, vsXPStyle };
using enum TVisualStyle;

// One column of a TXDBGrid. Its width is kept here and applied to the grid's
// header section of the same index whenever the grid has that column.
class TXDBGridColumn : public QObject
{
    Q_OBJECT
public:
    explicit TXDBGridColumn(TXDBGrid *grid);

    TXDBGrid *Grid() const { return m_grid; }
    int Index() const;

    QString FieldName;
    struct TTitle
    {
        QString Caption;
        Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
        QString Header; // the band above the caption; columns with the same text share it
    } Title;
    // Of the cells; without a horizontal flag the field's default (numbers right, others left).
    Qt::Alignment Alignment;
    // Cells show a read-only check box: ticked for the first value, clear for the second.
    bool CheckBox = false;
    QString CheckBoxValues = QStringLiteral("True;False"); // checked;unchecked
    int WidthMin = 8;
    int WidthMax = 2000;

    int Width() const { return m_width; }
    // Kept within WidthMin..WidthMax.
    void SetWidth(int width);

private:
    friend class TXDBGrid;
    friend class TXDBGridColumns;
    void apply();
    TXDBGrid *m_grid;
    int m_width = 64;
};

// The grid's collection of columns, in display order.
class TXDBGridColumns
{
public:
    explicit TXDBGridColumns(TXDBGrid *grid) : m_grid(grid) {}
    int Count() const { return int(m_items.size()); }
    TXDBGridColumn *Items(int i) const { return m_items.at(size_t(i)); }
    TXDBGridColumn *operator[](int i) const { return Items(i); }
    TXDBGridColumn *Add();
    void Clear();
    int IndexOf(const TXDBGridColumn *column) const;

private:
    TXDBGrid *m_grid;
    std::vector<TXDBGridColumn *> m_items; // owned by the grid as QObject children
};

// The data grid: a read-only table view over the data source's rows, one view
// column per item of Columns, with a banded header, and the layout properties
// the window stores.
class TXDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TXDBGrid(QWidget *parent = nullptr);
    ~TXDBGrid() override;

    static constexpr int MinLinesCount = 1;
    static constexpr int MaxLinesCount = 10;

    TDataSource *DataSource() const { return m_dataSource; }
    // Shows the data source's data set; call DataLinkChanged when the source
    // gets another data set later.
    virtual void SetDataSource(TDataSource *dataSource);
    void DataLinkChanged();
    TXDBGridModel *DataModel() const { return m_model; }

    struct TGridStyle
    {
        TVisualStyle VisualStyle = vsStandard;
    } GridStyle;

    // Cells use the widget's font (SetFont); titles and bands their own.
    QFont TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont &font);
    QFont HeaderFont() const { return m_headerFont; }
    void SetHeaderFont(const QFont &font);
    void SetFont(const QFont &font) { setFont(font); }

    // Text lines per data row, kept within MinLinesCount..MaxLinesCount.
    int LinesCount() const { return m_linesCount; }
    void SetLinesCount(int lines);

    TXDBGridColumns &Columns() { return m_columns; }
    const TXDBGridColumns &Columns() const { return m_columns; }

    TAlign Align = alNone;
    int Height() const { return height(); }
    void SetHeight(int h) { resize(width(), h); }

    void setModel(QAbstractItemModel *model) override;
    // Puts every column's width on the header.
    void ApplyColumnWidths();
    // Columns were added or removed: the view's columns follow.
    void ColumnsChanged();

protected:
    // Row height follows the line count and the cell font.
    virtual void LinesCountChanged();
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followDataSetRow(int row);
    void headerChanged();
    TDataSource *m_dataSource = nullptr;
    TXDBGridModel *m_model = nullptr;
    QWidget *m_corner = nullptr;
    int m_linesCount = 1;
    bool m_following = false;
    QFont m_titleFont;
    QFont m_headerFont;
    TXDBGridColumns m_columns;
};

// How a check-box cell reads its value against the column's CheckBoxValues.
enum class TCheckBoxState { Checked, Unchecked, None };
TCheckBoxState CheckBoxStateOf(const QString &text, const QString &checkBoxValues);

// The field a grid column shows, looked up by name; nullptr when the data set lacks it.
TField *ColumnField(const TDataSet *dataSet, const TXDBGridColumn *column);

// The header face of the grid's visual style, for its title cells, bands, row
// indicator and corner.
void PaintGridHeaderFace(QPainter *painter, const QRect &rect, const TXDBGrid *grid, bool rightDivider);

// The fetched rows of the grid's data set, one model column per grid column.
// Cells are formatted on demand from the stored values; the data set's current
// row is never moved by reading.
class TXDBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TXDBGridModel(TXDBGrid *grid);

    void SetDataSource(TDataSource *dataSource);
    // The linked data set; nullptr once it is destroyed.
    TDataSet *DataSet() const;
    // Connects to the data source's current data set when it has changed.
    void Relink();
    void Reset();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The column's horizontal alignment: its own, else the field's default.
    Qt::Alignment CellAlignment(int column) const;

signals:
    void CurrentRowChanged(int row);

private:
    TXDBGrid *m_grid;
    QPointer<TDataSource> m_source;
    QPointer<TDataSet> m_linked;
};

// The header of the grid: columns with the same non-empty Title.Header next to
// each other share one band with that text above their titles.
class TXDBGridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TXDBGridHeader(TXDBGrid *grid);

    // Band height; 0 when no column has a header text.
    int BandHeight() const;
    int TitleHeight() const;
    // The first and last logical index of the band over column i, or {-1, -1}.
    std::pair<int, int> BandSpan(int logicalIndex) const;
    // The band's rectangle in the header's viewport; empty when the column has none.
    QRect BandRect(int logicalIndex) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    void paintFace(QPainter *painter, const QRect &rect) const;
    QString bandText(int logicalIndex) const;
    TXDBGrid *m_grid;
};

// The row indicator at the left: an arrow on the current row.
class TXDBGridIndicator : public QHeaderView
{
    Q_OBJECT
public:
    explicit TXDBGridIndicator(TXDBGrid *grid);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    TXDBGrid *m_grid;
};

// Draws the cells: text clipped to its cell (wrapped when a row has several
// lines), and check boxes centred.
class TXDBGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TXDBGridDelegate(TXDBGrid *grid);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TXDBGrid *m_grid;
};

// A column of a DevExpress-style grid bound to a data set; only its width matters here.
class TcxGridDBColumn : public QObject
{
    Q_OBJECT
public:
    explicit TcxGridDBColumn(QObject *parent = nullptr) : QObject(parent) {}
    int Width() const { return m_width; }
    void SetWidth(int width) { m_width = width; }

private:
    int m_width = 64;
};

// A memo bound to a field of a data set. MaxLength (0: no limit) holds back
// typed and pasted text beyond the limit, as the platform's edit control does;
// text set by the program is not cut.
class TDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TDBMemo(QWidget *parent = nullptr);

    TDataSource *DataSource = nullptr;
    QString DataField;

    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int maxLength) { m_maxLength = maxLength < 0 ? 0 : maxLength; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // How many characters may still be added in place of the selection; -1: no limit.
    int room() const;
    int m_maxLength = 0;
};

#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>

class TDataSet;
class TDataSource;
class TField;
class TXDBGrid;
class TXDBGridColumn;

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

#include "platform/dbcontrols.h"

#include <algorithm>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextCursor>

#include "platform/dataset.h"
#include "platform/dbgridview.h"
#include "platform/sound.h"

TXDBGridColumn::TXDBGridColumn(TXDBGrid *grid) : QObject(grid), m_grid(grid) {}

int TXDBGridColumn::Index() const
{
    return m_grid->Columns().IndexOf(this);
}

void TXDBGridColumn::SetWidth(int width)
{
    m_width = std::clamp(width, WidthMin, std::max(WidthMin, WidthMax));
    apply();
}

void TXDBGridColumn::apply()
{
    const int index = Index();
    QHeaderView *header = m_grid->horizontalHeader();
    if (index >= 0 && index < header->count())
        header->resizeSection(index, m_width);
}

TXDBGridColumn *TXDBGridColumns::Add()
{
    auto *column = new TXDBGridColumn(m_grid);
    m_items.push_back(column);
    m_grid->ColumnsChanged();
    column->apply();
    return column;
}

void TXDBGridColumns::Clear()
{
    for (TXDBGridColumn *column : m_items)
        delete column;
    m_items.clear();
    m_grid->ColumnsChanged();
}

int TXDBGridColumns::IndexOf(const TXDBGridColumn *column) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), column);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

TXDBGrid::TXDBGrid(QWidget *parent) : QTableView(parent), m_columns(this)
{
    m_titleFont = font();
    m_headerFont = font();
    setHorizontalHeader(new TXDBGridHeader(this));
    setVerticalHeader(new TXDBGridIndicator(this));
    setItemDelegate(new TXDBGridDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    // The corner above the row indicator wears the header's face.
    if ((m_corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly)))
        m_corner->installEventFilter(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Mid, QColor(0xD4, 0xD0, 0xC8)); // the lines between cells
    setPalette(pal);
    LinesCountChanged();
    // A width the user drags is the column's width from then on, within its
    // limits; sections the view sizes by itself (a new model) get the
    // columns' widths back.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
        if (index >= m_columns.Count() || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
            return;
        TXDBGridColumn *column = m_columns[index];
        const int kept = std::clamp(size, column->WidthMin, std::max(column->WidthMin, column->WidthMax));
        column->m_width = kept;
        if (kept != size)
            horizontalHeader()->resizeSection(index, kept);
    });
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] { ApplyColumnWidths(); });
}

TXDBGrid::~TXDBGrid()
{
    if (m_model)
        m_model->disconnect(this);
    m_model = nullptr;
    m_columns.Clear();
}

void TXDBGrid::SetDataSource(TDataSource *dataSource)
{
    m_dataSource = dataSource;
    if (!m_model) {
        m_model = new TXDBGridModel(this);
        connect(m_model, &TXDBGridModel::CurrentRowChanged, this, &TXDBGrid::followDataSetRow);
    }
    if (model() != m_model)
        setModel(m_model);
    m_model->SetDataSource(dataSource);
}

void TXDBGrid::DataLinkChanged()
{
    if (m_model)
        m_model->Relink();
}

void TXDBGrid::ColumnsChanged()
{
    if (m_model && model() == m_model)
        m_model->Reset();
    headerChanged();
}

void TXDBGrid::SetTitleFont(const QFont &font)
{
    m_titleFont = font;
    headerChanged();
}

void TXDBGrid::SetHeaderFont(const QFont &font)
{
    m_headerFont = font;
    headerChanged();
}

// The header's height depends on its fonts and on whether any column has a band.
void TXDBGrid::headerChanged()
{
    horizontalHeader()->updateGeometry();
    updateGeometries();
    horizontalHeader()->viewport()->update();
}

void TXDBGrid::SetLinesCount(int lines)
{
    lines = std::clamp(lines, MinLinesCount, MaxLinesCount);
    if (lines == m_linesCount)
        return;
    m_linesCount = lines;
    LinesCountChanged();
}

void TXDBGrid::LinesCountChanged()
{
    verticalHeader()->setDefaultSectionSize(m_linesCount * fontMetrics().lineSpacing() + 4);
    viewport()->update();
}

void TXDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        LinesCountChanged();
}

bool TXDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        PaintGridHeaderFace(&painter, m_corner->rect(), this, false);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// The selected row's highlight follows the focus.
void TXDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TXDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void TXDBGrid::showEvent(QShowEvent *event)
{
    DataLinkChanged();
    QTableView::showEvent(event);
}

void TXDBGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    ApplyColumnWidths();
    if (selectionModel() && model == m_model) {
        // A row the user picks becomes the data set's current row.
        connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
            verticalHeader()->viewport()->update();
            if (m_following || !current.isValid() || !m_model)
                return;
            if (TDataSet *dataSet = m_model->DataSet(); dataSet && dataSet->RecNo() != current.row()) {
                m_following = true;
                dataSet->MoveTo(current.row());
                m_following = false;
            }
        });
    }
}

void TXDBGrid::followDataSetRow(int row)
{
    if (m_following || !selectionModel() || model() != m_model)
        return;
    m_following = true;
    if (row >= 0 && row < m_model->rowCount()) {
        const int column = std::max(0, currentIndex().column());
        selectionModel()->setCurrentIndex(m_model->index(row, column),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clear();
    }
    m_following = false;
}

void TXDBGrid::ApplyColumnWidths()
{
    for (int i = 0; i < m_columns.Count(); ++i)
        m_columns[i]->apply();
}

TDBMemo::TDBMemo(QWidget *parent) : QPlainTextEdit(parent) {}

int TDBMemo::room() const
{
    if (m_maxLength <= 0)
        return -1;
    const QTextCursor cursor = textCursor();
    const int kept = document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    return std::max(0, m_maxLength - kept);
}

void TDBMemo::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool inserts = !text.isEmpty() && !text.at(0).isNull()
                         && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\r') || text.at(0) == QLatin1Char('\t'))
                         && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const int free = room();
    if (inserts && free >= 0 && text.size() > free) {
        if (free == 0) {
            MessageBeep(MB_OK);
            event->accept();
            return;
        }
        insertPlainText(text.left(free));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::insertFromMimeData(const QMimeData *source)
{
    const int free = room();
    if (free < 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    if (free == 0 && !text.isEmpty())
        MessageBeep(MB_OK);
    insertPlainText(text.left(free));
}

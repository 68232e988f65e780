/*
 * Implements a grid that shows data-set rows on a QTableView, together with its column list, table
 * model, header, row indicator, cell delegate and a memo with a length limit. TXDBGrid owns the
 * TXDBGridColumns list, and TXDBGridModel makes one table column per grid column and one row per
 * record of the data set behind the grid's data source. The model and the grid keep the view's
 * current row and the data set's current row in step in both directions, with m_following stopping
 * the echo. The header paints an optional band row above the titles that merges neighbouring
 * columns with equal band text. All faces are painted in the XP-like or classic look chosen by the
 * grid's style.
 */
#include "platform/dbcontrols.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>

#include "platform/application.h"
#include "platform/dataset.h"
#include "platform/sound.h"

TXDBGridColumn::TXDBGridColumn(TXDBGrid *grid) : QObject(grid), m_grid(grid) {}

int TXDBGridColumn::Index() const
{
    // The result is the column's position in the grid's list, or -1 when the column is not in it.
    return m_grid->Columns().IndexOf(this);
}

void TXDBGridColumn::SetWidth(int width)
{
    // The width is kept within WidthMin..WidthMax, and WidthMin wins when WidthMax is smaller,
    // e.g. min 20, max 10 and a requested 50 give 20.
    m_width = std::clamp(width, WidthMin, std::max(WidthMin, WidthMax));
    apply();
}

void TXDBGridColumn::apply()
{
    const int index = Index();
    QHeaderView *header = m_grid->horizontalHeader();
    // A column with no header section yet keeps the width; it gets applied when the sections
    // appear and ApplyColumnWidths runs.
    if (index >= 0 && index < header->count())
        header->resizeSection(index, m_width);
}

TXDBGridColumn *TXDBGridColumns::Add()
{
    // The column is parented to the grid.
    auto *column = new TXDBGridColumn(m_grid);
    m_items.push_back(column);
    // The model resets first, so the header has a section for the new column before apply sizes
    // it.
    m_grid->ColumnsChanged();
    column->apply();
    return column;
}

void TXDBGridColumns::Clear()
{
    // Each column is deleted before the list is emptied, and the grid then resets its model so
    // that no column of the view refers to them.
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
    // Both the title font and the band font start as the grid's own font.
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
    // Sets the row height from the default line count and the current font.
    LinesCountChanged();
    // A width the user drags is the column's width from then on, within its
    // limits; sections the view sizes by itself (a new model) get the
    // columns' widths back.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, Guarded([this](int index, int, int size) {
        // Only resizes made while the left mouse button is held count as the user's. Sizes the
        // view sets by itself pass through unrecorded, and sections past the column list are
        // ignored.
        if (index >= m_columns.Count() || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
            return;
        TXDBGridColumn *column = m_columns[index];
        // Clamped as in SetWidth; e.g. a drag to 5 with WidthMin 20 is stored as 20 and the
        // section is snapped back to 20.
        const int kept = std::clamp(size, column->WidthMin, std::max(column->WidthMin, column->WidthMax));
        column->m_width = kept;
        if (kept != size)
            horizontalHeader()->resizeSection(index, kept);
    }));
    // When the header gains or loses sections, for example after a model reset, the stored widths
    // are applied again.
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, Guarded([this] { ApplyColumnWidths(); }));
}

TXDBGrid::~TXDBGrid()
{
    // The model is a child of the grid; cutting its connections first stops its signals during
    // teardown from reaching this grid.
    if (m_model)
        m_model->disconnect(this);
    m_model = nullptr;
    // The columns are freed here, before the grid's QObject children go.
    m_columns.Clear();
}

void TXDBGrid::SetDataSource(TDataSource *dataSource)
{
    m_dataSource = dataSource;
    // The model is created on the first data source and reused for later ones.
    if (!m_model) {
        m_model = new TXDBGridModel(this);
        connect(m_model, &TXDBGridModel::CurrentRowChanged, this, &TXDBGrid::followDataSetRow);
    }
    // setModel is called only when the view does not show this model yet, so the selection
    // connection is not made again for the same model.
    if (model() != m_model)
        setModel(m_model);
    m_model->SetDataSource(dataSource);
}

void TXDBGrid::DataLinkChanged()
{
    // Picks up a data set that was put into the data source after SetDataSource ran.
    if (m_model)
        m_model->Relink();
}

void TXDBGrid::ColumnsChanged()
{
    // The reset makes the view read columnCount again from the column list.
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
    // The header's size hint is asked for again, so the view lays out the new height from
    // BandHeight and TitleHeight.
    horizontalHeader()->updateGeometry();
    updateGeometries();
    horizontalHeader()->viewport()->update();
}

void TXDBGrid::SetLinesCount(int lines)
{
    // The count is clamped to MinLinesCount..MaxLinesCount, and a value that is unchanged after
    // clamping does nothing.
    lines = std::clamp(lines, MinLinesCount, MaxLinesCount);
    if (lines == m_linesCount)
        return;
    m_linesCount = lines;
    LinesCountChanged();
}

void TXDBGrid::LinesCountChanged()
{
    // Each row gets room for the line count plus 4 pixels, e.g. 2 lines at a line spacing of 16
    // give 36.
    verticalHeader()->setDefaultSectionSize(m_linesCount * fontMetrics().lineSpacing() + 4);
    viewport()->update();
}

void TXDBGrid::changeEvent(QEvent *event)
{
    RunHandler([&] {
        QTableView::changeEvent(event);
        // A new font changes the line spacing, so the row height is worked out again after the
        // base class has taken the font.
        if (event->type() == QEvent::FontChange)
            LinesCountChanged();
    });
}

bool TXDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    return RunHandlerOr(false, [&]() -> bool {
        // Returning true after painting the face stops the button's own painting.
        if (watched == m_corner && event->type() == QEvent::Paint) {
            QPainter painter(m_corner);
            PaintGridHeaderFace(&painter, m_corner->rect(), this, false);
            return true;
        }
        return QTableView::eventFilter(watched, event);
    });
}

// The selected row's highlight follows the focus.
void TXDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // The repaint is needed because the delegate shows the selection only while the grid has the
    // focus.
    viewport()->update();
}

void TXDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void TXDBGrid::showEvent(QShowEvent *event)
{
    RunHandler([&] {
        // Relinking before the view shows picks up a data set that was put into the data source
        // while the grid was hidden.
        DataLinkChanged();
        QTableView::showEvent(event);
    });
}

void TXDBGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    // A new model rebuilds the header sections, so the widths are put back on them.
    ApplyColumnWidths();
    if (selectionModel() && model == m_model) {
        // A row the user picks becomes the data set's current row.
        connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                Guarded([this](const QModelIndex &current, const QModelIndex &) {
                    // The indicator arrow follows the view's current row, so it is repainted on
                    // each change.
                    verticalHeader()->viewport()->update();
                    // When m_following is set, the change came from the data set through
                    // followDataSetRow, and moving the data set again would echo it.
                    if (m_following || !current.isValid() || !m_model)
                        return;
                    if (TDataSet *dataSet = m_model->DataSet(); dataSet && dataSet->RecNo() != current.row()) {
                        // The flag keeps the CurrentChanged that MoveTo emits from coming back
                        // into followDataSetRow.
                        m_following = true;
                        dataSet->MoveTo(current.row());
                        m_following = false;
                    }
                }));
    }
}

void TXDBGrid::followDataSetRow(int row)
{
    // Acts only while the view shows this grid's own model, and not for a change that the view
    // itself started.
    if (m_following || !selectionModel() || model() != m_model)
        return;
    m_following = true;
    if (row >= 0 && row < m_model->rowCount()) {
        // Keeps the current column, or the first one when none is current (-1).
        const int column = std::max(0, currentIndex().column());
        selectionModel()->setCurrentIndex(m_model->index(row, column),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        // A row of -1 or out of range clears the selection, as after the data set closes or
        // empties.
        selectionModel()->clear();
    }
    m_following = false;
}

void TXDBGrid::ApplyColumnWidths()
{
    for (int i = 0; i < m_columns.Count(); ++i)
        m_columns[i]->apply();
}

TCheckBoxState CheckBoxStateOf(const QString &text, const QString &checkBoxValues)
{
    // checkBoxValues holds the checked text, optionally followed by ';' and the unchecked text.
    const qsizetype semicolon = checkBoxValues.indexOf(QLatin1Char(';'));
    const QStringView values(checkBoxValues);
    const QStringView checked = semicolon < 0 ? values : values.left(semicolon);
    const QStringView unchecked = semicolon < 0 ? QStringView() : values.mid(semicolon + 1);
    // E.g. with "Y;N", "Y" is checked, "N" unchecked and any other text none. With "Y" alone only
    // "Y" matches, and every other text is none.
    if (text == checked)
        return TCheckBoxState::Checked;
    if (semicolon >= 0 && text == unchecked)
        return TCheckBoxState::Unchecked;
    return TCheckBoxState::None;
}

TField *ColumnField(const TDataSet *dataSet, const TXDBGridColumn *column)
{
    // A column without a field name, or a grid without a data set or the field, gives no field and
    // the cell shows nothing.
    if (!dataSet || column->FieldName.isEmpty())
        return nullptr;
    return dataSet->FindField(column->FieldName);
}

// ---- model

TXDBGridModel::TXDBGridModel(TXDBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

void TXDBGridModel::SetDataSource(TDataSource *dataSource)
{
    m_source = dataSource;
    // Relink resets the model only when the linked data set changes, so when it stays the same the
    // model is reset here so that the new source still refreshes the view.
    const TDataSet *before = m_linked;
    Relink();
    if (m_linked == before)
        Reset();
}

TDataSet *TXDBGridModel::DataSet() const
{
    return m_linked.data();
}

void TXDBGridModel::Relink()
{
    // The data set is read from the source on each call, since the source's DataSet field can
    // change without any signal.
    TDataSet *dataSet = m_source ? m_source->DataSet : nullptr;
    if (dataSet == m_linked)
        return;
    // All connections from the old data set to this model are dropped before the new one is
    // linked.
    if (m_linked)
        disconnect(m_linked, nullptr, this, nullptr);
    m_linked = dataSet;
    if (dataSet) {
        // Opening, closing or any other change of the rows resets the whole model, while a move of
        // the current row only moves the selection.
        connect(dataSet, &TDataSet::DataChanged, this, &TXDBGridModel::Reset);
        connect(dataSet, &TDataSet::CurrentChanged, this, &TXDBGridModel::CurrentRowChanged);
        // As the platform's data source forgets a data set that is freed.
        connect(dataSet, &QObject::destroyed, this, Guarded([this, dataSet] {
            // The source is cleared only if it still points at the freed data set.
            if (m_source && m_source->DataSet == dataSet)
                m_source->DataSet = nullptr;
            Reset();
        }));
    }
    Reset();
}

void TXDBGridModel::Reset()
{
    // An empty begin/end pair makes the views query all rows and columns again.
    beginResetModel();
    endResetModel();
    const TDataSet *dataSet = DataSet();
    // A reset drops the selection, so the view is told the current row again: -1 when nothing is
    // linked or the set is closed.
    emit CurrentRowChanged(dataSet && dataSet->Active() ? dataSet->RecNo() : -1);
}

int TXDBGridModel::rowCount(const QModelIndex &parent) const
{
    return RunHandlerOr(0, [&]() -> int {
        const TDataSet *dataSet = DataSet();
        // A closed data set shows no rows.
        if (parent.isValid() || !dataSet || !dataSet->Active())
            return 0;
        return dataSet->RecordCount();
    });
}

int TXDBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid->Columns().Count();
}

Qt::Alignment TXDBGridModel::CellAlignment(int column) const
{
    if (column < 0 || column >= m_grid->Columns().Count())
        return Qt::AlignLeft;
    const TXDBGridColumn *c = m_grid->Columns()[column];
    // A horizontal alignment set on the column wins; otherwise numeric fields align right and all
    // others left.
    if (c->Alignment & Qt::AlignHorizontal_Mask)
        return c->Alignment & Qt::AlignHorizontal_Mask;
    const TField *field = ColumnField(DataSet(), c);
    return field && field->IsNumeric() ? Qt::AlignRight : Qt::AlignLeft;
}

QVariant TXDBGridModel::data(const QModelIndex &index, int role) const
{
    return RunHandlerOr(QVariant(), [&]() -> QVariant {
        if (!index.isValid() || index.column() >= m_grid->Columns().Count())
            return {};
        const TXDBGridColumn *column = m_grid->Columns()[index.column()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::CheckStateRole: {
            const TDataSet *dataSet = DataSet();
            const TField *field = ColumnField(dataSet, column);
            if (!field)
                return {};
            // The cell's own row is read through ValueAt, so painting never moves the data set's
            // current row. The value is then formatted as the field displays it.
            const QString text = field->DisplayTextOf(dataSet->ValueAt(index.row(), field->Index()));
            // Plain columns give text and no check state. Check-box columns give no text, only a
            // state taken from the text.
            if (!column->CheckBox)
                return role == Qt::DisplayRole ? QVariant(text) : QVariant();
            if (role == Qt::DisplayRole)
                return {};
            switch (CheckBoxStateOf(text, column->CheckBoxValues)) {
            case TCheckBoxState::Checked: return Qt::Checked;
            case TCheckBoxState::Unchecked: return Qt::Unchecked;
            // A text matching neither value gives no state, and the delegate then leaves the cell
            // blank.
            case TCheckBoxState::None: return {};
            }
            return {};
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(CellAlignment(index.column()) | Qt::AlignVCenter);
        default:
            return {};
        }
    });
}

QVariant TXDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return RunHandlerOr(QVariant(), [&]() -> QVariant {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_grid->Columns().Count())
            return {};
        const TXDBGridColumn *column = m_grid->Columns()[section];
        switch (role) {
        // An empty caption falls back to the field name.
        case Qt::DisplayRole: return column->Title.Caption.isEmpty() ? column->FieldName : column->Title.Caption;
        case Qt::TextAlignmentRole: return QVariant::fromValue(column->Title.Alignment);
        default: return {};
        }
    });
}

Qt::ItemFlags TXDBGridModel::flags(const QModelIndex &index) const
{
    // Cells can be selected but have no editable flag.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- look

namespace {
const QColor kXPFaceTop(0xFF, 0xFF, 0xFF);
const QColor kXPFaceBottom(0xEB, 0xEA, 0xDB);
const QColor kXPShade1(0xE2, 0xDE, 0xCD);
const QColor kXPShade2(0xD6, 0xD2, 0xC2);
const QColor kXPShade3(0xCB, 0xC7, 0xB8);
const QColor kXPDivider(0xC7, 0xC5, 0xB2);
const QColor kXPSelection(0x31, 0x6A, 0xC5);

void drawClippedText(QPainter *p, const QRect &r, Qt::Alignment alignment, const QString &text, bool wrap)
{
    // The clip is intersected with the painter's current clip and restored afterwards, so long
    // text stays inside its rectangle.
    p->save();
    p->setClipRect(r, Qt::IntersectClip);
    p->drawText(r, int(alignment) | (wrap ? Qt::TextWordWrap : 0), text);
    p->restore();
}
} // namespace

// XP-like: a light gradient with a shaded foot and thin dividers; else the
// classic raised button face.
void PaintGridHeaderFace(QPainter *p, const QRect &r, const TXDBGrid *grid, bool rightDivider)
{
    // The XP face is a vertical gradient with three shade lines on its bottom three pixel rows.
    if (grid->GridStyle.VisualStyle == vsXPStyle) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, kXPFaceTop);
        g.setColorAt(1, kXPFaceBottom);
        p->fillRect(r, g);
        p->setPen(kXPShade1);
        p->drawLine(r.left(), r.bottom() - 2, r.right(), r.bottom() - 2);
        p->setPen(kXPShade2);
        p->drawLine(r.left(), r.bottom() - 1, r.right(), r.bottom() - 1);
        p->setPen(kXPShade3);
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        // The divider needs a height of at least 9, since it leaves 3 pixels free at the top and 4
        // at the bottom.
        if (rightDivider && r.height() > 8) {
            p->setPen(kXPDivider);
            p->drawLine(r.right() - 1, r.top() + 3, r.right() - 1, r.bottom() - 4);
            p->setPen(Qt::white);
            p->drawLine(r.right(), r.top() + 3, r.right(), r.bottom() - 4);
        }
        return;
    }
    // The classic face has light lines on the top and left and dark lines on the bottom and right.
    const QPalette &pal = grid->palette();
    p->fillRect(r, pal.button());
    p->setPen(pal.light().color());
    p->drawLine(r.topLeft(), r.topRight());
    p->drawLine(r.topLeft(), r.bottomLeft());
    p->setPen(pal.dark().color());
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomRight());
}

TXDBGridHeader::TXDBGridHeader(TXDBGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
{
    // Titles cannot be clicked or moved; sections can still be resized, and the grid's
    // sectionResized handler records those sizes.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sections may shrink to 4 pixels here; each column's own limits are applied by the grid.
    setMinimumSectionSize(4);
}

QString TXDBGridHeader::bandText(int logicalIndex) const
{
    if (logicalIndex < 0 || logicalIndex >= m_grid->Columns().Count())
        return {};
    return m_grid->Columns()[logicalIndex]->Title.Header;
}

int TXDBGridHeader::BandHeight() const
{
    // One column with band text gives the whole header a band row as tall as the band font's
    // height plus 4; without any, the band takes no room.
    for (int i = 0; i < m_grid->Columns().Count(); ++i)
        if (!m_grid->Columns()[i]->Title.Header.isEmpty())
            return QFontMetrics(m_grid->HeaderFont()).height() + 4;
    return 0;
}

int TXDBGridHeader::TitleHeight() const
{
    // The title row is the title font's height plus 6.
    return QFontMetrics(m_grid->TitleFont()).height() + 6;
}

std::pair<int, int> TXDBGridHeader::BandSpan(int logicalIndex) const
{
    const QString text = bandText(logicalIndex);
    if (text.isEmpty())
        return {-1, -1};
    // Neighbouring columns with equal band text form one span. E.g. bands "A", "A", "B" give 0..1
    // for column 1 and 2..2 for column 2; equal texts with another text between them form separate
    // spans.
    int first = logicalIndex;
    while (first > 0 && bandText(first - 1) == text)
        --first;
    int last = logicalIndex;
    while (last + 1 < m_grid->Columns().Count() && bandText(last + 1) == text)
        ++last;
    return {first, last};
}

QRect TXDBGridHeader::BandRect(int logicalIndex) const
{
    const auto [first, last] = BandSpan(logicalIndex);
    // A span that reaches past the header's sections has no rectangle.
    if (first < 0 || last >= count())
        return {};
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    // The band sits at the top, BandHeight tall, and spans its sections in viewport positions, so
    // it scrolls with them.
    return QRect(left, 0, right - left, BandHeight());
}

QSize TXDBGridHeader::sizeHint() const
{
    return RunHandlerOr(QSize(), [&]() -> QSize {
        QSize size = QHeaderView::sizeHint();
        // The height is the band row plus the title row, while the width stays the base class's.
        size.setHeight(BandHeight() + TitleHeight());
        return size;
    });
}

void TXDBGridHeader::paintFace(QPainter *painter, const QRect &rect) const
{
    PaintGridHeaderFace(painter, rect, m_grid, true);
}

void TXDBGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    RunHandler([&] {
        if (logicalIndex < 0 || logicalIndex >= m_grid->Columns().Count()) {
            paintFace(painter, rect);
            return;
        }
        const TXDBGridColumn *column = m_grid->Columns()[logicalIndex];
        QRect title = rect;
        // Columns with band text leave the top BandHeight pixels to paintEvent; those without it
        // paint their title face over the full height.
        if (!column->Title.Header.isEmpty())
            title.setTop(rect.top() + BandHeight());
        painter->save();
        paintFace(painter, title);
        painter->setFont(m_grid->TitleFont());
        painter->setPen(m_grid->palette().color(QPalette::ButtonText));
        const QString caption = column->Title.Caption.isEmpty() ? column->FieldName : column->Title.Caption;
        const Qt::Alignment horizontal = column->Title.Alignment & Qt::AlignHorizontal_Mask;
        // The text is inset 3 pixels on the left, 4 on the right, 1 at the top and 2 at the
        // bottom, and is centred vertically; a title with no horizontal alignment aligns left.
        drawClippedText(painter, title.adjusted(3, 1, -4, -2), (horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter,
                        caption, false);
        painter->restore();
    });
}

void TXDBGridHeader::paintEvent(QPaintEvent *event)
{
    RunHandler([&] {
        // The sections are painted first and the bands over them.
        QHeaderView::paintEvent(event);
        QPainter painter(viewport());
        // The header face goes on past the last column, as on the platform's grids.
        const int end = count() > 0 ? sectionViewportPosition(count() - 1) + sectionSize(count() - 1) : 0;
        if (end < viewport()->width())
            PaintGridHeaderFace(&painter, QRect(end, 0, viewport()->width() - end, viewport()->height()), m_grid, false);
        if (BandHeight() == 0)
            return;
        painter.setFont(m_grid->HeaderFont());
        for (int i = 0; i < count(); ++i) {
            const auto [first, last] = BandSpan(i);
            // Each span is drawn once, from its first column.
            if (first != i)
                continue;
            const QRect r = BandRect(i);
            // Spans outside the area being repainted are skipped.
            if (!r.intersects(event->rect()))
                continue;
            paintFace(&painter, r);
            painter.setPen(m_grid->palette().color(QPalette::ButtonText));
            drawClippedText(&painter, r.adjusted(2, 0, -2, -2), Qt::AlignCenter, bandText(i), false);
        }
    });
}

TXDBGridIndicator::TXDBGridIndicator(TXDBGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    // Rows cannot be resized by hand; the grid sets their height through setDefaultSectionSize.
    setSectionResizeMode(QHeaderView::Fixed);
}

QSize TXDBGridIndicator::sizeHint() const
{
    return {12, QHeaderView::sizeHint().height()};
}

void TXDBGridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    RunHandler([&] {
        painter->save();
        PaintGridHeaderFace(painter, rect, m_grid, false);
        if (m_grid->GridStyle.VisualStyle == vsXPStyle) {
            painter->setPen(kXPShade3);
            painter->drawLine(rect.topRight(), rect.bottomRight());
        }
        const QModelIndex current = m_grid->currentIndex();
        // Only the view's current row gets the arrow, a triangle 4 pixels wide and 8 tall around
        // the section's centre.
        if (current.isValid() && current.row() == logicalIndex) {
            const QPoint c = rect.center();
            const QPolygon arrow({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)});
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::black);
            painter->drawPolygon(arrow);
        }
        painter->restore();
    });
}

TXDBGridDelegate::TXDBGridDelegate(TXDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void TXDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    RunHandler([&] {
        // As on the platform's data grids, the row shows as selected only while the grid has the focus;
        // the indicator keeps marking the current row.
        const bool selected = (option.state & QStyle::State_Selected) && m_grid->hasFocus();
        const QPalette &pal = option.palette;
        const bool xp = m_grid->GridStyle.VisualStyle == vsXPStyle;
        QColor back = pal.color(QPalette::Base);
        QColor fore = pal.color(QPalette::Text);
        if (selected) {
            // The XP style uses its own selection colour, and the classic style the palette's
            // highlight.
            back = xp ? kXPSelection : pal.color(QPalette::Highlight);
            fore = pal.color(QPalette::HighlightedText);
        }
        painter->fillRect(option.rect, back);

        const int column = index.column();
        const bool isCheckBox = column < m_grid->Columns().Count() && m_grid->Columns()[column]->CheckBox;
        if (isCheckBox) {
            const QVariant state = index.data(Qt::CheckStateRole);
            // A check-box cell whose text matches neither value keeps only its background.
            if (!state.isValid())
                return;
            QStyleOptionButton box;
            box.state = QStyle::State_Enabled
                        | (state.value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
            const QStyle *style = m_grid->style();
            const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &box, m_grid);
            const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &box, m_grid);
            // The box takes the style's indicator size and is centred in the cell.
            box.rect = QRect(0, 0, w, h);
            box.rect.moveCenter(option.rect.center());
            box.palette = pal;
            // The box's base is white whatever the palette or the selection.
            box.palette.setColor(QPalette::Base, Qt::white);
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_grid);
            return;
        }

        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return;
        // More than one line per row turns on word wrap and puts the text at the top, keeping its
        // horizontal alignment.
        const bool wrap = m_grid->LinesCount() > 1;
        Qt::Alignment alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        if (wrap)
            alignment = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
        painter->save();
        painter->setFont(option.font);
        painter->setPen(fore);
        // The text is inset 2 pixels at the sides and 1 at the top and bottom.
        drawClippedText(painter, option.rect.adjusted(2, 1, -2, -1), alignment, text, wrap);
        painter->restore();
    });
}

TDBMemo::TDBMemo(QWidget *parent) : QPlainTextEdit(parent) {}

int TDBMemo::room() const
{
    // A limit of 0 or less means no limit, shown as a room of -1.
    if (m_maxLength <= 0)
        return -1;
    const QTextCursor cursor = textCursor();
    // characterCount counts one extra paragraph end, hence the -1. The selection is subtracted
    // because typing replaces it: a limit of 10 with 8 characters and 3 selected gives a room of
    // 10 - 5 = 5.
    const int kept = document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    return std::max(0, m_maxLength - kept);
}

void TDBMemo::keyPressEvent(QKeyEvent *event)
{
    RunHandler([&] {
        const QString text = event->text();
        // Only printable characters, Enter and Tab without Ctrl or Alt count as inserting; every
        // other key, such as Backspace, goes to the base class.
        const bool inserts = !text.isEmpty() && !text.at(0).isNull()
                             && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\r') || text.at(0) == QLatin1Char('\t'))
                             && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const int free = room();
        // Text that fits goes to the base class. Longer text is cut to the room, and with no room
        // at all the key beeps and is dropped.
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
    });
}

void TDBMemo::insertFromMimeData(const QMimeData *source)
{
    RunHandler([&] {
        const int free = room();
        // Without a limit, or for data that has no text, the base class inserts as usual.
        if (free < 0 || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        const QString text = source->text();
        // A paste into a full memo beeps and inserts nothing; otherwise the text is cut to the
        // room, e.g. a room of 3 and a paste of "abcdef" insert "abc".
        if (free == 0 && !text.isEmpty())
            MessageBeep(MB_OK);
        insertPlainText(text.left(free));
    });
}

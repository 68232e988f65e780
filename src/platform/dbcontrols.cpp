#include "platform/dbcontrols.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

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
    column->apply();
    return column;
}

void TXDBGridColumns::Clear()
{
    for (TXDBGridColumn *column : m_items)
        delete column;
    m_items.clear();
}

int TXDBGridColumns::IndexOf(const TXDBGridColumn *column) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), column);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

TXDBGrid::TXDBGrid(QWidget *parent) : QTableView(parent), m_columns(this)
{
    LinesCountChanged();
    // A width the user drags is the column's width from then on; sections the
    // view sizes by itself (a new model) get the columns' widths back.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
        if (index < m_columns.Count() && (QGuiApplication::mouseButtons() & Qt::LeftButton))
            m_columns[index]->m_width = size;
    });
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] { ApplyColumnWidths(); });
}

TXDBGrid::~TXDBGrid()
{
    m_columns.Clear();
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
}

void TXDBGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    ApplyColumnWidths();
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

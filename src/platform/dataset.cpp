/*
 * Implements an in-memory data set whose fields read and write rows through their position in the
 * set's field list. TDataSet owns the TField objects and the rows, and each field's m_index is its
 * slot in every row. While AppendRow runs OnCalcFields, m_calcRow points at the row being built,
 * so Value and SetValue of any field work on that row instead of the current one. Open and Close
 * clear the rows around the derived InternalOpen and InternalClose and emit DataChanged.
 * Navigation emits CurrentChanged.
 */
#include "platform/dataset.h"

#include <QDate>
#include <QDateTime>

#include "platform/exceptions.h"
#include "platform/formatsettings.h"

TField::TField(TDataSet *dataSet, QString fieldName, TFieldType dataType, int size, TFieldKind kind)
    : m_dataSet(dataSet), m_fieldName(std::move(fieldName)), m_dataType(dataType), m_size(size), m_kind(kind)
{
}

QVariant TField::Value() const
{
    // During calculation the row being built takes precedence over the current row, so the handler
    // reads the values of that row.
    if (m_dataSet->m_calcRow)
        return m_dataSet->m_calcRow->at(size_t(m_index));
    // A current row of -1 means the set is empty or closed, and every field then reads as null.
    if (m_dataSet->m_current < 0)
        return {};
    return m_dataSet->m_rows.at(size_t(m_dataSet->m_current)).at(size_t(m_index));
}

bool TField::IsNull() const
{
    // Both an invalid variant and a null-typed one count as null.
    return !Value().isValid() || Value().isNull();
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return {};
    // Floats here keep up to 15 significant digits with a '.' point, e.g. 1234.5 gives "1234.5",
    // whatever the settings' separator or currency flag.
    if (m_dataType == TFieldType::ftFloat)
        return QString::number(v.toDouble(), 'g', 15);
    return DisplayTextOf(v);
}

qint64 TField::AsInteger() const
{
    const QVariant v = Value();
    return v.isValid() && !v.isNull() ? v.toLongLong() : 0;
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    return v.isValid() && !v.isNull() ? v.toDouble() : 0.0;
}

QString TField::DisplayText() const
{
    return DisplayTextOf(Value());
}

QString TField::DisplayTextOf(const QVariant &v) const
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (m_dataType) {
    case TFieldType::ftDate: return DateToStr(v.toDate());
    case TFieldType::ftDateTime: return DateTimeToStr(v.toDateTime());
    case TFieldType::ftFloat: {
        // Currency fields use the settings' currency format. Other floats keep 15 significant
        // digits and swap '.' for the settings' separator, e.g. 0.25 with ',' gives "0,25".
        if (Currency)
            return CurrToStr(v.toDouble());
        QString s = QString::number(v.toDouble(), 'g', 15);
        return s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    }
    // Whole numbers and texts use QVariant's own conversion to text.
    default: return v.toString();
    }
}

bool TField::IsNumeric() const
{
    switch (m_dataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat: return true;
    default: return false;
    }
}

void TField::SetValue(const QVariant &value)
{
    // Inside OnCalcFields the write goes into the row being appended, which is how calculated
    // values end up in the stored row.
    if (m_dataSet->m_calcRow) {
        (*m_dataSet->m_calcRow)[size_t(m_index)] = value;
        return;
    }
    // Outside calculation a row must be current; the write then goes straight into the stored row.
    if (m_dataSet->m_current < 0)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    m_dataSet->m_rows[size_t(m_dataSet->m_current)][size_t(m_index)] = value;
}

TDataSet::TDataSet(QObject *parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

TField *TDataSet::AddField(const QString &fieldName, TFieldType dataType, int size, TFieldKind kind)
{
    auto f = std::make_unique<TField>(this, fieldName, dataType, size, kind);
    // The index is the field's slot in every row, so it equals the field's position in m_fields;
    // RemoveFields renumbers to keep this.
    f->m_index = int(m_fields.size());
    m_fields.push_back(std::move(f));
    return m_fields.back().get();
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    // The search is linear and ignores case; when names repeat, the first match wins.
    for (const auto &f : m_fields)
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &fieldName) const
{
    if (TField *f = FindField(fieldName))
        return f;
    // The message is prefixed with the data set's object name when it has one, e.g. "Orders: Field
    // 'X' not found".
    QString owner = objectName();
    throw EDatabaseError((owner.isEmpty() ? QString() : owner + QStringLiteral(": "))
                         + QStringLiteral("Field '%1' not found").arg(fieldName));
}

void TDataSet::Open()
{
    // Opening a data set that is already open does nothing and keeps its rows.
    if (m_active)
        return;
    ClearRows();
    InternalOpen();
    m_active = true;
    // The first row becomes current; an empty result leaves -1 with Eof set.
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    emit DataChanged();
}

void TDataSet::Close()
{
    if (!m_active)
        return;
    InternalClose();
    ClearRows();
    m_active = false;
    emit DataChanged();
}

void TDataSet::First()
{
    // First emits CurrentChanged even on an empty set, with -1.
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
    emit CurrentChanged(m_current);
}

void TDataSet::Next()
{
    // At the last row Next only sets Eof and keeps the row. A loop of the form while (!Eof()) {
    // ...; Next(); } therefore visits 3 rows as 0, 1, 2 and then stops.
    if (m_current + 1 < int(m_rows.size())) {
        ++m_current;
        emit CurrentChanged(m_current);
    } else {
        m_eof = true;
    }
}

void TDataSet::MoveTo(int row)
{
    // A row out of range is ignored, with no signal and no change of Eof.
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_current = row;
    m_eof = false;
    emit CurrentChanged(m_current);
}

QVariant TDataSet::ValueAt(int row, int fieldIndex) const
{
    // Positions out of range read as null instead of throwing.
    if (row < 0 || row >= int(m_rows.size()) || fieldIndex < 0 || fieldIndex >= int(m_fields.size()))
        return {};
    return m_rows[size_t(row)][size_t(fieldIndex)];
}

void TDataSet::ClearRows()
{
    m_rows.clear();
    m_current = -1;
    m_eof = true;
}

void TDataSet::AppendRow(std::vector<QVariant> values)
{
    // The values are padded or cut to one slot per field, so the calculated slots exist even when
    // the caller passes only data values.
    values.resize(m_fields.size());
    if (OnCalcFields) {
        // Calculated slots start null, so a handler that leaves one alone leaves it null.
        for (const auto &f : m_fields)
            if (f->FieldKind() == TFieldKind::fkCalculated)
                values[size_t(f->Index())] = QVariant();
        // m_calcRow points at the local row only while the handler runs. It is reset on a throw as
        // well, so later reads go back to the current row.
        m_calcRow = &values;
        try {
            OnCalcFields(*this);
        } catch (...) {
            m_calcRow = nullptr;
            throw;
        }
        m_calcRow = nullptr;
    }
    // Rows are added without a signal; Open emits DataChanged once after InternalOpen.
    m_rows.push_back(std::move(values));
}

void TDataSet::RemoveFields(TFieldKind kind)
{
    // After the erase, each remaining field gets its new position as its index.
    std::erase_if(m_fields, [kind](const auto &f) { return f->FieldKind() == kind; });
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->m_index = int(i);
}

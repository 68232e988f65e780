#pragma once

#include <limits>
#include <vector>

#include <firebird/Interface.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include "platform/dataset.h"

// How the values of a result's columns become the values of our fields.
namespace Fb {

// How one column of the result reaches its field.
struct Column
{
    unsigned type = 0;
    int subType = 0;
    unsigned charSet = 0; // of a text or text blob, as the connection gives it: collation in the high byte
    int scale = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    int fieldIndex = -1;
    TFieldType fieldType = TFieldType::ftUnknown;
    bool coerce = false; // the field's type differs from what the column gives
};


// How the bytes of a text column become characters. Windows programs write
// their texts through the ISO8859_1 connection in their own code page, and
// columns of character set NONE come raw, so both read as Windows-1252, as
// Windows shows them, whatever their collation. The server hands columns of
// other character sets (WIN1252, UTF8) to that connection translated into
// ISO8859_1 and numbered so, and cannot send a value holding a character
// Latin-1 lacks; only OCTETS comes untouched and keeps a character per byte.
enum class TextCoding { Latin1, Windows1252 };
TextCoding CodingOf(unsigned charSet);
QString DecodeText(TextCoding coding, QByteArrayView bytes);

// The field type a column gives by itself.
TFieldType NaturalType(unsigned type, int subType, int scale);
// Whether a column of one type fills a field of the other without conversion:
// whole numbers of any width are stored alike, so only a change of kind counts.
bool SameKind(TFieldType a, TFieldType b);
// A value converted to a field's type.
QVariant Coerce(const QVariant &v, TFieldType to);

// Local date-times without asking the time zone for every row: the offset is
// looked up once per day, and a day on which it changes (a daylight-saving
// switch) takes the slow road.
class LocalStamps
{
public:
    QDateTime Make(const QDate &date, const QTime &time)
    {
        const qint64 day = date.toJulianDay();
        auto it = m_offsets.constFind(day);
        if (it == m_offsets.cend()) {
            const int start = QDateTime(date, QTime(0, 0)).offsetFromUtc();
            const int end = QDateTime(date, QTime(23, 59, 59, 999)).offsetFromUtc();
            it = m_offsets.insert(day, start == end ? start : kChanging);
        }
        if (*it == kChanging)
            return QDateTime(date, time);
        return QDateTime(date, time, Qt::OffsetFromUTC, *it);
    }

private:
    static constexpr int kChanging = std::numeric_limits<int>::min();
    QHash<qint64, int> m_offsets;
};

// Texts of one column: a value equal to the row before's shares its string
// (the customer's name and town repeats on every line), and one-letter flags
// come from a table, so most cells cost no allocation.
class ColumnTexts
{
public:
    explicit ColumnTexts(TextCoding coding) : m_coding(coding) {}

    QString Make(const char *p, qsizetype len)
    {
        if (len == 0)
            return QString();
        if (len == 1) {
            QString &s = m_single[static_cast<unsigned char>(*p)];
            if (s.isNull())
                s = DecodeText(m_coding, QByteArrayView(p, 1));
            return s;
        }
        if (len == m_lastBytes.size() && std::memcmp(p, m_lastBytes.constData(), size_t(len)) == 0)
            return m_last;
        m_lastBytes = QByteArray(p, len);
        m_last = DecodeText(m_coding, QByteArrayView(p, len));
        return m_last;
    }

private:
    TextCoding m_coding;
    QString m_single[256];
    QByteArray m_lastBytes;
    QString m_last;
};

// Reads the columns of one result, row after row.
class RowReader
{
public:
    RowReader(Firebird::IAttachment *att, Firebird::ITransaction *tra, const std::vector<Column> &columns)
        : m_att(att), m_tra(tra)
    {
        m_texts.reserve(columns.size());
        for (const Column &c : columns)
            m_texts.emplace_back(CodingOf(c.charSet));
    }
    // Column col of the message msg; blobs are read from the transaction.
    QVariant Read(const Column &c, const unsigned char *msg, size_t col);

private:
    Firebird::IAttachment *m_att;
    Firebird::ITransaction *m_tra;
    LocalStamps m_stamps;
    std::vector<ColumnTexts> m_texts;
};

} // namespace Fb

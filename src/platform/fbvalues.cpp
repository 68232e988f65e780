/*
 * Turns the bytes of a Firebird output message into QVariant values for data-set fields.
 * NaturalType picks a field type from a column's SQL type. SameKind and Coerce decide on and carry
 * out a conversion when a persistent field's type differs. RowReader::Read decodes one column of a
 * fetched message at the offsets the metadata gave. Texts pass through per-column ColumnTexts
 * using the coding CodingOf picks, and timestamps pass through LocalStamps. Blobs are read in full
 * through the attachment and transaction the reader holds, so both must stay open while rows are
 * read.
 */
#include "platform/fbvalues.h"

#include <algorithm>

#include <QDate>
#include <QTime>

#include "platform/codepage.h"
#include "platform/fbclient.h"

using namespace Firebird;

namespace Fb {

namespace {

constexpr qint64 kIscBaseJulianDay = 2400001; // 17 November 1858, day 0 of ISC_DATE

// Character set numbers, as RDB$CHARACTER_SETS has them.
constexpr unsigned kCharSetNone = 0;
constexpr unsigned kCharSetIso8859_1 = 21;

// One division, so 125 with scale -2 reads exactly as the literal 1.25 does.
double Scaled(qint64 v, int scale)
{
    // These are exact powers of ten up to 1e18. Dividing by an exact power rounds once, whereas
    // multiplying by an inexact 0.01 would round twice.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    // A positive scale clamps to 0, which means no division, and a scale below -18 clamps to 18.
    // Scale -2 gives k = 2, so 125 / 1e2 = 1.25.
    const int k = std::clamp(-scale, 0, 18);
    return double(v) / kPowers[k];
}

// The kind of value a field holds.
int Kind(TFieldType t)
{
    // Whole numbers of every width share kind 1, and texts and memos share kind 2. Every other
    // type gets a kind of its own, taken from its enum value plus 10.
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return 1;
    case TFieldType::ftString:
    case TFieldType::ftMemo: return 2;
    default: return 10 + int(t);
    }
}

// Reads the whole blob into memory in 16 KB chunks until getSegment reports no more data. A
// segment longer than the chunk arrives over several calls, each appended in order.
QByteArray ReadBlob(IAttachment *att, ITransaction *tra, const ISC_QUAD *id)
{
    Status st;
    Ref<IBlob> blob(att->openBlob(&st, tra, const_cast<ISC_QUAD *>(id), 0, nullptr));
    QByteArray data;
    char chunk[16384];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        if (rc == IStatus::RESULT_NO_DATA)
            break;
        data.append(chunk, int(got));
    }
    blob->close(&st);
    // On success, close() ends the blob interface itself, so the Ref gives it up instead of
    // releasing it a second time.
    blob.take();
    return data;
}

} // namespace

// NONE (0) and ISO8859_1 (21) read as Windows-1252, and every other set reads as Latin-1. For
// example, 21 + 8 x 256 = 2069 masks back to 21.
TextCoding CodingOf(unsigned charSet)
{
    // A collated column's number carries the collation above the character set (IT_IT: 21 + 8 x 256).
    const unsigned set = charSet & 0xFFu;
    return set == kCharSetNone || set == kCharSetIso8859_1 ? TextCoding::Windows1252 : TextCoding::Latin1;
}

QString DecodeText(TextCoding coding, QByteArrayView bytes)
{
    // Latin-1 maps each byte to the code point of the same value, so it never fails on any byte.
    return coding == TextCoding::Windows1252 ? FromWindows1252(bytes) : QString::fromLatin1(bytes);
}

// A nonzero scale turns any integer column into a float, which Read produces through Scaled. Only
// blob subtype 1 (text) becomes a memo; other blobs stay binary. Types not listed, SQL_BOOLEAN
// among them, give ftUnknown.
TFieldType NaturalType(unsigned type, int subType, int scale)
{
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING: return TFieldType::ftString;
    case SQL_SHORT: return scale ? TFieldType::ftFloat : TFieldType::ftSmallint;
    case SQL_LONG: return scale ? TFieldType::ftFloat : TFieldType::ftInteger;
    case SQL_INT64: return scale ? TFieldType::ftFloat : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFieldType::ftFloat;
    case SQL_TYPE_DATE: return TFieldType::ftDate;
    case SQL_TIMESTAMP: return TFieldType::ftDateTime;
    case SQL_TYPE_TIME: return TFieldType::ftTime;
    case SQL_BLOB: return subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
    }
}


bool SameKind(TFieldType a, TFieldType b)
{
    return Kind(a) == Kind(b);
}

QVariant Coerce(const QVariant &v, TFieldType to)
{
    // A null (invalid) variant stays null whatever the target, so a NULL cell never turns into 0
    // or an empty string.
    if (!v.isValid())
        return v;
    switch (to) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: return v.toString();
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return v.toLongLong();
    case TFieldType::ftFloat: return v.toDouble();
    case TFieldType::ftDate: return v.toDate();
    // A bare date filling a date-time field is set explicitly to the start of that day.
    case TFieldType::ftDateTime: return v.typeId() == QMetaType::QDate ? QVariant(v.toDate().startOfDay()) : QVariant(v.toDateTime());
    case TFieldType::ftTime: return v.toTime();
    default: return v;
    }
}

// msg is one fetched message laid out as the metadata says. The null indicator is a short at
// nullOffset, and any nonzero value means NULL, returned as an invalid QVariant. col indexes
// m_texts, so it must be the column's position in the vector given to the constructor.
QVariant RowReader::Read(const Column &c, const unsigned char *msg, size_t col)
{
    if (*reinterpret_cast<const short *>(msg + c.nullOffset))
        return {};
    const unsigned char *p = msg + c.offset;
    switch (c.type) {
    case SQL_VARYING: {
        const unsigned short len = *reinterpret_cast<const unsigned short *>(p);
        return m_texts[col].Make(reinterpret_cast<const char *>(p + 2), len);
    }
    case SQL_TEXT: {
        // Fixed-width texts come padded with blanks, which are dropped.
        qsizetype len = c.length;
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return m_texts[col].Make(reinterpret_cast<const char *>(p), len);
    }
    case SQL_SHORT: {
        const qint64 v = *reinterpret_cast<const ISC_SHORT *>(p);
        return c.scale ? QVariant(Scaled(v, c.scale)) : QVariant(v);
    }
    case SQL_LONG: {
        const qint64 v = *reinterpret_cast<const ISC_LONG *>(p);
        return c.scale ? QVariant(Scaled(v, c.scale)) : QVariant(v);
    }
    case SQL_INT64: {
        const qint64 v = *reinterpret_cast<const ISC_INT64 *>(p);
        return c.scale ? QVariant(Scaled(v, c.scale)) : QVariant(v);
    }
    case SQL_FLOAT: return double(*reinterpret_cast<const float *>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return *reinterpret_cast<const double *>(p);
    // ISC_DATE counts days from the base, so 0 maps to the base Julian day and 1 to the day after
    // it.
    case SQL_TYPE_DATE: return QDate::fromJulianDay(kIscBaseJulianDay + *reinterpret_cast<const ISC_DATE *>(p));
    // ISC_TIME counts tenths of a millisecond since midnight, so dividing by 10 gives
    // milliseconds. For example, 10000 becomes 1000 ms, which is 00:00:01.
    case SQL_TYPE_TIME: return QTime::fromMSecsSinceStartOfDay(int(*reinterpret_cast<const ISC_TIME *>(p) / 10));
    case SQL_TIMESTAMP: {
        const auto *ts = reinterpret_cast<const ISC_TIMESTAMP *>(p);
        return m_stamps.Make(QDate::fromJulianDay(kIscBaseJulianDay + ts->timestamp_date),
                             QTime::fromMSecsSinceStartOfDay(int(ts->timestamp_time / 10)));
    }
    // Any nonzero byte reads as true.
    case SQL_BOOLEAN: return *p != 0;
    case SQL_BLOB: {
        const QByteArray data = ReadBlob(m_att, m_tra, reinterpret_cast<const ISC_QUAD *>(p));
        // Text blobs (subtype 1) are decoded with the column's coding, but they bypass
        // ColumnTexts. Other blobs stay raw bytes.
        return c.subType == 1 ? QVariant(DecodeText(CodingOf(c.charSet), data)) : QVariant(data);
    }
    // Types not handled here, arrays among them, read as null.
    default: return {};
    }
}

} // namespace Fb


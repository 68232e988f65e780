/*
 * Turns variants into the platform's text and reads a leading whole number out of text. VarToStr
 * picks a form for each variant type, and floating values go through floatToStr, which writes
 * fifteen significant digits with an upper-case, unpadded exponent and the settings' decimal
 * separator. LeadingWholeNumber trims the text, drops thousands separators, takes the longest
 * sign-and-digits prefix and hands it to tryReadInt64, whose strict overflow check makes the
 * result 0 rather than a wrapped value.
 */
#include "platform/varconv.h"

#include <cmath>

#include <QDate>
#include <QDateTime>

#include "platform/formatsettings.h"

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Strict: an optional sign, then at least one digit, nothing else.
bool tryReadInt64(const QString &s, int64_t &out)
{
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        negative = s[i++] == QLatin1Char('-');
    if (i == s.size())
        return false;
    // Accumulate the magnitude unsigned so the most negative value fits too.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return false;
        const unsigned digit = s[i].unicode() - '0';
        // Checks before the step: magnitude*10+digit exceeds limit exactly when magnitude >
        // (limit-digit)/10; for a positive value, 922337203685477580 followed by 8 is refused,
        // while followed by 7 it gives INT64_MAX.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic and then converting gives the negative value; a magnitude of
    // 2^63 becomes INT64_MIN.
    out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

// Fifteen significant digits, the exponent only where the plain form would
// need more, as the platform writes a floating value.
QString floatToStr(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NAN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(d, 'g', 15);
    const int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        exponent.remove(0, 1);
        // Qt writes forms such as 1e+20 or 1.5e-07; the sign is taken off and leading zeros are
        // dropped, so these become 1E20 and 1.5E-7.
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        s = s.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return s;
}

} // namespace

QString VarToStr(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return floatToStr(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return DateToStr(value.toDate());
    case QMetaType::QDateTime:
        return DateTimeToStr(value.toDateTime());
    default:
        return value.toString();
    }
}

int64_t LeadingWholeNumber(QString s)
{
    int begin = 0, end = int(s.size());
    while (begin < end && s[begin].unicode() <= 32)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 32)
        --end;
    s = s.mid(begin, end - begin);
    if (s.isEmpty())
        return 0;
    s.remove(FormatSettings().ThousandSeparator);
    int run = 0;
    // A sign counts only at position 0, so "-12x" gives -12 and "1-2" gives 1; a lone "+" or "-"
    // fails tryReadInt64 and yields 0.
    while (run < s.size()
           && (isDigit(s[run]) || (run == 0 && (s[run] == QLatin1Char('+') || s[run] == QLatin1Char('-')))))
        ++run;
    int64_t result = 0;
    return tryReadInt64(s.left(run), result) ? result : 0;
}


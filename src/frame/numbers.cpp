#include "frame/numbers.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "platform/varconv.h"

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isFloatChar(QChar c)
{
    return isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.')
        || c == QLatin1Char(',');
}

// The decimal reading must not follow the process locale, which Qt sets from
// the environment.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

} // namespace

namespace FunKT_Ridotto {

int64_t LenientVarToInt64(const QVariant &value)
{
    return LeadingWholeNumber(VarToStr(value));
}

double LenientStrToFloat(const QString &text)
{
    int begin = 0;
    while (begin < text.size() && !isFloatChar(text[begin]))
        ++begin;
    int end = begin;
    while (end < text.size() && isFloatChar(text[end]))
        ++end;
    QString run = text.mid(begin, end - begin);
    run.replace(QLatin1Char(','), QLatin1Char('.'));
    while (run.count(QLatin1Char('.')) > 1)
        run.remove(run.indexOf(QLatin1Char('.')), 1);
    if (!run.isEmpty() && run.endsWith(QLatin1Char('.')))
        run += QLatin1Char('0');

    // Strict shape check first: strtold alone would accept a bare prefix.
    int i = 0;
    if (i < run.size() && (run[i] == QLatin1Char('+') || run[i] == QLatin1Char('-')))
        ++i;
    int digits = 0, points = 0;
    for (; i < run.size(); ++i) {
        if (isDigit(run[i]))
            ++digits;
        else if (run[i] == QLatin1Char('.') && points == 0)
            ++points;
        else
            return 0;
    }
    if (digits == 0)
        return 0;
    const QByteArray ascii = run.toLatin1();
    char *stop = nullptr;
    const long double extended = strtold_l(ascii.constData(), &stop, cLocale());
    if (stop != ascii.constData() + ascii.size())
        return 0;
    // A run of digits has no length limit; out of the double range it is no
    // number, as for the whole-number reader.
    const double value = double(extended);
    return std::isfinite(value) ? value : 0;
}

QString FloatToStrDot(double value, int16_t decimals)
{
    if (decimals == -1)
        decimals = DefaultDecimals;
    // "%.*f"; QString::asprintf writes a point whatever the settings say, so
    // they need no change and stay as they were.
    return QString::asprintf("%.*f", int(decimals), value);
}

} // namespace FunKT_Ridotto

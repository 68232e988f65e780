/*
 * Builds the process-wide formatting settings once, from the system locale, and formats dates,
 * numbers and amounts with them. Italian locales take the fixed Italian set, and the C locale
 * keeps the struct's defaults. Other locales take their separators, short date format and currency
 * symbol from QLocale. Changes made through the reference that FormatSettings returns are seen by
 * every later call.
 */
#include "platform/formatsettings.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>

TFormatSettings TFormatSettings::fromSystem()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::Italian)
        return italian();
    TFormatSettings s;
    if (locale.language() == QLocale::C)
        return s;
    // Only the first character of a multi-character separator is kept, and an empty group
    // separator becomes a blank.
    s.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar(' ') : locale.groupSeparator().at(0);
    s.DecimalSeparator = locale.decimalPoint().isEmpty() ? QChar('.') : locale.decimalPoint().at(0);
    s.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.CurrencyString = locale.currencySymbol();
    return s;
}

TFormatSettings TFormatSettings::italian()
{
    TFormatSettings s;
    s.ThousandSeparator = QLatin1Char('.');
    s.DecimalSeparator = QLatin1Char(',');
    s.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    s.LongTimeFormat = QStringLiteral("HH:mm:ss");
    s.CurrencyString = QStringLiteral("€");
    s.CurrencyFormat = 2;
    s.CurrencyDecimals = 2;
    return s;
}

TFormatSettings &FormatSettings()
{
    // The settings are built on first use, so a later change to the system locale is not picked
    // up.
    static TFormatSettings s = TFormatSettings::fromSystem();
    return s;
}

QString DateToStr(const QDate &date)
{
    return date.toString(FormatSettings().ShortDateFormat);
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    const QString d = DateToStr(dateTime.date());
    // Exactly midnight counts as no time of day, so a timestamp at 00:00:00.000 prints as the bare
    // date.
    if (dateTime.time() == QTime(0, 0))
        return d;
    return d + QLatin1Char(' ') + dateTime.time().toString(FormatSettings().LongTimeFormat);
}

QString FormatNumber(double value, int decimals)
{
    const auto &fs = FormatSettings();
    // Rounds the magnitude with QString::number, then groups the integer digits in threes from the
    // right. For example, 1234567.891 with 2 decimals becomes 1234567.89, then 1,234,567.89 with
    // the default separators.
    QString digits = QString::number(std::fabs(value), 'f', decimals);
    QString intPart = digits.section(QLatin1Char('.'), 0, 0);
    const QString frac = digits.section(QLatin1Char('.'), 1, 1);
    for (int i = intPart.size() - 3; i > 0; i -= 3)
        intPart.insert(i, fs.ThousandSeparator);
    QString out = intPart;
    if (!frac.isEmpty())
        out += fs.DecimalSeparator + frac;
    // The minus sign is added only when a nonzero digit survives rounding, so -0.004 with 2
    // decimals prints 0.00, not -0.00.
    if (value < 0 && out.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        out.prepend(QLatin1Char('-'));
    return out;
}

QString CurrToStr(double value)
{
    const auto &fs = FormatSettings();
    const bool negative = value < 0;
    // The sign is taken off before formatting and then placed in front of the whole text, symbol
    // included. For example, -5 with format 2 and € gives -€ 5.00.
    const QString n = FormatNumber(std::fabs(value), fs.CurrencyDecimals);
    QString out;
    switch (fs.CurrencyFormat) {
    case 1: out = n + fs.CurrencyString; break;
    case 2: out = fs.CurrencyString + QLatin1Char(' ') + n; break;
    case 3: out = n + QLatin1Char(' ') + fs.CurrencyString; break;
    default: out = fs.CurrencyString + n; break;
    }
    return negative ? QLatin1Char('-') + out : out;
}

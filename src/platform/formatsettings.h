#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>

// The system's formatting settings as one object (the shop runs with the
// Italian ones). Date formats use Qt's pattern letters.
struct TFormatSettings
{
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    QString CurrencyString = QStringLiteral("$");
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $" (the sign before or after, with or without a blank)
    int CurrencyFormat = 0;
    int CurrencyDecimals = 2;

    static TFormatSettings fromSystem();
    static TFormatSettings italian();
};

TFormatSettings &FormatSettings();

// A date as the settings write it; a date-time without a time of day shows as a date.
QString DateToStr(const QDate &date);
QString DateTimeToStr(const QDateTime &dateTime);
// Fixed decimals with the settings' separators and thousands grouping.
QString FormatNumber(double value, int decimals);
QString CurrToStr(double value);

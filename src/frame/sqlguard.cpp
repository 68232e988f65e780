/*
 * Screens statement text by word pairs on text upper-cased in ASCII only. For example, "select
 * deleted from t" holds DELETE and FROM, so it is refused unless " RETURNING " appears.
 */
#include "frame/sqlguard.h"

namespace {
QString asciiUpper(const QString &s)
{
    QString u = s;
    for (QChar &c : u)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return u;
}
} // namespace

bool IsRefusedStatement(const QString &sql)
{
    static const char *const pairs[][2] = {
        {"DELETE", "FROM"}, {"UPDATE", "SET"},     {"INSERT", "INTO"},
        {"CREATE", "TABLE"}, {"DROP", "TABLE"},    {"TRUNCATE", "TABLE"},
    };
    const QString u = asciiUpper(sql);
    bool suspect = false;
    for (const auto &p : pairs)
        if (u.contains(QLatin1String(p[0])) && u.contains(QLatin1String(p[1]))) {
            suspect = true;
            break;
        }
    // RETURNING lifts the refusal for every pair.
    return suspect && !u.contains(QLatin1String(" RETURNING "));
}

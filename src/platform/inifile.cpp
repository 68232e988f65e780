#include "platform/inifile.h"

#include <optional>

#include <QFile>
#include <QStringDecoder>

namespace {

// The lines of the file; an unreadable file has none. Text that is not valid
// UTF-8 is taken as Latin-1, as files written by Windows programs usually are.
QStringList fileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    } else {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(bytes);
        if (utf8.hasError())
            text = QString::fromLatin1(bytes);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

QString stripQuotes(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

struct Entry
{
    QString key;
    QString value;
};

// The entries of the first section of that name, in file order.
std::optional<QList<Entry>> sectionEntries(const QString &fileName, const QString &section)
{
    std::optional<QList<Entry>> result;
    bool inside = false;
    const QString wanted = section.trimmed();
    for (const QString &raw : fileLines(fileName)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (inside)
                break;
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inside = name.compare(wanted, Qt::CaseInsensitive) == 0;
            if (inside)
                result.emplace();
            continue;
        }
        if (!inside || line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        result->append({line.left(eq).trimmed(), stripQuotes(line.mid(eq + 1).trimmed())});
    }
    return result;
}

std::optional<QString> findValue(const QString &fileName, const QString &section, const QString &ident)
{
    const auto entries = sectionEntries(fileName, section);
    if (!entries)
        return std::nullopt;
    const QString wanted = ident.trimmed();
    for (const Entry &e : *entries)
        if (e.key.compare(wanted, Qt::CaseInsensitive) == 0)
            return e.value;
    return std::nullopt;
}

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    return findValue(m_fileName, section, ident).value_or(defaultValue);
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    const auto value = findValue(m_fileName, section, ident);
    return value ? StrToIntDef(*value, defaultValue) : defaultValue;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return !ReadSection(section).isEmpty();
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return findValue(m_fileName, section, ident).has_value();
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const auto entries = sectionEntries(m_fileName, section))
        for (const Entry &e : *entries)
            keys << e.key;
    return keys;
}

int StrToIntDef(const QString &text, int defaultValue)
{
    QStringView s = QStringView(text).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return defaultValue;
    quint64 magnitude = 0;
    for (QChar c : s) {
        const int digit = c.isDigit() ? c.digitValue()
                          : (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0 || c.unicode() > 127)
            return defaultValue;
        magnitude = magnitude * quint64(base) + quint64(digit);
        if (magnitude > 0xFFFFFFFFull)
            return defaultValue;
    }
    // Hexadecimal takes the full 32 bits (0xFFFFFFFF is -1); decimal must fit a signed int.
    if (base == 16) {
        const auto bits = int32_t(uint32_t(magnitude));
        return negative ? int32_t(0u - uint32_t(bits)) : bits;
    }
    if (negative)
        return magnitude > 0x80000000ull ? defaultValue : int32_t(0u - uint32_t(magnitude));
    return magnitude > 0x7FFFFFFFull ? defaultValue : int32_t(magnitude);
}

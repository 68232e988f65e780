#include "platform/inifile.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/codepage.h"

namespace {

// The text of the file; an unreadable file has none. UTF-16LE when it starts
// with that byte order mark (Notepad's "Unicode"), else UTF-8 with or without
// its mark; a file that is not valid UTF-8 was written on Windows in its
// Italian code page, Windows-1252.
QString fileText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

// The part of a value inside matching quotes, as offset and length within it.
std::pair<qsizetype, qsizetype> unquoted(QStringView value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return {1, value.size() - 2};
    }
    return {0, value.size()};
}

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName))
{
    load();
}

TIniFile::~TIniFile() = default;

// Keys and values stay in the text, as places in it: a large file costs one
// pass and no copy of each line.
void TIniFile::load()
{
    m_text = fileText(m_fileName);
    const QStringView all(m_text);
    // Lines before the first section, and those of a section seen before, count for nothing.
    Section *current = nullptr;
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r'))
            ++end;
        const QStringView line = all.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed().toString().toCaseFolded();
            current = m_sections.contains(name) ? nullptr : &m_sections[name];
            continue;
        }
        if (!current || line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QStringView value = line.mid(eq + 1).trimmed();
        const auto [at, length] = unquoted(value);
        current->entries.append({key.data() - all.data(), key.size(), value.data() - all.data() + at, length});
    }
}

const TIniFile::Section *TIniFile::findSection(const QString &section) const
{
    const auto it = m_sections.constFind(section.trimmed().toCaseFolded());
    return it == m_sections.cend() ? nullptr : &*it;
}

const TIniFile::Entry *TIniFile::findEntry(const QString &section, const QString &ident) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    const QString wanted = ident.trimmed();
    for (const Entry &e : s->entries)
        if (key(e).compare(wanted, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    const Entry *e = findEntry(section, ident);
    return e ? value(*e) : defaultValue;
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    const Entry *e = findEntry(section, ident);
    return e ? StrToIntDef(value(*e), defaultValue) : defaultValue;
}

bool TIniFile::SectionExists(const QString &section) const
{
    const Section *s = findSection(section);
    return s && !s->entries.isEmpty();
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return findEntry(section, ident) != nullptr;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            keys << key(e).toString();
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

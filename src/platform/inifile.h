#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A settings file of [sections] and key=value lines, read the way Windows
// reads one: section and key names without regard to case, values taken
// literally (no escapes, so backslashes stay), blanks around names and values
// dropped; of a section or a key that comes twice the first counts. The file
// is read once, when the object is made, and never written; a missing file,
// section or key gives the caller's default.
class TIniFile
{
public:
    explicit TIniFile(QString fileName);
    virtual ~TIniFile();

    const QString &FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    // Text beginning with 0x (either case) or $ is hexadecimal; anything that
    // is no whole number, or does not fit 32 bits, gives the default.
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    // A section counts as present when it holds at least one key.
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    QStringList ReadSection(const QString &section) const; // the key names, in file order

private:
    // Where a key and its value stand in the file's text.
    struct Entry
    {
        qsizetype keyAt, keyLength, valueAt, valueLength;
    };
    struct Section
    {
        QList<Entry> entries;
    };

    void load();
    const Section *findSection(const QString &section) const;
    const Entry *findEntry(const QString &section, const QString &ident) const;
    QStringView key(const Entry &e) const { return QStringView(m_text).mid(e.keyAt, e.keyLength); }
    QString value(const Entry &e) const { return m_text.mid(e.valueAt, e.valueLength); }

    QString m_fileName;
    QString m_text;
    QHash<QString, Section> m_sections; // by case-folded name
};

// Reads a whole number as the platform's StrToIntDef does.
int StrToIntDef(const QString &text, int defaultValue);

/*
 * Reads RTF bytes into a QTextDocument in one pass. Run walks the bytes while Parser keeps a stack
 * of group states that braces push and pop. Control words change the top state, fill the font or
 * colour table, or add characters. Text collects in a pending run, which is inserted with one
 * format when the character look changes, a group closes or a paragraph ends. Formats are cached
 * until the tables change. Groups starting with \* or with a listed destination word are skipped
 * whole.
 */
#include "platform/rtfreader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include <QColor>
#include <QSet>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/codepage.h"

namespace RtfReader {

namespace {

// Deeper groups than this are read as part of the group that holds them;
// real documents stay far below it.
constexpr int kMaxDepth = 200;
// Letters after the 32nd are consumed but dropped from the word.
constexpr int kMaxWordLength = 32;

// Where text goes: the document, the font or colour table, or nowhere.
enum class Destination { Text, FontTable, ColorTable, Skip };

struct State
{
    Destination dest = Destination::Text;
    int font = -1; // -1: the widget's own font
    // Font size in half points as \fs gives it; 24 is 12 points.
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int foreground = 0; // colour table index; 0 is the automatic colour
    int background = 0;
    int ucSkip = 1; // characters that stand in for each \u
    Qt::Alignment align = Qt::AlignLeft;
};

bool IsSkippedDestination(const QByteArray &word)
{
    // Words that start a destination whose content is not shown; the whole group is skipped.
    static const QSet<QByteArray> words{
        "pict", "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "fldinst", "object", "objdata", "themedata", "colorschememapping",
        "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator",
        "pgdsctbl", "filetbl", "revtbl", "bkmkstart", "bkmkend", "nonshppict", "shpinst", "shppict",
        "mmathPr", "author", "operator", "title", "subject", "keywords", "comment", "doccomm", "company",
        "annotation", "atnid", "atnauthor", "private", "pn", "pntext", "pntxta", "pntxtb", "template",
        "xe", "tc", "txe", "userprops", "wgrffmtfilter", "fchars", "lchars", "defchp", "defpap", "panose", "falt", "fname"};
    return words.contains(word);
}

class Parser
{
public:
    // The data is held by reference, so it must outlive the parser. The paragraph format starts as
    // the format of the cursor's block.
    Parser(const QByteArray &data, QTextDocument &doc) : m_data(data), m_cursor(&doc), m_block(m_cursor.blockFormat()) {}

    void Run()
    {
        // One edit for the whole text: outside an edit block every insertion
        // lays out its whole paragraph again to place the cursor.
        m_cursor.beginEditBlock();
        const qsizetype n = m_data.size();
        qsizetype i = 0;
        // Plain bytes are Windows-1252 characters; braces and backslashes start groups and control
        // words.
        while (i < n) {
            const char c = m_data[i];
            if (c == '{') {
                PushGroup();
                ++i;
            } else if (c == '}') {
                PopGroup();
                ++i;
            } else if (c == '\\') {
                i = ControlAt(i + 1);
            } else if (c == '\r' || c == '\n') {
                ++i; // line breaks of the file are not text
            } else {
                Character(Windows1252Char(static_cast<unsigned char>(c)));
                ++i;
            }
        }
        // The last paragraph gets its alignment but no empty block after it.
        EndParagraph(false);
        m_cursor.endEditBlock();
    }

private:
    State &Cur() { return m_stack.back(); }

    void PushGroup()
    {
        // Past the depth limit a brace is only counted, and the matching close brace is used up by
        // that count.
        if (int(m_stack.size()) >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_stack.back());
    }

    void PopGroup()
    {
        m_skip = 0; // the fallback of a \u ends with its group
        m_pendingStar = false;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.size() <= 1)
            return; // more closing than opening braces
        // A font entry without its closing semicolon ends with its group.
        if (Cur().dest == Destination::FontTable && !m_fontName.isEmpty())
            EndFontEntry();
        // Flushing here keeps text after the group from joining a run made with the group's
        // format.
        Flush();
        m_stack.pop_back();
    }

    // Reads the control word or symbol that starts after a backslash at i;
    // returns where the next token starts.
    qsizetype ControlAt(qsizetype i)
    {
        const qsizetype n = m_data.size();
        if (i >= n)
            return n;
        const char c = m_data[i];
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return Symbol(i);
        qsizetype j = i;
        while (j < n && j - i < kMaxWordLength && std::isalpha(static_cast<unsigned char>(m_data[j])))
            ++j;
        const QByteArray word = m_data.mid(i, j - i);
        while (j < n && std::isalpha(static_cast<unsigned char>(m_data[j])))
            ++j; // an overlong word is cut, not misread as text
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        // A minus sign counts only when a digit follows it.
        if (j < n && m_data[j] == '-' && j + 1 < n && std::isdigit(static_cast<unsigned char>(m_data[j + 1]))) {
            negative = true;
            ++j;
        }
        int digits = 0;
        while (j < n && std::isdigit(static_cast<unsigned char>(m_data[j]))) {
            // Only the first ten digits are used, so \fs123456789012 gives 1234567890 before the
            // clamp to the int range.
            if (digits < 10)
                param = param * 10 + (m_data[j] - '0');
            ++digits;
            ++j;
        }
        hasParam = digits > 0;
        param = std::clamp(negative ? -param : param, -2147483648LL, 2147483647LL);
        if (j < n && m_data[j] == ' ')
            ++j; // the delimiting blank belongs to the word
        // With \bin5 the five bytes after the word and its blank are jumped over, stopping at the
        // end of the data.
        if (word == "bin" && hasParam) {
            // Binary data: skipped whole, whatever it holds.
            return std::min<qsizetype>(n, j + std::max<long long>(0, param));
        }
        Word(word, hasParam, int(param));
        return j;
    }

    qsizetype Symbol(qsizetype i)
    {
        const char c = m_data[i];
        switch (c) {
        case '\\':
        case '{':
        case '}': Character(QChar(QLatin1Char(c))); return i + 1;
        case '~': Character(QChar(0x00A0)); return i + 1;
        case '_': Character(QChar(0x2011)); return i + 1;
        case '-': return i + 1; // optional hyphen: nothing to show
        case '*':
            // A \* outside any group is ignored; inside one it marks the next control word.
            if (m_stack.size() > 1)
                m_pendingStar = true;
            return i + 1;
        case '\r':
        // A backslash before a line break of the file is a paragraph break.
        case '\n': Paragraph(); return i + 1;
        case '\'': {
            // \'41 inserts byte 0x41 read as Windows-1252. Without two hex digits only the quote
            // is consumed, and the digits read as text.
            const bool ok = i + 2 < m_data.size() && std::isxdigit(static_cast<unsigned char>(m_data[i + 1]))
                            && std::isxdigit(static_cast<unsigned char>(m_data[i + 2]));
            if (!ok)
                return i + 1;
            Character(Windows1252Char(static_cast<unsigned char>(m_data.mid(i + 1, 2).toInt(nullptr, 16))));
            return i + 3;
        }
        default: return i + 1;
        }
    }

    void Word(const QByteArray &w, bool hasParam, int p)
    {
        // "{\*\word" marks a destination a reader may ignore when it does not know it.
        const bool star = m_pendingStar;
        m_pendingStar = false;
        // Inside a skipped group every control word is ignored until the group closes.
        if (Cur().dest == Destination::Skip)
            return;
        if (m_skip > 0 && w != "u") {
            --m_skip; // a control word counts as one fallback character of a \u
            return;
        }
        // The font and colour tables take over the current group. Their entries sit in nested
        // groups that copy this state, so they all feed the same table.
        if (w == "fonttbl") {
            Flush();
            Cur().dest = Destination::FontTable;
            return;
        }
        if (w == "colortbl") {
            Flush();
            Cur().dest = Destination::ColorTable;
            // A new colour table replaces the old one, and the cached format, which may use it, is
            // dropped.
            m_colors.clear();
            m_color = QColor();
            m_formatValid = false;
            return;
        }
        // Checked after the two tables, so a starred table word is still read; any other starred
        // word skips its group.
        if (star || IsSkippedDestination(w)) {
            Flush();
            Cur().dest = Destination::Skip;
            return;
        }
        if (Cur().dest == Destination::ColorTable) {
            // Components are clamped to 0..255; a colour starts as black when its first component
            // appears.
            const int v = std::clamp(p, 0, 255);
            if (!m_color.isValid())
                m_color = QColor(0, 0, 0);
            if (w == "red")
                m_color.setRed(v);
            else if (w == "green")
                m_color.setGreen(v);
            else if (w == "blue")
                m_color.setBlue(v);
            return;
        }
        if (Cur().dest == Destination::FontTable) {
            if (w == "f" && hasParam)
                m_fontNumber = p;
            return;
        }
        // A toggle word without a parameter switches on, and \b0 switches off.
        const int on = hasParam ? p : 1;
        if (w == "par") {
            Paragraph();
        } else if (w == "line") {
            Character(QChar(QChar::LineSeparator));
        } else if (w == "tab") {
            Character(QLatin1Char('\t'));
        } else if (w == "pard") {
            Cur().align = Qt::AlignLeft;
        } else if (w == "ql") {
            Cur().align = Qt::AlignLeft;
        } else if (w == "qc") {
            Cur().align = Qt::AlignHCenter;
        } else if (w == "qr") {
            Cur().align = Qt::AlignRight;
        } else if (w == "qj") {
            Cur().align = Qt::AlignJustify;
        } else if (w == "plain") {
            SetFormat([](State &s) {
                s.font = -1;
                s.halfPoints = 24;
                s.bold = s.italic = s.underline = false;
                s.foreground = s.background = 0;
            });
        } else if (w == "b") {
            SetFormat([on](State &s) { s.bold = on != 0; });
        } else if (w == "i") {
            SetFormat([on](State &s) { s.italic = on != 0; });
        } else if (w == "ul") {
            SetFormat([on](State &s) { s.underline = on != 0; });
        } else if (w == "ulnone") {
            SetFormat([](State &s) { s.underline = false; });
        } else if (w == "fs" && hasParam) {
            // \fs is clamped to 2..3276 half points, that is 1..1638 points.
            SetFormat([p](State &s) { s.halfPoints = std::clamp(p, 2, 3276); });
        } else if (w == "f" && hasParam) {
            SetFormat([p](State &s) { s.font = p; });
        } else if (w == "deff" && hasParam) {
            // The default font applies to runs without \f. The cache is dropped since runs may
            // resolve to it.
            m_defaultFont = p;
            m_formatValid = false;
        } else if (w == "cf") {
            SetFormat([p](State &s) { s.foreground = p; });
        } else if (w == "cb" || w == "highlight" || w == "chcbpat") {
            SetFormat([p](State &s) { s.background = p; });
        } else if (w == "uc" && hasParam) {
            Cur().ucSkip = std::clamp(p, 0, 16);
        } else if (w == "u" && hasParam) {
            // Clears a leftover fallback count so this character isn't swallowed; the new count is
            // set after it.
            m_skip = 0;
            Character(QChar(char16_t(p < 0 ? p + 65536 : p)));
            m_skip = Cur().ucSkip;
            return; // the fallback characters follow
        } else if (w == "emdash") {
            Character(QChar(0x2014));
        } else if (w == "endash") {
            Character(QChar(0x2013));
        } else if (w == "bullet") {
            Character(QChar(0x2022));
        } else if (w == "lquote") {
            Character(QChar(0x2018));
        } else if (w == "rquote") {
            Character(QChar(0x2019));
        } else if (w == "ldblquote") {
            Character(QChar(0x201C));
        } else if (w == "rdblquote") {
            Character(QChar(0x201D));
        } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
            Character(QLatin1Char(' '));
        }
    }

    template <class F>
    void SetFormat(F change)
    {
        State next = Cur();
        change(next);
        // Only a change of look ends the pending run; setting a value the state already has keeps
        // the run growing.
        if (!SameLook(next, Cur()))
            Flush();
        Cur() = next;
    }

    // Same character format (the alignment belongs to the paragraph).
    static bool SameLook(const State &a, const State &b)
    {
        return a.font == b.font && a.halfPoints == b.halfPoints && a.bold == b.bold && a.italic == b.italic
               && a.underline == b.underline && a.foreground == b.foreground && a.background == b.background;
    }

    void Character(QChar ch)
    {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        switch (Cur().dest) {
        case Destination::Skip: return;
        case Destination::ColorTable:
            if (ch == QLatin1Char(';')) {
                // Each semicolon ends an entry. An entry with no colour words stays invalid and
                // leaves the colour unset, so {\colortbl;\red255\green0\blue0;} makes index 1 red.
                m_colors.push_back(m_color);
                m_color = QColor();
                m_formatValid = false;
            }
            return;
        case Destination::FontTable:
            if (ch == QLatin1Char(';'))
                EndFontEntry();
            else
                m_fontName += ch;
            return;
        case Destination::Text:
            // The run's format comes from the state at its first character. SetFormat flushes
            // before the look changes, so the whole run shares that format.
            if (m_pending.isEmpty())
                m_pendingState = Cur();
            m_pending += ch;
            return;
        }
    }

    void EndFontEntry()
    {
        // Names are trimmed, and a later entry with the same number replaces the earlier one.
        m_fonts[m_fontNumber] = m_fontName.trimmed();
        m_fontName.clear();
        m_formatValid = false;
    }

    // Runs mostly repeat the format before them: the last one made is kept
    // until the font or colour table changes.
    const QTextCharFormat &FormatOf(const State &s)
    {
        if (!m_formatValid || !SameLook(s, m_formatState)) {
            m_format = MakeFormat(s);
            m_formatState = s;
            m_formatValid = true;
        }
        return m_format;
    }

    QTextCharFormat MakeFormat(const State &s) const
    {
        QTextCharFormat f;
        // An explicit \f wins. Otherwise the default font is used if the table has it. Otherwise
        // no family is set on the run.
        const int font = s.font >= 0 ? s.font : (m_defaultFont >= 0 && m_fonts.count(m_defaultFont) ? m_defaultFont : -1);
        if (auto it = m_fonts.find(font); it != m_fonts.end() && !it->second.isEmpty())
            f.setFontFamilies({it->second});
        f.setFontPointSize(s.halfPoints / 2.0);
        if (s.bold)
            f.setFontWeight(QFont::Bold);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        // Index 0, an index past the table or an invalid entry leaves the colour unset.
        if (s.foreground > 0 && size_t(s.foreground) < m_colors.size() && m_colors[size_t(s.foreground)].isValid())
            f.setForeground(m_colors[size_t(s.foreground)]);
        if (s.background > 0 && size_t(s.background) < m_colors.size() && m_colors[size_t(s.background)].isValid())
            f.setBackground(m_colors[size_t(s.background)]);
        return f;
    }

    void Flush()
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, FormatOf(m_pendingState));
        m_pending.clear();
    }

    void Paragraph()
    {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (Cur().dest == Destination::Text)
            EndParagraph(true);
    }

    // RTF gives a paragraph the properties in force where it ends. A new
    // paragraph starts with the format of the one before it.
    void EndParagraph(bool more)
    {
        Flush();
        // Alignment is set on the paragraph being closed only when it differs from the format last
        // applied.
        if (m_block.alignment() != Cur().align) {
            m_block.setAlignment(Cur().align);
            m_cursor.setBlockFormat(m_block);
        }
        if (more)
            m_cursor.insertBlock(m_block, FormatOf(Cur()));
    }

    const QByteArray &m_data;
    QTextCursor m_cursor;
    std::vector<State> m_stack{State()};
    // Brace pairs opened past kMaxDepth and not yet closed.
    int m_overflow = 0;
    bool m_pendingStar = false;
    int m_skip = 0;
    QString m_pending;
    State m_pendingState;
    std::map<int, QString> m_fonts;
    // Number of the font entry being read, set by \f inside the table.
    int m_fontNumber = 0;
    int m_defaultFont = -1;
    QString m_fontName;
    std::vector<QColor> m_colors;
    QColor m_color;
    QTextCharFormat m_format;
    State m_formatState;
    bool m_formatValid = false;
    QTextBlockFormat m_block;
};

} // namespace

bool IsRtf(const QByteArray &data)
{
    // Only the opening brace and the rtf word are checked.
    return data.startsWith("{\\rtf");
}

void Read(const QByteArray &data, QTextDocument &doc)
{
    // The document is emptied first, so the result holds only the parsed content.
    doc.clear();
    Parser parser(data, doc);
    parser.Run();
}

} // namespace RtfReader

#include "platform/codepage.h"

#include <cstring>

namespace {

// 0x80-0x9F; an unassigned byte keeps its own code.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Whether a byte lies in 0x80-0x9F (top bits 100), eight bytes at a time:
// most texts hold none, and Latin-1's fast conversion then reads them alike.
bool HasHighControlRange(QByteArrayView bytes)
{
    constexpr quint64 kOnes = 0x0101010101010101ull;
    constexpr quint64 kTops = 0x8080808080808080ull;
    constexpr quint64 kTopBits = 0xE0E0E0E0E0E0E0E0ull;
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        const quint64 t = (w & kTopBits) ^ kTops; // a zero byte where the top bits are 100
        if ((t - kOnes) & ~t & kTops)
            return true;
    }
    for (; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xE0) == 0x80)
            return true;
    return false;
}

} // namespace

QChar Windows1252Char(unsigned char byte)
{
    return QChar(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte));
}

QString FromWindows1252(QByteArrayView bytes)
{
    // An empty text stays empty rather than null, as the loop below makes it.
    if (!bytes.isEmpty() && !HasHighControlRange(bytes))
        return QString::fromLatin1(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = Windows1252Char(static_cast<unsigned char>(bytes[i]));
    return text;
}

QByteArray ToWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = char(u);
        } else {
            for (int i = 0; i < 32; ++i)
                if (kHigh[i] == u)
                    b = char(0x80 + i);
        }
        bytes += b;
    }
    return bytes;
}

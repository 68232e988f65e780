#include "frame/unscramble.h"

#include "platform/exceptions.h"

namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their own code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The platform's integer conversion of "$" + pair, limited to what a pair can hold.
uint8_t hexByte(const QString &pair)
{
    const int hi = hexDigit(pair[0]);
    const int lo = hexDigit(pair[1]);
    if (hi < 0 || lo < 0)
        throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(pair));
    return uint8_t(hi * 16 + lo);
}

} // namespace

QString AnsiToString(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = uint8_t(ch);
        text += QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QByteArray StringToAnsi(const QString &text)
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
                if (kCp1252High[i] == u)
                    b = char(0x80 + i);
        }
        bytes += b;
    }
    return bytes;
}

QString UnscrambleHex(const QString &hex, uint32_t startKey, uint32_t multiplier, uint32_t addend)
{
    const uint8_t pairs = uint8_t(hex.size() / 2);
    uint32_t key = startKey;
    QByteArray bytes;
    bytes.reserve(pairs);
    for (int i = 0; i < pairs; ++i) {
        const uint8_t b = hexByte(hex.mid(2 * i, 2));
        bytes += char(b ^ ((key >> 8) & 0xFF));
        // The key follows the scrambled byte, not the byte just produced.
        key = (key + b) * multiplier + addend;
    }
    return AnsiToString(bytes);
}

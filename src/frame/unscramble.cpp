#include "frame/unscramble.h"

#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace {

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
    return FromWindows1252(bytes);
}

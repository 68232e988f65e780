/*
 * Scrambles a password for settings files: each Windows-1252 byte is XORed with bits 8 to 15 of a
 * running key, and that output byte then advances the key.
 */
#include "support/scramble.h"

#include "platform/codepage.h"

QString ScrambleHex(const QString &password, uint32_t startKey, uint32_t multiplier, uint32_t addend)
{
    uint32_t key = startKey;
    QString hex;
    for (const char ch : ToWindows1252(password)) {
        const auto b = uint8_t(uint8_t(ch) ^ ((key >> 8) & 0xFF));
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        key = (key + b) * multiplier + addend;
    }
    return hex;
}

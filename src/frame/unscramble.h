#pragma once

#include <cstdint>

#include <QString>

// The keys of the stored database password. Settings files must be written
// with these same three (scripts/scramble.py reads them from here).
inline constexpr uint32_t UnscrambleStartKey = 0x6B2D94C7;
inline constexpr uint32_t UnscrambleMultiplier = 48271;
inline constexpr uint32_t UnscrambleAddend = 12979;

// Turns the stored hexadecimal text back into the password, whose bytes are
// Windows-1252. A pair that is not two hexadecimal digits raises
// EConvertError; an odd last digit is ignored; only the pair count modulo 256
// is read.
QString UnscrambleHex(const QString &hex, uint32_t startKey, uint32_t multiplier, uint32_t addend);

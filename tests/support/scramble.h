#pragma once

#include <cstdint>

#include <QString>

// The inverse of UnscrambleHex, to prepare settings files in tests: upper-case
// hexadecimal text of the password's Windows-1252 bytes.
QString ScrambleHex(const QString &password, uint32_t startKey, uint32_t multiplier, uint32_t addend);

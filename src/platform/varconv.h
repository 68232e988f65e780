#pragma once

#include <cstdint>

#include <QString>
#include <QVariant>

// The platform's variant-to-text conversion: numbers as the formatting
// settings write them, null as empty text.
QString VarToStr(const QVariant &value);

// The leading signed digits of text once blanks and control characters are
// trimmed at both ends and the settings' thousands separators dropped (an
// inner blank ends the number); 0 when there are none or they don't fit in
// 64 bits.
int64_t LeadingWholeNumber(QString text);

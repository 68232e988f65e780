#pragma once

#include <cstdint>

#include <QString>
#include <QVariant>

namespace FunKT_Ridotto {

// Decimals FloatToStrDot writes when its caller passes -1.
inline int16_t DefaultDecimals = 5;

// The leading signed digits of the value's trimmed text, thousands separators
// dropped; 0 when there are none or they don't fit in 64 bits. Never throws.
int64_t LenientVarToInt64(const QVariant &value);

// The first run of "0123456789-+.," in text, comma read as point and only the
// last point kept; 0 when that run is no number or lies beyond the double
// range. Never throws.
double LenientStrToFloat(const QString &text);

// Fixed notation with a point as decimal separator whatever the settings say;
// -1 decimals means DefaultDecimals.
QString FloatToStrDot(double value, int16_t decimals);

} // namespace FunKT_Ridotto

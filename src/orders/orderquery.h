#pragma once

#include <QString>
#include <QVariant>

// The two statements of the customer lookup. The code enters them as a
// decimal number, never as the characters the user typed.
QString CustomerExistsStatement(qint64 code);
QString OpenOrdersStatement(qint64 code);

// The text of an availability cell: the count when above zero, followed by
// "A" when the line's copies are set aside ("T"); empty otherwise.
QString AvailabilityText(const QVariant &count, const QVariant &accantonato);

#pragma once

#include <QString>

class Exception;

// The text the central error box shows for E (with the caller's Text, when
// not empty). When *readOnlyWarning comes back true, the text is the
// read-only warning, shown as a warning instead of an error.
QString DatabaseErrorText(const Exception &E, const QString &Text, bool *readOnlyWarning = nullptr);

// The central error box: one Italian box for E, or the read-only warning.
// Neither raises nor rethrows E.
void ShowDatabaseError(const Exception &E, const QString &Text = QString());

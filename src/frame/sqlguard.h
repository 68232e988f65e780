#pragma once

#include <QString>

// True when a statement text looks like a writing statement and must not be
// opened as a query: plain substring pairs on the upper-cased text, unless the
// text holds " RETURNING " with a blank on both sides.
bool IsRefusedStatement(const QString &sql);

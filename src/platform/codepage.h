#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>

// Windows-1252, the code page ("ANSI") that Windows writes Italian texts in:
// Latin-1 with printable characters in 0x80-0x9F (the euro sign, curly
// quotes, the ellipsis). The five bytes it leaves unassigned keep their own
// code, so every byte reads as one character and writes back as itself.
QChar Windows1252Char(unsigned char byte);
QString FromWindows1252(QByteArrayView bytes);
// A character outside the code page becomes '?'.
QByteArray ToWindows1252(const QString &text);

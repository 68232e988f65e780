#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Texts to and from the Firebird client. It reads the texts of an attach
// (path, user, password) in the locale's character set and hands them to the
// server as UTF-8; its messages come back in the same character set.

// A 7-bit locale (C or POSIX, as services and autostart entries often run
// with) would turn every other character into '?', so its character set is
// switched to UTF-8, as a Windows code page is never 7-bit. Call it after
// the application object exists (which takes the locale from the
// environment) and before the client's first attach (which settles it).
void UseEightBitLocale();

// A character the locale's character set lacks becomes '?'.
QByteArray ToClientText(const QString &text);
// A byte that does not read is taken as Latin-1.
QString FromClientText(const char *text);

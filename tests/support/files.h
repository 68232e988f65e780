#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small file chores of the tests; a failure ends the test program.
void WriteTestFile(const QString &name, const QByteArray &content);
QByteArray ReadTestFile(const QString &name); // "<missing>" when it cannot be read
void SetModified(const QString &name, const QDateTime &time);

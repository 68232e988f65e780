/*
 * Logs every beep kind in one process-wide list for tests, and sounds the beep only when a widget
 * application runs.
 */
#include "platform/sound.h"

#include <QApplication>

namespace {
QList<unsigned> &log()
{
    static QList<unsigned> l;
    return l;
}
} // namespace

void MessageBeep(unsigned kind)
{
    log().append(kind);
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

QList<unsigned> BeepLog()
{
    return log();
}

void ClearBeepLog()
{
    log().clear();
}

/*
 * Runs Xvfb as a child and learns its display number from the first line it prints, through
 * -displayfd 1. The destructor ends it with terminate and waits up to 3 s.
 */
#include "support/display.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include "support/children.h"

bool VirtualDisplay::start(QString &error)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        error = QStringLiteral("Xvfb is missing (bash scripts/install-deps.sh)");
        return false;
    }
    // Without the empty mask Xvfb would inherit the blocked termination signals, and terminate
    // could not end it.
    m_process.setChildProcessModifier(UnblockSignalsInChild);
    m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    QElapsedTimer t;
    t.start();
    while (!m_process.canReadLine() && t.elapsed() < 10000)
        m_process.waitForReadyRead(200);
    // Empty when no whole line came within the 10 s, which is how a failed start shows.
    const QByteArray number = m_process.readLine().trimmed();
    if (number.isEmpty()) {
        error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

VirtualDisplay::~VirtualDisplay()
{
    m_process.terminate();
    m_process.waitForFinished(3000);
}

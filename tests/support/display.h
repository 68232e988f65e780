#pragma once

#include <QProcess>
#include <QString>

// A virtual X display of its own (Xvfb), on whatever number is free, for the
// tests that run the built program and press its keys with xdotool.
class VirtualDisplay
{
public:
    ~VirtualDisplay();
    // False, with the reason in error, when Xvfb did not come up.
    bool start(QString &error);
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

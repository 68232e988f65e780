#pragma once

#include <functional>

#include <QApplication>
#include <QString>

class Exception;
class QFont;
class QWidget;

// The application object: every exception that leaves an event handler ends
// here. The silent abort is dropped; anything else goes to OnException, or to
// the platform's default box while no handler is installed.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    void HandleException(const Exception &e);
    // Call from inside a catch block: routes whatever is being handled.
    void HandleCurrentException();

    QString Title;
    std::function<void(const Exception &)> OnException;
    QWidget *MainForm = nullptr;
};

// The running application object, or nullptr when it is not a TApplication.
TApplication *Application();

// Handles the waiting window messages and returns when none waits.
void ProcessMessages();

// The fonts the windows name, mapped to metric stand-ins present here.
void InstallFontSubstitutes();

// A font given, as the window descriptions give it, by its character height in pixels.
QFont PixelFont(const QString &family, int pixels, bool bold = false, bool italic = false);

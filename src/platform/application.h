#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <QApplication>
#include <QString>

class Exception;
class QFont;
class QWidget;

// The application object: reports the exceptions that the handlers raise.
// The silent abort is dropped; anything else goes to OnException, or to the
// platform's default box while no handler is installed.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    // Every handler that Qt calls catches at its own boundary (RunHandler);
    // what still reaches notify has unwound through Qt's frames. It is
    // reported as a last resort, or ends the program when EscapedIsFatal.
    bool notify(QObject *receiver, QEvent *event) override;
    bool EscapedIsFatal = false;

    void HandleException(const Exception &e);
    // Call from inside a catch block: routes whatever is being handled.
    void HandleCurrentException();

    QString Title;
    std::function<void(const Exception &)> OnException;
    QWidget *MainForm = nullptr;

    // Ends the message loop (and every loop running inside it); waits end
    // early from then on. Closing the main window calls it.
    void Terminate();
    bool Terminated = false;

    // Ends the program for someone who is not at the screen (a signal), as
    // closing the main window does: every box waiting for an answer is
    // answered as if its window were closed, and so is every box that opens
    // from now on; then the main window is closed, a second time when its
    // close handler refused the first (having reported why).
    void CloseUnattended();
    // Set by CloseUnattended: boxes are answered as closed when they show.
    bool Unattended = false;

private:
    QObject *m_boxAnswerer = nullptr;
};

// Call from inside a catch block: hands the exception being handled to the
// application's handler (to the log without a TApplication). Nothing leaves it.
void HandleCurrentException() noexcept;

// The boundary of every place where Qt calls our code (event overrides,
// slots, connected lambdas). Qt's Widgets and Gui libraries carry no
// exception tables, so nothing may unwind through them: what the handler
// raises goes to the application's handler here. False when it raised.
template <typename Handler>
bool RunHandler(Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}

// The same for a handler with a result: fallback when it raised.
template <typename T, typename Handler>
T RunHandlerOr(T fallback, Handler &&handler) noexcept
{
    RunHandler([&] { fallback = std::forward<Handler>(handler)(); });
    return fallback;
}

// A slot for connect() that runs slot through RunHandler, with the signal's
// arguments when it takes them all, else with none:
// connect(timer, &QTimer::timeout, this, Guarded([this] { ... })).
template <typename Slot>
auto Guarded(Slot slot)
{
    return [slot = std::move(slot)](auto &&...args) {
        RunHandler([&] {
            if constexpr (std::is_invocable_v<const Slot &, decltype(args)...>)
                slot(std::forward<decltype(args)>(args)...);
            else
                slot();
        });
    };
}

// The running application object, or nullptr when it is not a TApplication.
TApplication *Application();

// Handles the waiting window messages and returns when none waits.
void ProcessMessages();

// The fonts the windows name, mapped to metric stand-ins present here.
void InstallFontSubstitutes();

// A font given, as the window descriptions give it, by its character height in pixels.
QFont PixelFont(const QString &family, int pixels, bool bold = false, bool italic = false);

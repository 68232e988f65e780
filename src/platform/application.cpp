/*
 * Routes exceptions and handles unattended shutdown, and also provides small event and font
 * helpers. notify catches what escaped an event dispatch and passes it through the free
 * HandleCurrentException to the object's own, which sorts it by type into HandleException; that
 * drops aborts, then calls OnException or shows a critical box. CloseUnattended sets Unattended,
 * which the installed filter reads to close each modal box as it shows.
 */
#include "platform/application.h"

#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "platform/exceptions.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    InstallFontSubstitutes();
}

namespace {
// Rethrows the exception currently being handled to read its message, so it may only be called
// inside a catch block.
QString currentExceptionText()
{
    try {
        throw;
    } catch (const Exception &e) {
        return e.Message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}
} // namespace

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (EscapedIsFatal)
            qFatal("exception past a handler's boundary, through Qt's event dispatch: %s",
                   qPrintable(currentExceptionText()));
        ::HandleCurrentException();
    }
    // Reached only after an exception was reported; false tells Qt the event was not handled.
    return false;
}

void HandleCurrentException() noexcept
{
    try {
        if (TApplication *app = Application()) {
            app->HandleCurrentException();
            return;
        }
        // Without a TApplication there is nothing to show a box, so the text goes only to Qt's
        // warning output.
        qWarning("%s", qPrintable(currentExceptionText()));
    } catch (...) {
        // Reporting failed too (no memory for the box): nothing more to do.
    }
}

void TApplication::HandleCurrentException()
{
    try {
        throw;
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        HandleException(e);
    } catch (const std::exception &e) {
        HandleException(Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        HandleException(Exception(currentExceptionText()));
    }
}

void TApplication::HandleException(const Exception &e)
{
    // HandleException is public, so a caller may pass an EAbort as a plain Exception; the dynamic
    // type is checked here as well.
    if (dynamic_cast<const EAbort *>(&e))
        return;
    if (OnException) {
        try {
            OnException(e);
        } catch (const EAbort &) {
        } catch (const std::exception &inner) {
            // A failing handler must not take the event loop down.
            qWarning("exception handler failed: %s", inner.what());
        }
        return;
    }
    QString text = e.Message;
    // "Disk full" is shown as "Disk full."; an empty message, or one that already ends with a
    // period, is left as it is.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    QMessageBox::critical(nullptr, Title.isEmpty() ? applicationName() : Title, text);
}

void TApplication::Terminate()
{
    Terminated = true;
    quit();
}

namespace {

// The boxes waiting for an answer, the one on top first. One that refuses to
// close ends the walk.
void closeModalBoxes()
{
    QWidget *last = nullptr;
    // A box that reports itself closed but is still the active modal widget matches the previous
    // one, which stops the loop from spinning on it.
    while (QWidget *box = QApplication::activeModalWidget()) {
        if (box == last || !box->close())
            return;
        last = box;
    }
}

// While nobody is at the screen, answers every box that shows as closed, once
// its own loop runs.
class UnattendedBoxes : public QObject
{
public:
    explicit UnattendedBoxes(TApplication *app) : QObject(app), m_app(app) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_app->Unattended && event->type() == QEvent::Show) {
            auto *box = qobject_cast<QWidget *>(watched);
            if (box && box->isWindow() && box->isModal())
                QTimer::singleShot(0, box, Guarded([box] { box->close(); }));
        }
        return false;
    }

private:
    TApplication *m_app;
};

} // namespace

void TApplication::CloseUnattended()
{
    Unattended = true;
    // The filter is created and installed once, so repeated calls do not stack filters.
    if (!m_boxAnswerer) {
        m_boxAnswerer = new UnattendedBoxes(this);
        installEventFilter(m_boxAnswerer);
    }
    closeModalBoxes();
    const QPointer<QWidget> form = MainForm;
    // Not shown yet, or closed already: nothing of it is open to close.
    if (!form || !form->isVisible()) {
        Terminate();
        return;
    }
    // The QPointer is checked again because the first close's handler may have destroyed the form;
    // a refused close that left it visible gets one more try.
    if (!form->close() && form && form->isVisible())
        form->close();
}

TApplication *Application()
{
    return qobject_cast<TApplication *>(QCoreApplication::instance());
}

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
}

QFont PixelFont(const QString &family, int pixels, bool bold, bool italic)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

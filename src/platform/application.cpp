#include "platform/application.h"

#include <QFont>
#include <QMessageBox>

#include "platform/exceptions.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    InstallFontSubstitutes();
}

namespace {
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
    return false;
}

void HandleCurrentException() noexcept
{
    try {
        if (TApplication *app = Application()) {
            app->HandleCurrentException();
            return;
        }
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
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    QMessageBox::critical(nullptr, Title.isEmpty() ? applicationName() : Title, text);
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

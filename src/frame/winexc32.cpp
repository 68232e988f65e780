/*
 * Runs an external program and waits for it, reporting failures in a plain box. ExecAndWait takes
 * the program's name from ProgramNameOf for its messages, starts the process and waits up to the
 * timeout. It returns either the wait result or the start error. Exceptions raised while starting
 * or waiting are caught and shown only with showErrors, and the result keeps the value it had.
 */
#include "frame/winexc32.h"

#include <exception>

#include <QMessageBox>

#include "frame/messdlgs.h"
#include "platform/exceptions.h"
#include "platform/process.h"

namespace {

// The platform's own standard box: its captions, one OK button, no sound.
void showStandardBox(QMessageBox::Icon icon, const QString &text)
{
    // Critical gives the "Error" caption and any other icon gives "Warning".
    const QString caption = icon == QMessageBox::Critical ? QStringLiteral("Error") : QStringLiteral("Warning");
    QMessageBox box(icon, caption, CrToLineBreaks(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setProperty("rawText", text);
    box.exec();
}

} // namespace

namespace WinExc32 {

QString ProgramNameOf(const QString &commandLine)
{
    // For example, "setup.exe /S" gives "setup.exe"; a quoted path with blanks is cut at its first
    // blank, opening quote included.
    const qsizetype blank = commandLine.indexOf(QLatin1Char(' '));
    return blank < 0 ? commandLine : commandLine.left(blank);
}

uint32_t ExecAndWait(const QString &commandLine, uint16_t showMode, uint32_t timeoutMs, bool showErrors)
{
    uint32_t result = 0;
    const QString name = ProgramNameOf(commandLine);
    TProcessHandle process;
    const auto reportException = [&](const QString &message) {
        if (showErrors)
            showStandardBox(QMessageBox::Critical,
                            QStringLiteral("Errore durante l'esecuzione di ") + commandLine + QLatin1Char('\r') + message);
    };
    try {
        uint32_t error = 0;
        if (CreateProcess(commandLine, showMode, process, error)) {
            result = process.Wait(timeoutMs);
            // With a zero timeout a nonzero result is expected and is not reported.
            if (result != 0 && timeoutMs != 0 && showErrors)
                showStandardBox(QMessageBox::Warning, QStringLiteral("Programma ") + name
                                    + QStringLiteral(" non terminato entro il tempo previsto (")
                                    + QString::number(timeoutMs) + QStringLiteral(" msec)"));
        } else {
            // The start error becomes the return value.
            result = error;
            if (showErrors) {
                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                    showStandardBox(QMessageBox::Warning, QStringLiteral("Non trovato ") + name);
                else
                    showStandardBox(QMessageBox::Warning, QStringLiteral("Errore durante l'esecuzione di ") + commandLine);
            }
        }
    } catch (const Exception &e) {
        // An exception raised before Wait returns leaves the result at 0.
        reportException(e.Message);
    } catch (const std::exception &e) {
        reportException(QString::fromLocal8Bit(e.what()));
    }
    // The handle is released here; a program still running goes on by itself.
    return result;
}

} // namespace WinExc32

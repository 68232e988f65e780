/*
 * Runs a single non-modal wait window that FAttendere points to. ShowWait builds it on first use,
 * then sets its message and caption, shows it and lets pending events run. Closing the window
 * sends closeEvent through RunHandler to FormClose, which schedules deletion and clears
 * FAttendere, so the next ShowWait builds a fresh window.
 */
#include "frame/attendere.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "frame/messdlgs.h"
#include "platform/application.h"

TFAttendere *FAttendere = nullptr;

// The window is a fixed 468 by 136 dialog, centred on the primary screen once at construction;
// later ShowWait calls do not move it.
TFAttendere::TFAttendere(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      LabelAttendere(new QLabel(this)),
      Messaggio(new QLabel(this))
{
    setObjectName(QStringLiteral("FAttendere"));
    setWindowTitle(QStringLiteral("Attendere..."));
    setFixedSize(468, 136);
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    // Button face behind, window text in front (a Button background role
    // would turn the labels' text into button text).
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    LabelAttendere->setObjectName(QStringLiteral("LabelAttendere"));
    LabelAttendere->setGeometry(8, 15, 452, 23);
    LabelAttendere->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelAttendere->setFont(PixelFont(QStringLiteral("Times New Roman"), 21, true, true));
    QPalette red = LabelAttendere->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    LabelAttendere->setPalette(red);
    LabelAttendere->setText(QStringLiteral("Attendere prego..."));

    Messaggio->setObjectName(QStringLiteral("Messaggio"));
    Messaggio->setGeometry(8, 61, 452, 52);
    Messaggio->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Messaggio->setWordWrap(true);
    Messaggio->setTextFormat(Qt::PlainText);
    Messaggio->setFont(PixelFont(QStringLiteral("Arial"), 13));

    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
}

void TFAttendere::ShowWait(const QString &message, const QString &caption)
{
    if (!FAttendere)
        FAttendere = new TFAttendere;
    // The label shows the message after CrToLineBreaks, and the unconverted text is kept in the
    // "rawText" property.
    FAttendere->Messaggio->setText(CrToLineBreaks(message));
    FAttendere->Messaggio->setProperty("rawText", message);
    const TApplication *app = Application();
    // With no application object, an empty caption stays empty.
    FAttendere->setWindowTitle(caption.isEmpty() && app ? app->Title : caption);
    try {
        FAttendere->show();
    } catch (...) {
        // A notice that cannot be shown must not stop the caller.
    }
    ProcessMessages();
}

// deleteLater leaves the object valid until control returns to the event loop, so closeEvent can
// still accept the event after this returns.
void TFAttendere::FormClose()
{
    if (FAttendere) {
        deleteLater();
        FAttendere = nullptr;
    }
}

void TFAttendere::closeEvent(QCloseEvent *event)
{
    RunHandler([this] { FormClose(); });
    event->accept();
}

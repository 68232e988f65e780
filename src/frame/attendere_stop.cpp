/*
 * Runs a topmost progress window with a stop button, registered in FAttendere_Stop. Start builds
 * and places it, then resets the bar and StopRequested. Work loops poll StopWanted, which turns
 * true once the user confirms the stop box or when no window exists. A close goes through
 * closeEvent to FormClose, which fills the bar, frees the window and clears the pointer; the
 * destructor clears it too. Label text changes raise LayoutRequest, and event answers it by
 * calling fitLabels.
 */
#include "frame/attendere_stop.h"

#include <cmath>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QToolButton>

#include "frame/messageboxes.h"
#include "platform/application.h"
#include "platform/progressbar.h"

// This is the window Start last built. It is cleared by FormClose or by the destructor, and only
// when they concern this same window.
TFAttendere_Stop *FAttendere_Stop = nullptr;

namespace {

// Windows' colour of the active window border (clActiveBorder).
const QColor kActiveBorder(180, 180, 180);

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

} // namespace

// Draws three octagons on a transparent 20 by 20 pixmap, centred at 10 with radius 9.6 less an
// inset: a white rim (inset 0), a red face (1.6) and a white ring (2.6). Corners at 22.5 + 45i
// degrees give flat top and bottom sides.
QPixmap StopSignPixmap()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const auto octagon = [](double inset) {
        const double c = 10, r = 9.6 - inset;
        QPolygonF poly;
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            poly << QPointF(c + r * std::cos(a), c + r * std::sin(a));
        }
        return poly;
    };
    p.setPen(QPen(QColor(90, 0, 0), 0.8));
    p.setBrush(Qt::white);
    p.drawPolygon(octagon(0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 16, 16));
    p.drawPolygon(octagon(1.6));
    // The white ring inside the rim, then the word, as on the road sign.
    p.setPen(QPen(Qt::white, 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(octagon(2.6));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(6);
    f.setBold(true);
    f.setStretch(QFont::Condensed);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("STOP"));
    return pm;
}

TFAttendere_Stop::TFAttendere_Stop(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FAttendere_Stop"));
    // Closing it never ends the program, even when no other window shows.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Attendere..."));
    setFixedSize(353, 100);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kActiveBorder);
    pal.setColor(QPalette::WindowText, Qt::red);
    setPalette(pal);
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));

    const QString title = QStringLiteral("Attendere prego...");
    const QFont titleFont = PixelFont(QStringLiteral("Times New Roman"), 16, true, true);
    // Later siblings paint above earlier ones, so the white label is created first and the red one
    // above it second.
    LabelAttendere_ = makeLabel(this, "LabelAttendere_", title, QRect(10, 8, 300, 19));
    LabelAttendere_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelAttendere_->setFont(titleFont);
    setTextColour(LabelAttendere_, Qt::white);
    // Drawn over the white one a pixel up and left: a red title with a shadow.
    LabelAttendere = makeLabel(this, "LabelAttendere", title, QRect(9, 7, 300, 19));
    LabelAttendere->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelAttendere->setFont(titleFont);

    LabelOperazione = makeLabel(this, "LabelOperazione", QStringLiteral("ELABORAZIONE IN CORSO"), QRect(4, 77, 313, 19));
    LabelOperazione->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelOperazione->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    setTextColour(LabelOperazione, Qt::black);

    LabelPos = makeLabel(this, "LabelPos", QStringLiteral("Pos"), QRect(8, 61, 20, 13));

    SpeedButtonStop = new QToolButton(this);
    SpeedButtonStop->setObjectName(QStringLiteral("SpeedButtonStop"));
    SpeedButtonStop->setGeometry(312, 31, 32, 32);
    SpeedButtonStop->setAutoRaise(true);
    SpeedButtonStop->setIcon(QIcon(StopSignPixmap()));
    SpeedButtonStop->setIconSize(QSize(20, 20));
    SpeedButtonStop->setCursor(Qt::PointingHandCursor);
    SpeedButtonStop->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButtonStop, &QToolButton::clicked, this, Guarded([this] { SpeedButtonStopClick(SpeedButtonStop); }));

    LabelTempo = makeLabel(this, "LabelTempo", QStringLiteral("Tempo stimato"), QRect(241, 61, 69, 13));
    LabelTempo->setAlignment(Qt::AlignRight | Qt::AlignTop);

    ProgressBar = new TcxProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(8, 37, 302, 21);
    // Sizes the counter and the estimate to their starting texts.
    fitLabels();
}

// The check means that deleting an older window never clears the pointer to a newer one.
TFAttendere_Stop::~TFAttendere_Stop()
{
    if (FAttendere_Stop == this)
        FAttendere_Stop = nullptr;
}

// FAttendere_Stop is overwritten with the new window. The final move uses frameGeometry after
// show, so the frame is included. For example, with a 1080-pixel screen at top 0 and a 130-pixel
// frame, the top lands at 540 - 260 = 280.
void TFAttendere_Stop::Start(const QString &operation, int maximum, const QString &caption)
{
    auto *w = new TFAttendere_Stop();
    FAttendere_Stop = w;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    w->move(screen.center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
    w->setWindowTitle(caption);
    w->FOperation = operation;
    const QRect frame = w->frameGeometry();
    w->move(screen.left() + (screen.width() - frame.width()) / 2, screen.top() + screen.height() / 2 - 2 * frame.height());
    w->StopRequested = false;
    w->LabelOperazione->setText(w->FOperation);
    w->ProgressBar->SetMaximum(maximum);
    w->ProgressBar->SetPosition(0);
    ProcessMessages();
}

// A missing window counts as a wish to stop, so work continues only while a window exists.
bool TFAttendere_Stop::StopWanted()
{
    return !FAttendere_Stop || FAttendere_Stop->StopRequested;
}

// Only the flag is set; the work loop polling StopWanted ends the work.
void TFAttendere_Stop::SpeedButtonStopClick(QObject *)
{
    // The box runs its own loop: the window may be closed meanwhile.
    QPointer<TFAttendere_Stop> self(this);
    if (FunKT::AskYesNo(QStringLiteral("Sei sicuro di voler interrompere questa procedura?")) && self)
        self->StopRequested = true;
}

// The full bar is painted by ProcessMessages before the window goes, and caFree makes closeEvent
// delete it.
void TFAttendere_Stop::FormClose(QObject *, TCloseAction &action)
{
    ProgressBar->SetPosition(ProgressBar->Maximum());
    ProcessMessages();
    action = caFree;
    if (FAttendere_Stop == this)
        FAttendere_Stop = nullptr;
}

void TFAttendere_Stop::closeEvent(QCloseEvent *event)
{
    // ProcessMessages in FormClose can deliver another close, and it is ignored here. After caFree
    // the flag stays set, so closes arriving before deletion are ignored too.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    // If FormClose leaves the action unchanged, the window is only hidden.
    TCloseAction action = caHide;
    RunHandler([&] { FormClose(this, action); });
    m_closing = false;
    switch (action) {
    case caNone:
        event->ignore();
        break;
    case caMinimize:
        event->ignore();
        showMinimized();
        break;
    case caFree:
        m_closing = true; // closed for good
        event->accept();
        deleteLater();
        break;
    case caHide:
        event->accept();
        break;
    }
}

bool TFAttendere_Stop::event(QEvent *event)
{
    // A label whose text changed asks its parent for a new layout: size the
    // counter and the estimate to their texts, as labels that size themselves.
    if (event->type() == QEvent::LayoutRequest)
        RunHandler([this] { fitLabels(); });
    return QWidget::event(event);
}

// LabelPos keeps its left edge and grows to the right. LabelTempo keeps its right edge, since
// QRect::right() is x + width - 1. For example, with x 241 and width 69 the right edge is 309, so
// a hint 80 wide puts x at 230.
void TFAttendere_Stop::fitLabels()
{
    const QSize pos = LabelPos->sizeHint();
    LabelPos->setGeometry(LabelPos->x(), LabelPos->y(), pos.width(), pos.height());
    const QSize tempo = LabelTempo->sizeHint();
    const int right = LabelTempo->geometry().right();
    LabelTempo->setGeometry(right + 1 - tempo.width(), LabelTempo->y(), tempo.width(), tempo.height());
}

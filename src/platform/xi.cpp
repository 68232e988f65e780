/*
 * Paints two widgets coloured by a scheme: a panel with a vertical gradient and a raised bevel,
 * and a push button with a rounded, optionally glossy fill, a hover highlight and a focus frame.
 * Each takes its colours from a fixed table keyed by the scheme. The panel copies them into fields
 * when the scheme is set, while the button stores only the scheme and looks its colours up at
 * every paint. Both paint through RunHandler, and setting a scheme or a hover change calls
 * update() so that the next paint shows it.
 */
#include "platform/xi.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/application.h"

namespace {
// face is the gradient's top colour, grad its bottom, light the upper-left bevel, and dark the
// base of the lower-right shadow.
struct PanelColors {
    QColor face, grad, light, dark;
};

// csCustom, and any value outside the listed cases, falls through to a neutral grey set, which the
// constructor uses as the starting look.
PanelColors panelColors(XiPanel::TColorScheme scheme)
{
    switch (scheme) {
    case XiPanel::csDesert:
        return {QColor(250, 244, 228), QColor(226, 208, 170), QColor(255, 253, 245), QColor(96, 72, 32)};
    case XiPanel::csGrass:
        return {QColor(238, 248, 230), QColor(196, 226, 176), QColor(252, 255, 248), QColor(40, 84, 28)};
    case XiPanel::csSilver:
        return {QColor(246, 246, 249), QColor(212, 212, 222), QColor(255, 255, 255), QColor(52, 52, 72)};
    case XiPanel::csSky:
        return {QColor(236, 244, 254), QColor(188, 212, 244), QColor(250, 252, 255), QColor(28, 56, 110)};
    case XiPanel::csRose:
        return {QColor(254, 238, 242), QColor(240, 196, 208), QColor(255, 250, 252), QColor(110, 30, 56)};
    case XiPanel::csSun:
        return {QColor(255, 250, 224), QColor(250, 222, 140), QColor(255, 255, 244), QColor(110, 76, 0)};
    case XiPanel::csCustom:
        break;
    }
    return {QColor(240, 240, 240), QColor(220, 220, 220), QColor(255, 255, 255), QColor(64, 64, 64)};
}
} // namespace

TXiPanel::TXiPanel(QWidget *parent) : QWidget(parent)
{
    SetColorScheme(XiPanel::csCustom);
}

void TXiPanel::SetColorScheme(XiPanel::TColorScheme scheme)
{
    m_scheme = scheme;
    const PanelColors c = panelColors(scheme);
    m_face = c.face;
    m_grad = c.grad;
    m_light = c.light;
    m_dark = c.dark;
    update();
}

void TXiPanel::paintEvent(QPaintEvent *)
{
    RunHandler([this] { paintPanel(); });
}

void TXiPanel::paintPanel()
{
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, m_face);
    g.setColorAt(1, m_grad);
    p.fillRect(r, g);
    // Raised bevel: light on top and left, a shade of the dark colour below and right.
    QColor shadow = m_dark;
    shadow.setAlpha(110);
    p.setPen(m_light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(shadow);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

TXiButton::TXiButton(QWidget *parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
}

void TXiButton::SetColorScheme(XiButton::TColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

TXiButton::Colors TXiButton::schemeColors(XiButton::TColorScheme scheme)
{
    using namespace XiButton;
    // neo is true for schemes whose enum value does not exceed csNeoSun; it becomes the glossy
    // flag of each matched case, while the csCustom fallback is never glossy.
    const bool neo = scheme <= csNeoSun;
    switch (scheme) {
    case csNeoDesert:
    case csDesert:
        return {QColor(255, 250, 236), QColor(222, 196, 146), QColor(140, 108, 56), QColor(255, 176, 60), Qt::black, neo};
    case csNeoSky:
    case csSky:
        return {QColor(246, 250, 255), QColor(166, 200, 240), QColor(60, 98, 160), QColor(255, 176, 60), Qt::black, neo};
    case csNeoGrass:
    case csGrass:
        return {QColor(246, 255, 240), QColor(170, 214, 140), QColor(64, 120, 44), QColor(255, 176, 60), Qt::black, neo};
    case csNeoSilver:
    case csSilver:
        return {QColor(255, 255, 255), QColor(190, 190, 206), QColor(118, 118, 140), QColor(248, 179, 48), Qt::black, neo};
    case csNeoRose:
    case csRose:
        return {QColor(255, 246, 248), QColor(232, 170, 188), QColor(150, 60, 90), QColor(255, 176, 60), Qt::black, neo};
    case csNeoSun:
    case csSun:
        return {QColor(255, 252, 232), QColor(250, 210, 100), QColor(160, 120, 20), QColor(255, 140, 40), Qt::black, neo};
    case csCustom:
        break;
    }
    return {QColor(250, 250, 250), QColor(210, 210, 210), QColor(110, 110, 110), QColor(255, 176, 60), Qt::black, false};
}

void TXiButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void TXiButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

void TXiButton::paintEvent(QPaintEvent *)
{
    RunHandler([this] { paintButton(); });
}

void TXiButton::paintButton()
{
    const Colors c = schemeColors(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased one-pixel outline on whole pixels inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A checked button is drawn pressed too, and a pressed button swaps the gradient's ends so
    // that its face looks sunken.
    const bool down = isDown() || isChecked();

    QPainterPath outline;
    outline.addRoundedRect(r, 3, 3);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    QColor top = down ? c.bottom : c.top;
    QColor bottom = down ? c.top : c.bottom;
    // A disabled button gets a flat fill: both ends take the lightened top colour.
    if (!isEnabled()) {
        top = top.lighter(104);
        bottom = top;
    }
    g.setColorAt(0, top);
    if (c.glossy) {
        // The "Neo" look: a bright upper half that breaks into the body colour.
        auto blend = [](const QColor &a, const QColor &b, double t) {
            return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                    a.blueF() + (b.blueF() - a.blueF()) * t);
        };
        // The narrow band from 0.48 to 0.52 jumps from a quarter to about two thirds of the way
        // towards the bottom colour, which gives the glossy break.
        g.setColorAt(0.48, blend(top, bottom, 0.25));
        g.setColorAt(0.52, blend(top, bottom, 0.62));
    }
    g.setColorAt(1, bottom);
    p.fillPath(outline, g);

    // The border takes the hover colour only while the pointer is over an enabled button.
    p.setPen(QPen(m_hover && isEnabled() ? c.hover : c.border, 1));
    p.drawPath(outline);
    // A white highlight line one pixel below the top edge, inset three pixels from each end, is
    // drawn only when the button is not pressed.
    if (!down) {
        QColor shine(255, 255, 255, 170);
        p.setPen(QPen(shine, 1));
        p.drawLine(QPointF(r.left() + 3, r.top() + 1), QPointF(r.right() - 3, r.top() + 1));
    }
    if (m_hover && isEnabled()) {
        QPainterPath inner;
        inner.addRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
        QColor glow = c.hover;
        glow.setAlpha(140);
        p.setPen(QPen(glow, 1));
        p.drawPath(inner);
    }

    // Antialiasing is off for the text and the focus frame, and a pressed button's text shifts one
    // pixel right and down.
    p.setRenderHint(QPainter::Antialiasing, false);
    QRect textRect = rect();
    if (down)
        textRect.translate(1, 1);
    p.setFont(font());
    p.setPen(isEnabled() ? c.text : QColor(150, 150, 150));
    p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());

    // The dotted focus rectangle is inset three pixels at the top-left and four at the
    // bottom-right.
    if (hasFocus()) {
        QPen focus(QColor(60, 60, 60), 1, Qt::DotLine);
        p.setPen(focus);
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

/*
 * Draws a bevelled track with a gradient-filled bar whose width follows position over maximum. The
 * position and maximum setters clamp the position and schedule a repaint only when the rounded bar
 * width differs from the width last painted. paintBar records that width, and a resize forgets it.
 */
#include "platform/progressbar.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <qdrawutil.h>

#include "platform/application.h"

namespace {
constexpr int kEdge = 2; // raised bevel, then the one-pixel border
}

TcxProgressBar::TcxProgressBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TcxProgressBar::SetPosition(double position)
{
    // A negative maximum turns clamping off, so the position is kept as given.
    if (m_maximum >= 0)
        position = std::clamp(position, 0.0, m_maximum);
    m_position = position;
    repaintWhenMoved();
}

void TcxProgressBar::SetMaximum(double maximum)
{
    m_maximum = maximum;
    if (m_maximum >= 0)
        m_position = std::clamp(m_position, 0.0, m_maximum);
    repaintWhenMoved();
}

void TcxProgressBar::SetBeginColor(const QColor &color)
{
    m_beginColor = color;
    update();
}

int TcxProgressBar::barWidth() const
{
    const int inner = std::max(0, width() - 2 * kEdge);
    // There is no bar when the maximum or the position is not above zero. Otherwise, with width
    // 154 the track is 150 pixels, and position 25 of 100 gives lround(37.5) = 38 pixels.
    if (!(m_maximum > 0) || !(m_position > 0))
        return 0;
    return int(std::lround(inner * std::min(1.0, m_position / m_maximum)));
}

void TcxProgressBar::repaintWhenMoved()
{
    // A download moves the bar thousands of times a second; paint only
    // when a pixel changes.
    if (barWidth() != m_paintedWidth)
        update();
}

void TcxProgressBar::resizeEvent(QResizeEvent *)
{
    // Forces the next move to repaint, since the old width no longer matches the new size.
    m_paintedWidth = -1;
}

void TcxProgressBar::paintEvent(QPaintEvent *)
{
    RunHandler([this] { paintBar(); });
}

void TcxProgressBar::paintBar()
{
    QPainter p(this);
    const QRect all = rect();
    qDrawShadePanel(&p, all, palette(), false, 1);
    const QRect inner = all.adjusted(1, 1, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(inner.adjusted(0, 0, -1, -1));
    const QRect track = all.adjusted(kEdge, kEdge, -kEdge, -kEdge);
    m_paintedWidth = barWidth();
    if (m_paintedWidth > 0) {
        const QRect bar(track.left(), track.top(), m_paintedWidth, track.height());
        QLinearGradient shade(bar.topLeft(), bar.bottomLeft());
        shade.setColorAt(0, m_beginColor.lighter(140));
        shade.setColorAt(0.45, m_beginColor);
        shade.setColorAt(1, m_beginColor.darker(115));
        p.fillRect(bar, shade);
    }
}

/*
 * Declares two self-painting widgets that are set up by a named colour scheme: a panel that keeps
 * its scheme and four colours (face, gradient, light, dark) behind getters, and a push button that
 * keeps its scheme and a hover flag. The button's paintEvent, enterEvent and leaveEvent overrides
 * work with a static lookup that returns one Colors set for each scheme. Each enum is a single
 * byte, and the two enums list their schemes in different orders.
 */
#pragma once

#include <cstdint>

#include <QColor>
#include <QPushButton>
#include <QWidget>

// Stand-ins for the Xi controls' gradient button and panel. Only the scheme
// names are fixed; the colours are our own, silver drawn with most care
// since the program's boxes use it.
namespace XiButton {
// Button values do not line up with panel values: csSilver is 11 here but 3 in XiPanel, and
// csCustom is 12 here but 0 there, so one enum must never be cast to the other.
enum TColorScheme : uint8_t {
    csNeoDesert, csNeoSky, csNeoGrass, csNeoSilver, csNeoRose, csNeoSun,
    csDesert, csGrass, csSky, csSun, csRose, csSilver, csCustom,
};
}

namespace XiPanel {
enum TColorScheme : uint8_t { csCustom, csDesert, csGrass, csSilver, csSky, csRose, csSun };
}

class TXiPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TXiPanel(QWidget *parent = nullptr);

    XiPanel::TColorScheme ColorScheme() const { return m_scheme; }
    void SetColorScheme(XiPanel::TColorScheme scheme);

    QColor ColorFace() const { return m_face; }
    QColor ColorGrad() const { return m_grad; }
    QColor ColorLight() const { return m_light; }
    QColor ColorDark() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintPanel();
    // A new panel starts at csCustom, the panel enum's value 0, while a new button starts at
    // csSky.
    XiPanel::TColorScheme m_scheme = XiPanel::csCustom;
    QColor m_face, m_grad, m_light, m_dark;
};

class TXiButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TXiButton(QWidget *parent = nullptr);

    XiButton::TColorScheme ColorScheme() const { return m_scheme; }
    void SetColorScheme(XiButton::TColorScheme scheme);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // One scheme's complete look: a gradient from top to bottom, the edge, the fill while the
    // pointer is over the button, the label colour, and whether a gloss is drawn.
    struct Colors {
        QColor top, bottom, border, hover, text;
        bool glossy;
    };
    static Colors schemeColors(XiButton::TColorScheme scheme);
    void paintButton();

    XiButton::TColorScheme m_scheme = XiButton::csSky;
    // Starts false; enterEvent and leaveEvent are the overrides that see the pointer arrive and
    // leave.
    bool m_hover = false;
};

#pragma once

#include <cstdint>

#include <QDialog>
#include <QFont>
#include <QList>
#include <QSize>
#include <QString>

class QFontMetrics;
class QPainter;

// Colours in the Windows layout that the style's values are written in: red
// in the low byte, then green, then blue; a negative value names a system
// colour by its low byte.
using TColor = int32_t;

// Turns a colour into an RGB triple; system colours come from the palette.
QColor ColorToQColor(TColor color);
// The current value of a system colour (Windows COLOR_* index), as TColor.
TColor GetSysColor(int index);

// Windows breaks a line at a lone carriage return, Qt only at a line feed:
// the text as a label must show it.
QString CrToLineBreaks(QString text);

// A rectangle with exclusive right and bottom edges, as the canvas calls take it.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Fills Rect one pixel line at a time with a gradient through Colors (at least
// two). Throws EMathError for fewer. The painter's pen is restored.
void FillGradient(QPainter &Canvas, TRect Rect, bool Horizontal, const QList<TColor> &Colors);

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint8_t {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose,
};

// Bits 0 to 11 name the buttons; the rest are ignored.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return TMsgDlgButtons(1u << b); }

// 0 English, 1 Russian, 2 Portuguese, 3 Turkish, 4 German, 5 Dutch, 6 French,
// 7 Greek, 8 Spanish, 9 Italian, 10 Hungarian, 11 Romanian.
using TMsgLanguage = uint8_t;
constexpr TMsgLanguage LangEnglish = 0;
constexpr TMsgLanguage LangItalian = 9;

struct TInternationalRec {
    const char *Captions[5]; // by message type; custom is empty
    const char *Buttons[12];
};
extern const TInternationalRec IntlTexts[12];
extern const char *const ButtonNames[12];
extern const int ModalResults[12];

// Modal results of the closing buttons, and of the close box.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct TMsgDlgStyle {
    bool GradientBackground = false;
    bool Bordered = true;
    bool UseXiButtons = false;
    uint8_t ButtonColorScheme = 8; // XiButton::csSky
    uint8_t PanelColorScheme = 4;  // XiPanel::csSky
    bool UseXiPanel = false;
    bool UseMsgFont = false;
    bool RoundedWindow = false;
    int32_t CornerRadius = 15;
    TColor GradientColorTop = 15448477;
    TColor GradientColorBottom = 16749885;
    QFont MsgFont;
};
// The look of every message dialog; MsgFont starts as Verdana 10 bold.
extern TMsgDlgStyle MsgDlgStyle;

int IntMax(int A, int B);
// Windows' MulDiv: a * b / c rounded to the nearest, halves away from zero.
int MulDiv(int a, int b, int c);
// Width of the 52 letters divided by 52, and their height.
QSize AverageCharSize(const QFontMetrics &metrics);

class TMessageForm : public QDialog
{
    Q_OBJECT
public:
    // An empty dialog: the system's message font, or MsgFont with UseMsgFont;
    // a gradient background when the style asks for one without the panel.
    explicit TMessageForm(QWidget *owner = nullptr);

    void HelpButtonClick();
    void GradientPaint();

    int HelpContext = 0;
    bool HasGradientPaint() const { return m_gradient; }

    void reject() override; // the close box gives mrCancel

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_gradient = false;
};

// Builds a complete dialog, not shown yet; the caller owns it.
TMessageForm *CreateIntlMessageDialog(const QString &Text, TMsgDlgType MessageType, TMsgDlgButtons Buttons,
                                      TMsgLanguage Language);
// Moves a built dialog to X, Y (negative keeps the centred position) and
// narrows it so it ends at the screen's right edge.
void PlaceMessageDialog(TMessageForm *dialog, int X, int Y);
int IntlMessageDlgPos(const QString &Text, TMsgDlgType MessageType, TMsgDlgButtons Buttons, int HelpContext,
                      int X, int Y, TMsgLanguage Language);
int IntlMessageDlg(const QString &Text, TMsgDlgType MessageType, TMsgDlgButtons Buttons, int HelpContext,
                   TMsgLanguage Language);

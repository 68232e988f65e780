/*
 * Builds and runs modal message dialogs whose look comes from the global MsgDlgStyle.
 * CreateIntlMessageDialog measures the text with the dialog's font and turns average-character
 * units into pixels with MulDiv. From those sizes it fixes the dialog's size and places an
 * optional TXiPanel, the icon, the message label and one button for each set bit, laid out in bit
 * order; each button except Help closes the dialog with its ModalResults entry. PlaceMessageDialog
 * then positions the dialog, and IntlMessageDlgPos runs it with exec and deletes it. FillGradient
 * and the colour helpers draw the optional gradient background.
 */
#include "frame/messdlgs.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBitmap>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/help.h"
#include "platform/xi.h"

// Only the font is given here; every other field keeps the default written in TMsgDlgStyle.
TMsgDlgStyle MsgDlgStyle{.MsgFont = QFont(QStringLiteral("Verdana"), 10, QFont::Bold)};

namespace {
// Maps a Windows system colour index to the nearest palette role; any index not listed falls back
// to Window.
QPalette::ColorRole sysColorRole(int index)
{
    switch (index) {
    case 2: case 13: return QPalette::Highlight;             // active caption, highlight
    case 5: return QPalette::Base;                            // window
    case 6: case 21: return QPalette::Shadow;                 // frame, 3-D dark shadow
    case 7: case 8: return QPalette::WindowText;              // menu text, window text
    case 9: case 14: return QPalette::HighlightedText;        // caption text, highlight text
    case 12: case 16: return QPalette::Dark;                  // app workspace, button shadow
    case 15: case 0: return QPalette::Button;                 // button face, scroll bar
    case 17: return QPalette::PlaceholderText;                // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;                          // button highlight
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Window;                         // background, menu, ...
    }
}

// The pixels from a toward b with b itself left out.
int lineStart(int a, int b)
{
    // Example: a 5 and b 0 give start 1 and, from lineLength, length 5, the pixels 1 to 5; a 0 and
    // b 5 give the pixels 0 to 4.
    return b >= a ? a : b + 1;
}
int lineLength(int a, int b)
{
    return b >= a ? b - a : a - b;
}

// With no primary screen, sizes and positions are computed against a 1024 by 768 rectangle at the
// origin.
QRect screenRect()
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->geometry();
    return QRect(0, 0, 1024, 768);
}

// mtCustom maps to SP_CustomBase, but the dialog builder shows no image for that type.
QStyle::StandardPixmap iconFor(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_CustomBase;
    }
}
} // namespace

QString CrToLineBreaks(QString text)
{
    // Pairs are replaced first, so CR LF becomes one line break and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

TColor GetSysColor(int index)
{
    const QColor c = QApplication::palette().color(QPalette::Active, sysColorRole(index));
    // Red goes into the low byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QColor ColorToQColor(TColor color)
{
    // A negative value keeps only its low byte as the system index; a low byte of 5 reads the
    // palette's Base role.
    if (color < 0)
        color = GetSysColor(color & 0xFF);
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void FillGradient(QPainter &Canvas, TRect Rect, bool Horizontal, const QList<TColor> &Colors)
{
    // N is the number of colour segments, one fewer than the colours.
    const int N = int(Colors.size()) - 1;
    if (N < 1)
        throw EMathError(QStringLiteral("Please specify at least two colors"));
    // E counts the pixel lines along the gradient. Horizontal steps along x with vertical lines;
    // otherwise the lines are horizontal and step along y.
    const int E = Horizontal ? Rect.Right - Rect.Left : Rect.Bottom - Rect.Top;

    struct Rgb {
        int r, g, b;
    };
    std::vector<Rgb> rgb;
    rgb.reserve(Colors.size());
    for (TColor c : Colors) {
        const QColor q = ColorToQColor(c);
        rgb.push_back({q.red(), q.green(), q.blue()});
    }

    // Width, style and colour are saved here and restored after the loop; the throw for too few
    // colours happens before any of them change.
    QPen pen = Canvas.pen();
    const qreal savedWidth = pen.widthF();
    const Qt::PenStyle savedStyle = pen.style();
    const QColor savedColor = pen.color();
    pen.setWidth(1);
    pen.setStyle(Qt::SolidLine);

    // nearbyint rounds halves to the even neighbour in the default mode.
    const int S = int(std::nearbyint(double(E) / N));
    for (int i = 0; i < N; ++i) {
        // The last segment runs up to line E - 1 to take up what rounding left over. A boundary
        // line shared by two segments is drawn twice, and the later segment's first colour wins.
        const int c = i == N - 1 ? E - i * S - 1 : S;
        // A negative count leaves the segment no lines to draw.
        if (c < 0)
            continue;
        const Rgb &a = rgb[size_t(i)];
        const Rgb &b = rgb[size_t(i) + 1];
        for (int j = 0; j <= c; ++j) {
            const int p = i * S + j;
            // A segment of one line has no span to blend over: its first colour.
            const double t = c == 0 ? 0.0 : double(j) / double(c);
            // int() truncates each blended channel.
            const QColor color(int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t));
            pen.setColor(color);
            Canvas.setPen(pen);
            // A line that leaves its end point out, as LineTo does.
            const QRect line = Horizontal ? QRect(Rect.Left + p, lineStart(Rect.Top, Rect.Bottom), 1, lineLength(Rect.Top, Rect.Bottom))
                                          : QRect(lineStart(Rect.Left, Rect.Right), Rect.Top + p, lineLength(Rect.Left, Rect.Right), 1);
            // Equal edges across the gradient give an empty line, which draws nothing.
            if (!line.isEmpty())
                Canvas.fillRect(line, color);
        }
    }

    pen.setWidthF(savedWidth);
    pen.setStyle(savedStyle);
    pen.setColor(savedColor);
    Canvas.setPen(pen);
}

// Indexed by TMsgLanguage; in each record the captions follow TMsgDlgType and the buttons follow
// TMsgDlgBtn, with the fifth caption empty for mtCustom.
const TInternationalRec IntlTexts[12] = {
    {{"Warning", "Error", "Information", "Confirm", ""},
     {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "No to all", "Yes to all", "Help", "Close"}},
    {{"Предупреждение", "Ошибка", "Информация", "Подтверждение", ""},
     {"Да", "Нет", "OK", "Отмена", "Прервать", "Повторить", "Пропустить", "Все", "Нет для всех", "Да для всех",
      "Справка", "Закрыть"}},
    {{"Aviso", "Erro", "Informação", "Confirmação", ""},
     {"Sim", "Não", "OK", "Cancelar", "Abortar", "Repetir", "Ignorar", "Todos", "Não para todos", "Sim para todos",
      "Ajuda", "Fechar"}},
    {{"Uyarı", "Hata", "Bilgi", "Onay", ""},
     {"Evet", "Hayır", "Tamam", "İptal", "Durdur", "Yeniden dene", "Yoksay", "Tümü", "Tümüne hayır", "Tümüne evet",
      "Yardım", "Kapat"}},
    {{"Warnung", "Fehler", "Information", "Bestätigen", ""},
     {"Ja", "Nein", "OK", "Abbrechen", "Abbruch", "Wiederholen", "Ignorieren", "Alle", "Nein für alle", "Ja für alle",
      "Hilfe", "Schließen"}},
    {{"Waarschuwing", "Fout", "Informatie", "Bevestigen", ""},
     {"Ja", "Nee", "OK", "Annuleren", "Afbreken", "Opnieuw", "Negeren", "Alles", "Nee op alles", "Ja op alles", "Help",
      "Sluiten"}},
    {{"Attention", "Erreur", "Information", "Confirmation", ""},
     {"Oui", "Non", "OK", "Annuler", "Abandonner", "Réessayer", "Ignorer", "Tous", "Non à tout", "Oui à tout", "Aide",
      "Fermer"}},
    {{"Προειδοποίηση", "Σφάλμα", "Πληροφορίες", "Επιβεβαίωση", ""},
     {"Ναι", "Όχι", "OK", "Άκυρο", "Διακοπή", "Επανάληψη", "Παράβλεψη", "Όλα", "Όχι σε όλα", "Ναι σε όλα", "Βοήθεια",
      "Κλείσιμο"}},
    {{"Advertencia", "Error", "Información", "Confirmar", ""},
     {"Sí", "No", "Aceptar", "Cancelar", "Abortar", "Reintentar", "Ignorar", "Todos", "No a todo", "Sí a todo", "Ayuda",
      "Cerrar"}},
    {{"Attenzione", "Errore", "Informazione", "Conferma", ""},
     {"Si", "No", "OK", "Annulla", "Termina", "Riprova", "Ignora", "Tutti", "No a tutti", "Si a tutti", "Aiuto!",
      "Chiudi"}},
    {{"Figyelmeztetés", "Hiba", "Információ", "Megerősítés", ""},
     {"Igen", "Nem", "OK", "Mégse", "Megszakítás", "Újra", "Kihagyás", "Mind", "Egyiket sem", "Mindet", "Súgó",
      "Bezárás"}},
    {{"Avertisment", "Eroare", "Informație", "Confirmare", ""},
     {"Da", "Nu", "OK", "Anulare", "Abandon", "Reîncercare", "Ignorare", "Toate", "Nu la toate", "Da la toate",
      "Ajutor", "Închide"}},
};

// Button object names, in the same TMsgDlgBtn order as the text rows.
const char *const ButtonNames[12] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry",
                                     "Ignore", "All", "NoToAll", "YesToAll", "Help", "Close"};
// The result each button closes the dialog with, in TMsgDlgBtn order. Help's 0 equals mrNone, so
// that button calls HelpButtonClick instead and leaves the dialog open.
const int ModalResults[12] = {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 0, 11};

int IntMax(int A, int B)
{
    return A > B ? A : B;
}

int MulDiv(int a, int b, int c)
{
    // A zero divisor gives -1 instead of a division.
    if (c == 0)
        return -1;
    // The 64-bit product keeps a * b from overflowing int.
    const int64_t num = int64_t(a) * b;
    const bool negative = (num < 0) != (c < 0);
    const int64_t an = num < 0 ? -num : num, ac = c < 0 ? -int64_t(c) : c;
    // Works on magnitudes and puts the sign back afterwards, so halves round away from zero:
    // MulDiv(1, 3, 2) is (6 + 2) / 4 = 2 and MulDiv(-1, 3, 2) is -2.
    const int64_t q = (an * 2 + ac) / (ac * 2);
    return int(negative ? -q : q);
}

QSize AverageCharSize(const QFontMetrics &metrics)
{
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Integer division truncates the average width.
    return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

TMessageForm::TMessageForm(QWidget *owner) : QDialog(owner)
{
    // The system font is set first, so that without UseMsgFont the dialog measures its text in it.
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    if (MsgDlgStyle.GradientBackground && !MsgDlgStyle.UseXiPanel)
        m_gradient = true;
    if (MsgDlgStyle.UseMsgFont)
        setFont(MsgDlgStyle.MsgFont);
}

void TMessageForm::HelpButtonClick()
{
    ShowHelpContext(HelpContext);
}

void TMessageForm::GradientPaint()
{
    QPainter p(this);
    // A vertical gradient over the whole dialog, top colour to bottom; because TRect's edges are
    // exclusive, width and height serve directly as right and bottom.
    FillGradient(p, TRect{0, 0, width(), height()}, false,
                 {MsgDlgStyle.GradientColorTop, MsgDlgStyle.GradientColorBottom});
}

void TMessageForm::paintEvent(QPaintEvent *event)
{
    // The gradient takes the place of QDialog's own painting entirely.
    if (m_gradient)
        RunHandler([this] { GradientPaint(); });
    else
        QDialog::paintEvent(event);
}

void TMessageForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes nothing: no button is the dialog's cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The panel fills the client area, also when the dialog is narrowed.
static void fitPanel(TMessageForm *form)
{
    // Searches only the direct children for the name CreateIntlMessageDialog gives the panel; a
    // dialog without a panel is left alone.
    if (auto *panel = form->findChild<TXiPanel *>(QStringLiteral("ThePanel"), Qt::FindDirectChildrenOnly))
        panel->setGeometry(form->rect());
}

void TMessageForm::resizeEvent(QResizeEvent *event)
{
    fitPanel(this);
    QDialog::resizeEvent(event);
}

void TMessageForm::reject()
{
    // QDialog's own reject gives Rejected, which is 0 like mrNone; mrCancel lets callers tell the
    // close box apart.
    done(mrCancel);
}

TMessageForm *CreateIntlMessageDialog(const QString &Text, TMsgDlgType MessageType, TMsgDlgButtons Buttons,
                                      TMsgLanguage Language)
{
    const TMsgDlgStyle &st = MsgDlgStyle;
    // A language past the table's 12 entries falls back to English.
    const TInternationalRec &texts = IntlTexts[Language < 12 ? Language : 0];
    // Held by unique_ptr while it is built, so a throw frees the half-built dialog; release hands
    // it to the caller only at the end.
    auto dialog = std::make_unique<TMessageForm>(nullptr);
    // Kept off, so the caller's delete is the only thing that ends the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);

    QWidget *container = dialog.get();
    TXiPanel *panel = nullptr;
    // With the panel, every widget added below becomes its child; without it, the widgets sit on
    // the dialog itself.
    if (st.UseXiPanel) {
        panel = new TXiPanel(dialog.get());
        panel->setObjectName(QStringLiteral("ThePanel"));
        panel->SetColorScheme(XiPanel::TColorScheme(st.PanelColorScheme));
        container = panel;
    }

    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
    if (st.Bordered)
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    else
        flags |= Qt::FramelessWindowHint;
    dialog->setWindowFlags(flags);

    const QFontMetrics fm = dialog->fontMetrics();
    const QSize avg = AverageCharSize(fm);
    const int X = avg.width(), Y = avg.height();
    // These are dialog units, X / 4 across and Y / 8 down. With X 7 and Y 16: hMargin 14, vMargin
    // 16, hSpacing 18, vSpacing 20, buttons 88 by 28, spaced 7.
    const int hMargin = MulDiv(8, X, 4), vMargin = MulDiv(8, Y, 8);
    const int hSpacing = MulDiv(10, X, 4), vSpacing = MulDiv(10, Y, 8);
    const int buttonWidth = MulDiv(50, X, 4), buttonHeight = MulDiv(14, Y, 8);
    const int buttonSpacing = MulDiv(4, X, 4);

    const QRect screen = screenRect();
    const QString shown = CrToLineBreaks(Text);
    // Text wraps at half the screen width. QRect's right and bottom are inclusive, hence the + 1
    // below, and empty text takes no room.
    const QRect measured = fm.boundingRect(QRect(0, 0, screen.width() / 2, 0), Qt::TextWordWrap, shown);
    const int textWidth = Text.isEmpty() ? 0 : measured.right() + 1;
    const int textHeight = Text.isEmpty() ? 0 : measured.bottom() + 1;

    // Every type but mtCustom gets a 32-pixel image beside the text, and the text block grows to
    // make room for it.
    const bool hasIcon = MessageType < mtCustom;
    int blockWidth = textWidth, blockHeight = textHeight;
    if (hasIcon) {
        blockWidth += hSpacing + 32;
        blockHeight = IntMax(blockHeight, 32);
    }

    int n = 0;
    // Counts the set bits among bits 0 to 11; higher bits are never read.
    for (int b = 0; b < 12; ++b)
        n += (Buttons >> b) & 1;
    // Two buttons 88 wide, spaced 7, make a row of 183.
    const int rowWidth = n == 0 ? 0 : n * buttonWidth + (n - 1) * buttonSpacing;

    // The wider of the text block and the button row sets the width, plus a margin on each side.
    const int clientWidth = IntMax(blockWidth, rowWidth) + 2 * hMargin;
    const int clientHeight = blockHeight + buttonHeight + vSpacing + 2 * vMargin;
    dialog->setFixedSize(clientWidth, clientHeight);
    // The panel takes the new client size at once.
    fitPanel(dialog.get());
    // Centred on the screen rectangle; PlaceMessageDialog may move it later.
    dialog->move(screen.x() + screen.width() / 2 - clientWidth / 2, screen.y() + screen.height() / 2 - clientHeight / 2);

    // A custom box takes the application's title, or no title when there is no application; the
    // other types take the language's caption.
    if (MessageType == mtCustom)
        dialog->setWindowTitle(Application() ? Application()->Title : QString());
    else
        dialog->setWindowTitle(QString::fromUtf8(texts.Captions[MessageType]));

    if (hasIcon) {
        auto *image = new QLabel(container);
        image->setObjectName(QStringLiteral("Image"));
        // The style's standard icon for the type, scaled to the 32 pixels kept for it.
        image->setPixmap(dialog->style()->standardIcon(iconFor(MessageType), nullptr, dialog.get()).pixmap(32, 32));
        image->setGeometry(hMargin, vMargin, 32, 32);
    }

    auto *message = new QLabel(container);
    message->setObjectName(QStringLiteral("Message"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so any markup in the message shows as typed.
    message->setTextFormat(Qt::PlainText);
    message->setAttribute(Qt::WA_TranslucentBackground);
    message->setFont(st.MsgFont);
    if (panel) {
        QPalette pal = message->palette();
        // On the panel, the text takes the panel's dark colour.
        pal.setColor(QPalette::WindowText, panel->ColorDark());
        message->setPalette(pal);
    }
    message->setText(shown);
    // The text as passed, before its line breaks were converted, stays readable from the label.
    message->setProperty("rawText", Text);
    // With an image, the text starts after the margin, the 32 pixels and the spacing; without one,
    // it starts after the margin alone.
    message->setGeometry(blockWidth - textWidth + hMargin, vMargin, textWidth, 2 * textHeight);
    message->raise();

    // The row is centred in the client width, and each set button takes the next slot to the
    // right.
    int x = (clientWidth - rowWidth) / 2;
    const int buttonTop = blockHeight + vMargin + vSpacing;
    TMessageForm *form = dialog.get();
    for (int b = 0; b < 12; ++b) {
        if (!((Buttons >> b) & 1))
            continue;
        QPushButton *button;
        if (st.UseXiButtons) {
            auto *xi = new TXiButton(container);
            xi->SetColorScheme(XiButton::TColorScheme(st.ButtonColorScheme));
            button = xi;
        } else {
            button = new QPushButton(container);
        }
        button->setObjectName(QString::fromLatin1(ButtonNames[b]));
        button->setText(QString::fromUtf8(texts.Buttons[b]));
        button->setProperty("modalResult", ModalResults[b]);
        button->setGeometry(x, buttonTop, buttonWidth, buttonHeight);
        const int result = ModalResults[b];
        // Help, whose result is mrNone, gets its own handler and keeps the dialog open; any other
        // button with a nonzero result ends exec with that result.
        if (b == mbHelp)
            QObject::connect(button, &QPushButton::clicked, form, Guarded([form] { form->HelpButtonClick(); }));
        else if (result != mrNone)
            QObject::connect(button, &QPushButton::clicked, form, [form, result] { form->done(result); });
        x += buttonWidth + buttonSpacing;
    }

    // Applies only without the panel. The new flags replace the bordered ones set above.
    if (st.RoundedWindow && !st.UseXiPanel) {
        // A bordered dialog's 35 pixels come off its outer height, which
        // holds the caption bar the outline drops: the client area, with
        // the whole button row, stays as it is.
        dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        QBitmap mask(clientWidth, clientHeight);
        mask.fill(Qt::color0);
        {
            QPainter p(&mask);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::color1);
            // The mask keeps a rounded rectangle of the client size; the corner radii are half of
            // CornerRadius.
            p.drawRoundedRect(QRect(0, 0, clientWidth, clientHeight), st.CornerRadius / 2.0, st.CornerRadius / 2.0);
        }
        dialog->setMask(mask);
    }
    return dialog.release();
}

void PlaceMessageDialog(TMessageForm *dialog, int X, int Y)
{
    const QRect screen = screenRect();
    int left = dialog->x(), top = dialog->y();
    // A negative X or Y keeps the centred coordinate, and both are then clamped to 0.
    if (X >= 0)
        left = X;
    left = IntMax(left, 0);
    if (Y >= 0)
        top = Y;
    top = IntMax(top, 0);
    dialog->move(left, top);
    // Narrowed so the dialog ends at the screen's width counted from 0: at left 900 on a 1024-wide
    // screen, a 200-pixel dialog becomes 124.
    const int width = std::min(screen.width() - left, dialog->width());
    if (width != dialog->width()) {
        dialog->setFixedWidth(width);
        fitPanel(dialog); // a hidden dialog gets its resize event only when shown
    }
}

int IntlMessageDlgPos(const QString &Text, TMsgDlgType MessageType, TMsgDlgButtons Buttons, int HelpContext, int X,
                      int Y, TMsgLanguage Language)
{
    // Owned here, so the dialog is deleted when exec returns or throws.
    std::unique_ptr<TMessageForm> dialog(CreateIntlMessageDialog(Text, MessageType, Buttons, Language));
    // Set before exec so the Help button reads it.
    dialog->HelpContext = HelpContext;
    PlaceMessageDialog(dialog.get(), X, Y);
    // The clicked button's result, or mrCancel from the close box.
    return dialog->exec();
}

int IntlMessageDlg(const QString &Text, TMsgDlgType MessageType, TMsgDlgButtons Buttons, int HelpContext,
                   TMsgLanguage Language)
{
    // -1 for both keeps the centred position.
    return IntlMessageDlgPos(Text, MessageType, Buttons, HelpContext, -1, -1, Language);
}

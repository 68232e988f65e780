/*
 * Provides the base window of the program together with the program-wide settings objects it
 * shares. The first window's FormCreate lazily builds the program settings file, a per-workstation
 * settings file (copied from the newest sibling when missing), and the registry object. Every
 * window then stores its placement and grid layouts under its own registry key. TFormKT splits
 * construction from Create() and Destroy() so derived handlers can run; it also previews keys
 * through an application-wide event filter. Beyond that it offers screen copies, printing and a
 * modal loop whose result is set by closing.
 */
#include "frame/formkt.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

#include "frame/funkt.h"
#include "frame/messageboxes.h"
#include "platform/application.h"
#include "platform/dataset.h"
#include "platform/dbcontrols.h"
#include "platform/exceptions.h"
#include "platform/formatsettings.h"
#include "platform/formstorage.h"
#include "platform/registry.h"

// Each pointer starts null and is filled by the first FormCreate that finds it null; only
// ResetFormKTGlobals frees them.
TIni *ProgramIni = nullptr;
QString ProgramIniName;
QString TerminalId;
QString TerminalIniName;
TIni *TerminalIni = nullptr;
QString SavedShortDateFormat;
TRegistry *FormRegistry = nullptr;
QString RegistryRoot;

TIni::TIni(const QString &fileName) : TIniFile(fileName), m_font(std::make_unique<QFont>()) {}

TIni::~TIni() = default;

// Nulling and emptying lets the next FormCreate rebuild everything, including a fresh TerminalId.
void ResetFormKTGlobals()
{
    delete ProgramIni;
    ProgramIni = nullptr;
    delete TerminalIni;
    TerminalIni = nullptr;
    delete FormRegistry;
    FormRegistry = nullptr;
    ProgramIniName.clear();
    TerminalId.clear();
    TerminalIniName.clear();
    SavedShortDateFormat.clear();
    RegistryRoot.clear();
}

// Packs the year offset from 1980 into 7 bits, so only 1980 to 2107 fit. Seconds are halved,
// giving two-second resolution. Example: year offset 10, month 5, day 17 gives 5120+160+17 = 5297
// in the high word; 14:30:59 gives 28672+960+29 = 29661 in the low word.
int32_t PackedDosDateTime(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    const uint32_t date = uint32_t(d.year() - 1980) << 9 | uint32_t(d.month()) << 5 | uint32_t(d.day());
    const uint32_t tod = uint32_t(t.hour()) << 11 | uint32_t(t.minute()) << 5 | uint32_t(t.second() / 2);
    return int32_t(date << 16 | tod);
}

QString NewestSibling(const QString &folder, const QStringList &names)
{
    if (names.isEmpty())
        return {};
    // The first name is the fallback: best starts at 0 and the comparison is strict, so missing
    // files and times that pack to 0 never replace it.
    QString candidate = names.first();
    int32_t best = 0;
    for (const QString &name : names) {
        const int32_t time = PackedDosDateTime(QFileInfo(QDir(folder).filePath(name)).lastModified());
        if (time > best) {
            best = time;
            candidate = name;
        }
    }
    return candidate;
}

namespace {

// The entries of folder matching prefix*suffix without regard to case, every
// kind of entry included, in the order the folder lists them.
QStringList matchingEntries(const QString &folder, const QString &prefix, const QString &suffix)
{
    QStringList matches;
    // Hidden and system entries count too, and the unsorted listing keeps the folder's own order,
    // which decides ties in NewestSibling.
    const QStringList all = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : all)
        if (name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive)
            && name.endsWith(suffix, Qt::CaseInsensitive))
            matches << name;
    return matches;
}

} // namespace

// Design font, position and size are set here so FormCreate can record the design size before any
// stored placement is restored.
TFormKT::TFormKT(QWidget *parent)
    : QWidget(parent), JvAppRegistryStorage(new TJvAppRegistryStorage(this)), JvFormStorage(new TJvFormStorage(this))
{
    setObjectName(QStringLiteral("FormKT"));
    setWindowTitle(QStringLiteral("FormKT"));
    JvAppRegistryStorage->setObjectName(QStringLiteral("JvAppRegistryStorage"));
    JvFormStorage->setObjectName(QStringLiteral("JvFormStorage"));
    JvFormStorage->AppStorage = JvAppRegistryStorage;
    // Temporary path; FormCreate replaces it with the window's object name.
    JvFormStorage->AppStoragePath = QStringLiteral("FormKT\\");
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);
    move(441, 0);
    resize(794, 585);
    // Every key event of the application passes through eventFilter, which keeps only those aimed
    // at this window.
    qApp->installEventFilter(this);
}

TFormKT::~TFormKT()
{
    Destroy();
}

void TFormKT::Create()
{
    // Repeated calls do nothing, so FormCreate and the placement restore each run at most once.
    if (m_created)
        return;
    m_created = true;
    // Like the platform's window creation: a failing creation handler is
    // reported and the window is made all the same.
    RunHandler([this] { FormCreate(this); });
    RunHandler([this] { JvFormStorage->RestoreFormPlacement(); });
}

void TFormKT::Destroy()
{
    // Set before anything else so that the second call, from ~TFormKT after a derived destructor,
    // returns at once. The filter is removed even for a window never created.
    if (m_destroyed)
        return;
    m_destroyed = true;
    qApp->removeEventFilter(this);
    if (!m_created)
        return;
    // Called from destructors: nothing may leave here. A window closed since
    // it was last shown has stored its placement then.
    if (!m_placementSaved)
        RunHandler([this] { JvFormStorage->SaveFormPlacement(); });
    RunHandler([this] { FormDestroy(this); });
}

// The style is always stored, but flags change only on a top-level window. Qt hides a shown widget
// whose flags change, hence the rule to set the style before showing. Example: bsDialog replaces
// Qt::Window with Qt::Dialog; bsNone keeps Window and adds no frame.
void TFormKT::SetBorderStyle(TFormBorderStyle style)
{
    m_borderStyle = style;
    if (!isWindow())
        return;
    Qt::WindowFlags flags = Qt::Window;
    switch (style) {
    case bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case bsDialog:
        flags = Qt::Dialog;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        flags = Qt::Tool;
        break;
    case bsSingle:
    case bsSizeable:
        break;
    }
    setWindowFlags(flags);
}

void TFormKT::FormCreate(QObject *)
{
    // Recorded before Create restores the stored placement, so FormShow can return a fixed-size
    // window to its design size.
    FDesignHeight = height();
    FDesignWidth = width();
    // Captured once, from the first window, and given back on every activation by FormActivate.
    if (SavedShortDateFormat.isEmpty())
        SavedShortDateFormat = FormatSettings().ShortDateFormat;

    const QString programPath = FunKT::ProgramFilePath();
    if (!ProgramIni) {
        ProgramIniName = FunKT::ChangeFileExt(programPath, QStringLiteral(".Ini"));
        ProgramIni = new TIni(ProgramIniName);
    }

    if (!TerminalIni) {
        // A TerminalId that is already set is kept. Otherwise the computer name is used, or the
        // user name when the Impostazioni setting TerminalIdentification is 1.
        if (TerminalId.isEmpty()) {
            TerminalId = FunKT::GetComputerNameStr();
            if (ProgramIni->ReadInteger(QStringLiteral("Impostazioni"), QStringLiteral("TerminalIdentification"), 0) == 1)
                TerminalId = FunKT::GetUserNameStr();
        }
        const QFileInfo program(programPath);
        const QString folder = program.absolutePath();
        // Example: for /prog/Kt.exe the prefix is "Kt_LCN_", and terminal PC01 gets
        // /prog/Kt_LCN_PC01.Ini.
        const QString prefix = QFileInfo(FunKT::ChangeFileExt(programPath, QString())).fileName() + QStringLiteral("_LCN_");
        TerminalIniName = folder + QLatin1Char('/') + prefix + TerminalId + QStringLiteral(".Ini");
        const QFileInfo existing(TerminalIniName);
        // A missing file, or a folder with that name, is seeded from the newest sibling. With no
        // siblings, TIni opens the missing name as it is.
        if (!existing.exists() || existing.isDir()) {
            const QString newest = NewestSibling(folder, matchingEntries(folder, prefix, QStringLiteral(".Ini")));
            if (!newest.isEmpty())
                FunKT::CopyFileTo(folder + QLatin1Char('/') + newest, TerminalIniName);
        }
        TerminalIni = new TIni(TerminalIniName);
    }

    if (!FormRegistry) {
        FormRegistry = new TRegistry;
        FormRegistry->RootKey = HKEY_CURRENT_USER;
    }
    if (RegistryRoot.isEmpty())
        RegistryRoot = QStringLiteral("\\Software\\Brenvola\\") + FunKT::GetAppName() + QLatin1Char('\\');

    JvAppRegistryStorage->Registry = FormRegistry;
    JvAppRegistryStorage->Root = RegistryRoot;
    // Replaces the constructor's path, so each window stores its placement under its own name.
    JvFormStorage->AppStoragePath = objectName();
    JvFormStorage->Options = TPlacementOptions(fpState) | fpSize | fpLocation;
    // A frameless window stores no placement.
    if (m_borderStyle == bsNone)
        JvFormStorage->Options = {};

    LoadSaveLayout(1, this);
}

void TFormKT::FormShow(QObject *)
{
    if (m_borderStyle != bsSizeable) {
        // Two resizes, one dimension each, bring a non-sizeable window back to its design size
        // after a restored placement.
        resize(width(), FDesignHeight);
        resize(FDesignWidth, height());
    }
}

void TFormKT::FormActivate(QObject *)
{
    // Each activation restores the first window's short date format, so a change made while
    // another window was active does not carry over.
    FormatSettings().ShortDateFormat = SavedShortDateFormat;
}

void TFormKT::FormDestroy(QObject *)
{
    LoadSaveLayout(2, this);
}

void TFormKT::LoadSaveLayout(uint16_t mode, QObject *owner)
{
    // Without the registry there is nowhere to read or write; mode 2 runs from FormDestroy.
    if (!FormRegistry || !owner)
        return; // no window has been created yet
    // Each component gets the key RegistryRoot + owner name + "\" + component name. findChildren
    // searches the whole tree, and OpenKey creates missing keys even when loading.
    const QString ownerKey = RegistryRoot + owner->objectName() + QLatin1Char('\\');
    TRegistry &reg = *FormRegistry;
    for (QObject *component : owner->findChildren<QObject *>()) {
        if (auto *column = qobject_cast<TcxGridDBColumn *>(component)) {
            if (!reg.OpenKey(ownerKey + component->objectName(), true))
                continue;
            if (mode == 1) {
                if (reg.ValueExists(QStringLiteral("Width")))
                    column->SetWidth(reg.ReadInteger(QStringLiteral("Width")));
            } else if (mode == 2) {
                reg.WriteInteger(QStringLiteral("Width"), column->Width());
            }
        } else if (auto *grid = qobject_cast<TXDBGrid *>(component)) {
            if (!reg.OpenKey(ownerKey + component->objectName(), true))
                continue;
            // Height is stored and restored only for grids docked at the top or bottom.
            const bool docked = grid->Align == alTop || grid->Align == alBottom;
            if (mode == 1) {
                if (reg.ValueExists(QStringLiteral("LinesCount")))
                    grid->SetLinesCount(reg.ReadInteger(QStringLiteral("LinesCount")));
                int n = reg.ValueExists(QStringLiteral("ColumnsCount")) ? reg.ReadInteger(QStringLiteral("ColumnsCount")) : 0;
                // Stored widths for columns the grid no longer has are ignored.
                if (n > grid->Columns().Count())
                    n = grid->Columns().Count();
                for (int i = 0; i < n; ++i) {
                    const QString name = QStringLiteral("Column") + QString::number(i);
                    if (reg.ValueExists(name))
                        grid->Columns()[i]->SetWidth(reg.ReadInteger(name));
                }
                if (docked && reg.ValueExists(QStringLiteral("Height")))
                    grid->SetHeight(reg.ReadInteger(QStringLiteral("Height")));
            } else if (mode == 2) {
                reg.WriteInteger(QStringLiteral("LinesCount"), grid->LinesCount());
                reg.WriteInteger(QStringLiteral("ColumnsCount"), grid->Columns().Count());
                for (int i = 0; i < grid->Columns().Count(); ++i)
                    reg.WriteInteger(QStringLiteral("Column") + QString::number(i), grid->Columns()[i]->Width());
                if (docked)
                    reg.WriteInteger(QStringLiteral("Height"), grid->Height());
            }
        } else if (auto *memo = qobject_cast<TDBMemo *>(component)) {
            // Memos are touched only when loading.
            if (mode != 1 || memo->DataField.isEmpty() || !memo->DataSource || !memo->DataSource->DataSet)
                continue;
            const TField *field = memo->DataSource->DataSet->FieldByName(memo->DataField);
            if (!field->IsStringField())
                continue;
            // Example: with MaxLength 0 and a field size of 40 the limit becomes 40; with
            // MaxLength 20 the tighter limit stays; with MaxLength 60 it drops to 40.
            if (memo->MaxLength() > 0 && field->Size() >= memo->MaxLength())
                continue;
            memo->SetMaxLength(field->Size());
        }
    }
}

QRect TFormKT::ClientScreenRect(const QWidget *window)
{
    // Maps the widget's own origin, so the frame and title bar are left out.
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

void TFormKT::FormKeyDown(QObject *, int &Key, TShiftState Shift)
{
    const bool ctrl = Shift & Qt::ControlModifier;
    const bool alt = Shift & Qt::AltModifier;
    // Ctrl+Alt+F12 must be tested before Ctrl+F12 and Alt+F12, or those branches would take it. No
    // branch clears Key, so the control still receives the key afterwards.
    if (Key == Qt::Key_F12 && ctrl && alt) {
        // Before the main window exists there is nothing to copy.
        const TApplication *app = Application();
        if (app && app->MainForm)
            CopyScreenRectToClipboard(ClientScreenRect(app->MainForm));
    } else if (Key == Qt::Key_F12 && ctrl) {
        CopyScreenRectToClipboard(ClientScreenRect(this));
        FunKT::ShowInfo(QStringLiteral("Finestra attiva copiata nella memoria."));
    } else if (Key == Qt::Key_F12 && alt) {
        AskAndPrint();
    } else if (Key == Qt::Key_Escape) {
        close();
    }
}

void TFormKT::CopyScreenRectToClipboard(const QRect &rect)
{
    // Negative sizes become 0, which skips the grab and the black fallback.
    const int width = std::max(0, rect.width());
    const int height = std::max(0, rect.height());
    QImage picture;
    // The screen is picked by the top-left corner, with the primary screen as fallback; the grab
    // offset is relative to that screen's geometry.
    QScreen *screen = QGuiApplication::screenAt(rect.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen && width > 0 && height > 0) {
        const QPoint origin = rect.topLeft() - screen->geometry().topLeft();
        picture = screen->grabWindow(0, origin.x(), origin.y(), width, height).toImage();
    }
    // A failed screen copy still leaves a picture of the rectangle's size.
    if (picture.isNull() && width > 0 && height > 0) {
        picture = QImage(width, height, QImage::Format_RGB32);
        picture.fill(Qt::black);
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw EClipboardException(QStringLiteral("Cannot open clipboard"));
    clipboard->setImage(picture);
    // Reading the image back tells whether the clipboard took it; an empty picture is not checked.
    if (!picture.isNull() && clipboard->image().isNull())
        throw EClipboardException(QStringLiteral("Cannot open clipboard"));
}

void TFormKT::AskAndPrint()
{
    if (FunKT::AskYesNo(QStringLiteral("Vuoi procedere alla stampa di questa finestra sulla stampante predefinita?")))
        Print();
}

void TFormKT::Print()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw EPrinter(QStringLiteral("There is no default printer currently selected"));
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    const QPixmap picture = grab();
    QPainter painter;
    if (!painter.begin(&printer))
        throw EPrinter(QStringLiteral("Printer selected is not valid"));
    // The picture keeps its physical size: printer dots per screen pixel.
    const double scale = double(printer.resolution()) / double(logicalDpiX());
    painter.scale(scale, scale);
    painter.drawPixmap(0, 0, picture);
    painter.end();
}

bool TFormKT::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        RunHandler([this] { FormActivate(this); });
    return QWidget::event(event);
}

void TFormKT::showEvent(QShowEvent *event)
{
    // A new show allows the next close to save the placement again.
    m_placementSaved = false;
    QWidget::showEvent(event);
    // Spontaneous shows, such as restoring a minimized window, do not run FormShow.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(this); });
}

int TFormKT::ShowModal()
{
    ModalResult = mrNone;
    const Qt::WindowModality before = windowModality();
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    // closeEvent uses this pointer to end the nested loop; it is cleared once exec returns.
    m_modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    hide();
    setWindowModality(before);
    return ModalResult;
}

void TFormKT::closeEvent(QCloseEvent *event)
{
    // The base class accepts the close, so the checks below see the result of any earlier
    // handling.
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_modalLoop) {
        // A result set before closing is kept; otherwise closing, Esc included, gives mrCancel.
        if (ModalResult == mrNone)
            ModalResult = mrCancel;
        m_modalLoop->quit();
    }
    // Saves only between Create and Destroy; the flag stops Destroy from saving a second time.
    if (event->isAccepted() && m_created && !m_destroyed) {
        m_placementSaved = true;
        RunHandler([this] { JvFormStorage->SaveFormPlacement(); });
    }
}

bool TFormKT::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    // Releases and shortcut overrides are not previewed, but they end the tracking of the last
    // press.
    if (type != QEvent::KeyPress) {
        m_previewedKey = nullptr;
        return false;
    }
    // A press that its control leaves alone travels up the parents as the same
    // event; the window looks at it only the first time.
    auto *previewed = qobject_cast<QWidget *>(m_previewedReceiver.data());
    // Qt hands an unhandled press to each parent as the same event object. It is skipped here when
    // the same event reaches an ancestor of the widget that first received it.
    if (event == m_previewedKey && previewed && widget != previewed && widget->isAncestorOf(previewed))
        return false;
    m_previewedKey = event;
    m_previewedReceiver = watched;
    // The control gets the key unless the handler cleared it or raised.
    int key = static_cast<QKeyEvent *>(event)->key();
    const TShiftState shift = static_cast<QKeyEvent *>(event)->modifiers();
    // A handler that raised swallows the key; a handler that set Key to 0 swallows it too.
    if (!RunHandler([&] { FormKeyDown(this, key, shift); }))
        return true;
    return key == 0;
}

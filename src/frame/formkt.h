#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "platform/inifile.h"

class QFont;
class QKeyEvent;
class TJvAppRegistryStorage;
class TJvFormStorage;
class TRegistry;

// The frame's settings file: the platform reader plus a font that it owns and
// nothing reads.
class TIni : public TIniFile
{
public:
    explicit TIni(const QString &fileName);
    ~TIni() override;

private:
    std::unique_ptr<QFont> m_font;
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using enum TFormBorderStyle;

using TShiftState = Qt::KeyboardModifiers;

// Base class of the program's windows.
//
// Creation runs in two phases, since a constructor cannot reach a derived
// class's handlers: construct the window, then call Create(), which runs
// FormCreate (the derived one first; it calls TFormKT::FormCreate before its
// own work) and then restores the placement.
//
// Destruction: a derived class whose FormDestroy uses its own members calls
// Destroy() first thing in its destructor; ~TFormKT calls it otherwise (then
// only the base handler can run). Destroy() runs FormDestroy once. The
// placement is saved once: when the window closes, else by Destroy().
//
// Key preview: every key press meant for a control of this window reaches
// FormKeyDown first; the control then gets the key unless the handler sets it
// to 0 or raises.
//
// What a handler raises goes to the application's exception handler.
class TFormKT : public QWidget
{
    Q_OBJECT
public:
    explicit TFormKT(QWidget *parent = nullptr);
    ~TFormKT() override;

    void Create();
    void Destroy();

    TJvAppRegistryStorage *JvAppRegistryStorage;
    TJvFormStorage *JvFormStorage;

    // Set before the window is first shown.
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);

    // Handlers; a derived class overrides the ones it replaces.
    virtual void FormCreate(QObject *Sender);
    virtual void FormShow(QObject *Sender);
    virtual void FormActivate(QObject *Sender);
    virtual void FormKeyDown(QObject *Sender, int &Key, TShiftState Shift);
    virtual void FormDestroy(QObject *Sender);

    // Mode 1 loads the grid layouts of the owner's components from the
    // registry and limits memos to their string fields; mode 2 saves the
    // layouts; any other mode only opens (creates) the keys.
    void LoadSaveLayout(uint16_t mode, QObject *owner);

    // The screen's pixels in rect (screen coordinates) go to the clipboard as
    // a picture. Raises EClipboardException when the clipboard refuses it.
    void CopyScreenRectToClipboard(const QRect &rect);
    void AskAndPrint();
    // The window's picture on the default printer, in its physical size.
    // Raises EPrinter when there is no default printer.
    virtual void Print();

    // Shows the window modally and returns its ModalResult: closing it
    // (also by Esc) gives mrCancel unless a result was set before.
    static constexpr int mrNone = 0;
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;
    int ShowModal();
    int ModalResult = mrNone;

    // A window's client area in screen coordinates.
    static QRect ClientScreenRect(const QWidget *window);

    int DesignHeight() const { return FDesignHeight; }
    int DesignWidth() const { return FDesignWidth; }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int FDesignHeight = 0;
    int FDesignWidth = 0;
    TFormBorderStyle m_borderStyle = bsSizeable;
    class QEventLoop *m_modalLoop = nullptr;
    bool m_created = false;
    bool m_destroyed = false;
    // Saved by the last close; a failing store is then reported once, not again at the end.
    bool m_placementSaved = false;
    // The key press being handed up the parents of its control, seen once.
    const QEvent *m_previewedKey = nullptr;
    QPointer<QObject> m_previewedReceiver;
};

// Program-wide objects, made by the first window's FormCreate and kept to the end.
extern TIni *ProgramIni;
extern QString ProgramIniName;
extern QString TerminalId;
extern QString TerminalIniName;
extern TIni *TerminalIni;
extern QString SavedShortDateFormat;
extern TRegistry *FormRegistry;
extern QString RegistryRoot;

// Picks the per-workstation file to copy: among names (in listing order) the
// newest by packed local date-time; ties keep the earlier one. Empty when none.
QString NewestSibling(const QString &folder, const QStringList &names);
// A last-write time packed as the file system's DOS date (high word) and time
// (low word), in local time; 0 before 1980.
int32_t PackedDosDateTime(const QDateTime &time);

// For tests: frees the program-wide objects and empties the texts.
void ResetFormKTGlobals();

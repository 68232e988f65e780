#pragma once

#include <cstdint>

#include <QString>

#include "frame/formkt.h"
#include "platform/closeaction.h"
#include "platform/idftp.h"
#include "version.h"

class Exception;
class QFrame;
class QLabel;
class QTimer;
class TDataSet;
class TDataSource;
class TField;
class TIBODatabase;
class TIBOQuery;
class TRichEdit;
class TXDBGrid;
class TcxCurrencyEdit;

// The program's version, shown in the caption with two decimals.
inline constexpr double ProgramVersion = BuildVersion::Number;
inline const QString ApplicationTitle = QStringLiteral("Casvento Stato Ordini");
inline const QString BackgroundFileName = QStringLiteral("Casvento_Pelmora_TestoSfondo.rtf");

// The main window: the customer-code field, the title band, the background
// text and the open-orders grid; the connection at start, the lookup and the
// self-update are its handlers.
class TFMain : public TFormKT
{
    Q_OBJECT
public:
    explicit TFMain(QWidget *parent = nullptr);
    ~TFMain() override;

    QFrame *Panel1;
    QFrame *PanelCliente;
    QLabel *Label1;
    QLabel *LabelNome;
    TcxCurrencyEdit *EditIdCliente;
    QFrame *PanelMain;
    QLabel *PanelTitolo;
    TRichEdit *RichEditSfondo;
    TXDBGrid *DBGrid;
    QTimer *TimerStart;
    TIdFTP *FTP;
    TIBODatabase *DbLoc;
    TIBOQuery *Query;
    TDataSource *DS;
    TIBOQuery *QQ;
    QTimer *TimerCliente;
    QTimer *TimerID;

    TField *QueryCLIENTE_CITTA;
    TField *QueryQUANTITADISPONIBILE;
    TField *QueryQDISPONIBILEUSATO;
    TField *QueryACCANTONATO;
    TField *QueryQDispNuoviStr;
    TField *QueryQDispUsatiStr;

    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;
    void FormKeyDown(QObject *Sender, int &Key, TShiftState Shift) override;
    void FormClose(QObject *Sender, TCloseAction &Action);
    void AppException(QObject *Sender, const Exception &E);

    void TimerStartTimer(QObject *Sender);
    void CheckForUpdate();

    void EditIdClientePropertiesEditValueChanged(QObject *Sender);
    void EditIdClienteKeyPress(QObject *Sender, QChar &Key);
    void TimerIDTimer(QObject *Sender);
    void TimerClienteTimer(QObject *Sender);
    void QueryCalcFields(TDataSet &DataSet);

    void FTPWork(TIdFTP &Sender, int AWorkMode, qint64 AWorkCount);
    void FTPWorkEnd(TIdFTP &Sender, int AWorkMode);

    // Window state the tests look at.
    const QString &UpdateFile() const { return FUpdateFile; }
    int32_t UpdateSize() const { return FUpdateSize; }
    qint64 AnnouncedSize() const { return m_announced.bytes; }
    bool Downloading() const { return FDownloading; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildComponents();
    void showNotice(const QString &message);
    // Where the update being downloaded lands in the Update folder.
    QString updateTarget() const;
    // Binds the lookup to the code field's value-changed event.
    void attachLookup();

    QString FProgramDir;
    QString FUpdateFile;
    int32_t FUpdateSize = 0; // the low 32 bits of the size, for the display
    // The server's SIZE answer: the size whole for the checks, its text as
    // sent for the failure boxes.
    TIdFTP::FileSize m_announced;
    bool FDownloading = false;
    uint32_t FDownloadStartTicks = 0;
    uint32_t FEstimateTicks = 0;
    bool m_closing = false;
};

extern TFMain *FMain;
// The Update folder beside the program, with its final "/".
extern QString UpdateDir;
// A completely downloaded installer, started when the program ends.
extern QString UpdateInstaller;

// The main block's start: creates the main window into FMain, clears
// UpdateInstaller, sets the application's title and exception handler.
TFMain *CreateMainWindow();
// Shows the main window maximized, as the main block does.
void ShowMainWindow(TFMain *window);
// Starts a completely downloaded installer, without waiting for it.
void HandOverInstaller();

// The main block: creates the window, runs the program, hands a downloaded
// installer over at the end. Returns the exit code.
int RunProgram(int argc, char **argv);

#include "orders/fmain.h"

#include <cstdio>
#include <cstdlib>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "frame/dberrors.h"
#include "frame/funkt.h"
#include "frame/numbers.h"
#include "frame/winexc32.h"
#include "platform/application.h"
#include "platform/currencyedit.h"
#include "platform/dataset.h"
#include "platform/dbcontrols.h"
#include "platform/exceptions.h"
#include "platform/fbcall.h"
#include "platform/fbtext.h"
#include "platform/ibo.h"
#include "platform/idftp.h"
#include "platform/richedit.h"
#include "platform/signals.h"
#include "orders/settings.h"

TFMain *FMain = nullptr;
QString UpdateDir;
QString UpdateInstaller;

namespace {

void addColumn(TXDBGrid *grid, const QString &field, const QString &title, int width, Qt::Alignment cell,
               Qt::Alignment titleAlign, const QString &header = QString())
{
    TXDBGridColumn *c = grid->Columns().Add();
    c->FieldName = field;
    c->Title.Caption = title;
    c->Title.Alignment = titleAlign | Qt::AlignVCenter;
    c->Title.Header = header;
    if (cell)
        c->Alignment = cell | Qt::AlignVCenter;
    c->SetWidth(width);
}

} // namespace

TFMain::TFMain(QWidget *parent) : TFormKT(parent)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Casvento STATO ORDINI"));
    resize(1325, 594);
    buildComponents();
}

TFMain::~TFMain()
{
    Destroy();
}

void TFMain::buildComponents()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(36);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    outer->addWidget(Panel1);

    PanelCliente = new QFrame(Panel1);
    PanelCliente->setObjectName(QStringLiteral("PanelCliente"));
    PanelCliente->setFont(PixelFont(QStringLiteral("Arial"), 19));
    auto *p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(1, 1, 1, 1);
    p1->addWidget(PanelCliente);

    Label1 = new QLabel(QStringLiteral("Codice Identificativo del Cliente"), PanelCliente);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(2, 7);
    Label1->adjustSize();

    LabelNome = new QLabel(QStringLiteral("Nome"), PanelCliente);
    LabelNome->setObjectName(QStringLiteral("LabelNome"));
    LabelNome->setFont(PixelFont(QStringLiteral("Arial"), 19));
    QPalette navy = LabelNome->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    LabelNome->setPalette(navy);
    LabelNome->move(430, 6);
    LabelNome->adjustSize();
    LabelNome->hide();

    EditIdCliente = new TcxCurrencyEdit(PanelCliente);
    EditIdCliente->setObjectName(QStringLiteral("EditIdCliente"));
    EditIdCliente->setGeometry(277, 2, 121, 29);
    attachLookup();
    EditIdCliente->OnKeyPress = [this](QObject *s, QChar &k) { EditIdClienteKeyPress(s, k); };
    setFocusProxy(EditIdCliente);

    PanelMain = new QFrame(this);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    outer->addWidget(PanelMain, 1);
    auto *pm = new QVBoxLayout(PanelMain);
    pm->setContentsMargins(0, 0, 0, 0);
    pm->setSpacing(0);

    PanelTitolo = new QLabel(QStringLiteral("Stato degli ordini non ancora evasi"), PanelMain);
    PanelTitolo->setObjectName(QStringLiteral("PanelTitolo"));
    PanelTitolo->setFixedHeight(21);
    PanelTitolo->setAlignment(Qt::AlignCenter);
    PanelTitolo->setAutoFillBackground(true);
    PanelTitolo->setFont(PixelFont(QStringLiteral("Tahoma"), 16, true));
    QPalette green = PanelTitolo->palette();
    green.setColor(QPalette::Window, QColor(0, 128, 0));
    green.setColor(QPalette::WindowText, Qt::white);
    PanelTitolo->setPalette(green);
    pm->addWidget(PanelTitolo);

    // The grid, while shown, lies over the background text in the same place.
    auto *body = new QWidget(PanelMain);
    auto *stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    pm->addWidget(body, 1);

    RichEditSfondo = new TRichEdit(body);
    RichEditSfondo->setObjectName(QStringLiteral("RichEditSfondo"));
    RichEditSfondo->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette bg = RichEditSfondo->palette();
    bg.setColor(QPalette::Base, QColor(238, 247, 242));
    RichEditSfondo->setPalette(bg);
    RichEditSfondo->setReadOnly(false);
    // Typing there is possible after a click, but the focus never wanders
    // there by itself while the code field is locked.
    RichEditSfondo->setFocusPolicy(Qt::ClickFocus);
    stack->addWidget(RichEditSfondo, 0, 0);

    DBGrid = new TXDBGrid(body);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetFont(PixelFont(QStringLiteral("Arial"), 13));
    DBGrid->SetTitleFont(PixelFont(QStringLiteral("MS Sans Serif"), 11, true));
    DBGrid->SetHeaderFont(PixelFont(QStringLiteral("Arial"), 13, true));
    DBGrid->GridStyle.VisualStyle = vsXPStyle;
    stack->addWidget(DBGrid, 0, 0);
    DBGrid->hide();

    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    TimerStart->setInterval(10);
    connect(TimerStart, &QTimer::timeout, this, Guarded([this] { TimerStartTimer(TimerStart); }));

    FTP = new TIdFTP(this);
    FTP->setObjectName(QStringLiteral("FTP"));
    FTP->Port = Settings::DefaultFtpPort;
    FTP->Username = Settings::DefaultFtpUser;
    FTP->Passive = true;
    FTP->PassiveUseControlHost = true;
    FTP->IPVersion = TIdFTP::Id_IPv4;
    FTP->TransferType = TIdFTP::ftBinary;
    // The check processes no messages, so a dead or trickling update server
    // must not hold the counter for long: making the connection gets about as
    // long as a Windows connect attempt lasts, then the server half a minute
    // in all to answer the check, and half a minute again after Yes until the
    // download has begun. The download itself has its stop button.
    FTP->ConnectTimeout = 20000;
    FTP->ReadTimeout = 30000;
    FTP->DownloadWithoutLimit = true;
    FTP->OnWork = [this](TIdFTP &s, int mode, qint64 count) { FTPWork(s, mode, count); };
    FTP->OnWorkEnd = [this](TIdFTP &s, int mode) { FTPWorkEnd(s, mode); };

    DbLoc = new TIBODatabase(this);
    DbLoc->setObjectName(QStringLiteral("DbLoc"));
    DbLoc->SQLDialect = 3;
    DbLoc->Isolation = tiCommitted;
    DbLoc->CacheStatementHandles = false;

    Query = new TIBOQuery(this);
    Query->setObjectName(QStringLiteral("Query"));
    Query->Database = DbLoc;
    Query->RecordCountAccurate = true;
    QueryCLIENTE_CITTA = Query->AddField(QStringLiteral("CLIENTE_CITTA"), TFieldType::ftString, 118);
    QueryCLIENTE_CITTA->ReadOnly = true;
    Query->AddField(QStringLiteral("DATAORDINE"), TFieldType::ftDateTime);
    Query->AddField(QStringLiteral("USATO"), TFieldType::ftString, 1);
    Query->AddField(QStringLiteral("ISBN"), TFieldType::ftString, 13)->ReadOnly = true;
    Query->AddField(QStringLiteral("TITOLO"), TFieldType::ftString, 120)->ReadOnly = true;
    Query->AddField(QStringLiteral("EDITORE"), TFieldType::ftString, 83)->ReadOnly = true;
    Query->AddField(QStringLiteral("MATERIA"), TFieldType::ftString, 80)->ReadOnly = true;
    Query->AddField(QStringLiteral("QUANTITA"), TFieldType::ftSmallint)->Required = true;
    Query->AddField(QStringLiteral("PREZZO"), TFieldType::ftFloat)->Currency = true;
    Query->AddField(QStringLiteral("DATADISPONIBILE"), TFieldType::ftDate);
    QueryQUANTITADISPONIBILE = Query->AddField(QStringLiteral("QUANTITADISPONIBILE"), TFieldType::ftSmallint);
    QueryQDISPONIBILEUSATO = Query->AddField(QStringLiteral("QDISPONIBILEUSATO"), TFieldType::ftInteger);
    QueryQDISPONIBILEUSATO->ReadOnly = true;
    QueryACCANTONATO = Query->AddField(QStringLiteral("ACCANTONATO"), TFieldType::ftString, 1);
    QueryACCANTONATO->ReadOnly = true;
    QueryQDispNuoviStr = Query->AddField(QStringLiteral("QDispNuoviStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
    QueryQDispUsatiStr = Query->AddField(QStringLiteral("QDispUsatiStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
    Query->OnCalcFields = [this](TDataSet &d) { QueryCalcFields(d); };

    DS = new TDataSource(this);
    DS->setObjectName(QStringLiteral("DS"));
    DS->DataSet = Query;

    QQ = new TIBOQuery(this);
    QQ->setObjectName(QStringLiteral("QQ"));
    QQ->Database = DbLoc;
    QQ->RecordCountAccurate = true;

    const auto centre = Qt::AlignHCenter;
    const Qt::Alignment byField; // the field's default
    const auto left = Qt::AlignLeft;
    addColumn(DBGrid, QStringLiteral("DATAORDINE"), QStringLiteral("Data Ordine"), 82, byField, left);
    addColumn(DBGrid, QStringLiteral("USATO"), QStringLiteral("Usato"), 40, centre, centre);
    TXDBGridColumn *usato = DBGrid->Columns()[1];
    usato->CheckBox = true;
    usato->CheckBoxValues = QStringLiteral("T;F");
    usato->WidthMin = 40;
    usato->WidthMax = 40;
    addColumn(DBGrid, QStringLiteral("ISBN"), QString(), 79, centre, centre);
    addColumn(DBGrid, QStringLiteral("TITOLO"), QStringLiteral("Titolo"), 304, byField, left);
    addColumn(DBGrid, QStringLiteral("EDITORE"), QStringLiteral("Editore"), 221, byField, left);
    addColumn(DBGrid, QStringLiteral("MATERIA"), QStringLiteral("Materia"), 134, byField, left);
    addColumn(DBGrid, QStringLiteral("QUANTITA"), QStringLiteral("Q.tà Ord."), 59, centre, centre);
    addColumn(DBGrid, QStringLiteral("PREZZO"), QStringLiteral("Prezzo"), 57, byField, centre);
    const QString band = QStringLiteral("Disponibile");
    addColumn(DBGrid, QStringLiteral("QDispNuoviStr"), QStringLiteral("Nuovi"), 60, centre, centre, band);
    addColumn(DBGrid, QStringLiteral("QDispUsatiStr"), QStringLiteral("Usati"), 67, centre, centre, band);
    addColumn(DBGrid, QStringLiteral("DATADISPONIBILE"), QStringLiteral("Dal"), 63, centre, centre, band);
    DBGrid->SetDataSource(DS);

    TimerCliente = new QTimer(this);
    TimerCliente->setObjectName(QStringLiteral("TimerCliente"));
    TimerCliente->setInterval(120000);
    connect(TimerCliente, &QTimer::timeout, this, Guarded([this] { TimerClienteTimer(TimerCliente); }));

    TimerID = new QTimer(this);
    TimerID->setObjectName(QStringLiteral("TimerID"));
    TimerID->setInterval(3000);
    // The lock-out must end before a notice started with it does.
    TimerID->setTimerType(Qt::PreciseTimer);
    connect(TimerID, &QTimer::timeout, this, Guarded([this] { TimerIDTimer(TimerID); }));
}

void TFMain::FormCreate(QObject *Sender)
{
    TFormKT::FormCreate(Sender);
    FDownloading = false;
}

void TFMain::FormShow(QObject *Sender)
{
    TFormKT::FormShow(Sender);
    setWindowTitle(windowTitle() + QStringLiteral(" - Vers. ") + FunKT_Ridotto::FloatToStrDot(ProgramVersion, 2));
    FProgramDir = QFileInfo(FunKT::ProgramFilePath()).absolutePath() + QLatin1Char('/');
    QDir::setCurrent(FProgramDir);
    UpdateDir = FProgramDir + QStringLiteral("Update/");
    if (!QFileInfo(UpdateDir).isDir())
        QDir().mkdir(UpdateDir);
    RichEditSfondo->LoadFromFile(FProgramDir + BackgroundFileName);
    TimerStart->start();
}

void TFMain::FormKeyDown(QObject *, int &Key, TShiftState Shift)
{
    if (Key == Qt::Key_Escape && Shift.testFlag(Qt::ShiftModifier))
        close();
}

void TFMain::FormClose(QObject *, TCloseAction &)
{
    try {
        if (FTP->Connected())
            FTP->Disconnect();
    } catch (...) {
    }
    DbLoc->Disconnect();
}

void TFMain::closeEvent(QCloseEvent *event)
{
    TCloseAction action = caFree;
    m_closing = true;
    // A close handler that raised is reported and leaves the window open.
    if (!RunHandler([&] { FormClose(this, action); })) {
        m_closing = false;
        event->ignore();
        return;
    }
    if (action == caNone) {
        m_closing = false;
        event->ignore();
        return;
    }
    TFormKT::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (TApplication *app = Application())
        app->Terminate();
    else
        QCoreApplication::quit();
}

void TFMain::AppException(QObject *, const Exception &E)
{
    ShowDatabaseError(E, QString());
}

void ShowMainWindow(TFMain *window)
{
    // Without a window manager nothing would maximize it: fill the screen first.
    if (QScreen *screen = window->screen())
        window->setGeometry(screen->availableGeometry());
    window->showMaximized();
}

void HandOverInstaller()
{
    // Quoted, so a path with blanks starts exactly that file.
    if (!UpdateInstaller.isEmpty())
        WinExc32::ExecAndWait(QLatin1Char('"') + UpdateInstaller + QLatin1Char('"'), 5, 0, true);
}

TFMain *CreateMainWindow()
{
    TApplication *app = Application();
    FMain = new TFMain;
    if (app) {
        app->MainForm = FMain;
        // Errors while the window is made go to the platform's default box.
        app->OnException = nullptr;
    }
    FMain->Create();
    // Only after the window exists: a value set while it was made is dropped.
    UpdateInstaller.clear();
    if (app) {
        app->Title = ApplicationTitle;
        app->OnException = [](const Exception &e) { FMain->AppException(FMain, e); };
    }
    return FMain;
}

int RunProgram(int argc, char **argv)
{
    // Done already when the program file runs this (main.cpp); here for
    // every other caller: before any thread exists, so that all inherit it.
    BlockTerminationSignals();
    TApplication app(argc, argv);
    UseEightBitLocale();
    app.setQuitOnLastWindowClosed(false);
    // A signal (a session's end, Ctrl+C, a lost terminal) closes the program
    // as its window's close box does, whatever it is doing. One that the
    // window cannot take within two seconds finds it waiting on a database
    // server that has fallen silent: the connections are broken off, the
    // call fails, and the close follows.
    const TSignalWatcher signalWatcher([&app](int) { app.CloseUnattended(); }, BreakOffConnections);
    CreateMainWindow();
    // A signal may have closed the window already while it was made or shown.
    if (!app.Terminated)
        ShowMainWindow(FMain);
    const int rc = app.Terminated ? 0 : app.exec();
    HandOverInstaller();
    // A signal while the window is destroyed (a box of its end) finds no window to close.
    app.MainForm = nullptr;
    delete FMain;
    FMain = nullptr;
    // An attach given up on a host that never answered may still wait inside
    // the database client, whose shutdown at exit would wait for it in turn.
    // Everything of ours is done and stored: end here.
    if (Fb::LeftCallsRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

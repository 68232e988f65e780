#include "orders/fmain.h"

#include <QFileInfo>
#include <QLabel>

#include "frame/attendere_stop.h"
#include "frame/dberrors.h"
#include "frame/funkt.h"
#include "frame/messageboxes.h"
#include "frame/numbers.h"
#include "orders/settings.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/idftp.h"
#include "platform/ticks.h"
#include "update/downloadprogress.h"
#include "update/updatelogic.h"

namespace {
const QString UpdateFolder = QStringLiteral("\\Programma");
const QString FirewallText = QStringLiteral(
    "Errore durante l'accesso al sito FTP per la verifica di eventuali aggiornamenti!\r"
    "E' probabile che il Firewall impedisca l'accesso al sito FTP sulla porta 2149.\r"
    "Prova a disattivare temporaneamente il firewall, se così funziona significa che sarà necessario "
    "impostare il firewall in modo che possa utilizzare liberamente l'FTP sulla porta 2149");

void ShowDownloadFailed(const QString &reason)
{
    QString text = QStringLiteral("Download non riuscito: l'aggiornamento non è stato scaricato completamente.");
    if (!reason.isEmpty())
        text += QLatin1Char('\r') + reason;
    FunKT_Ridotto::ShowWarning(text);
}
} // namespace

void TFMain::CheckForUpdate()
{
    if (FTP->Connected())
        FTP->Disconnect();
    const Settings::FtpEndpoint endpoint = Settings::ReadFtpEndpoint(*ProgramIni);
    FTP->Host = endpoint.Host;
    FTP->Port = endpoint.Port;
    FTP->Username = endpoint.Username;
    FTP->Password = endpoint.Password;
    try {
        FTP->Connect();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &E) {
        if (E.Message.contains(QStringLiteral("Socket Error # 10013")))
            FunKT_Ridotto::ShowError(FirewallText);
        else
            ShowDatabaseError(E, E.Message);
        return;
    }

    FTP->ChangeDir(UpdateFolder);
    QStringList names;
    FTP->List(names);

    QString versionText;
    bool newer = false;
    // No more names than a 16-bit index reaches: List refuses a longer listing.
    for (const QString &name : std::as_const(names)) {
        if (!UpdateLogic::IsSafeListedName(name) || !UpdateLogic::MatchesUpdateName(name))
            continue;
        FUpdateFile = name;
        m_announced = FTP->SizeOf(name);
        FUpdateSize = int32_t(m_announced.bytes);
        versionText = UpdateLogic::VersionText(name);
        newer = UpdateLogic::IsNewerVersion(FunKT_Ridotto::LenientStrToFloat(versionText));
        // A reply the client had to cut short (a bare "213") took the
        // connection with it: nothing more can be asked.
        if (newer || !FTP->Connected())
            break;
    }
    if (!newer)
        return;

    if (!FunKT_Ridotto::AskYesNo(QStringLiteral("E' disponibile la nuova versione (") + versionText
                                 + QStringLiteral(") del programma ") + ApplicationTitle
                                 + QStringLiteral(".\rVuoi scaricarla adesso?"))) {
        FTP->Disconnect();
        return;
    }

    // Nothing is fetched or touched for a size that is no number (no file
    // could be checked against it) or one no update file can have.
    if (m_announced.kind == TIdFTP::FileSize::Malformed) {
        ShowDownloadFailed(m_announced.text.isEmpty()
                               ? QStringLiteral("Il server non indica la dimensione dell'aggiornamento.")
                               : QStringLiteral("Il server indica come dimensione \"%1\", che non è un numero.")
                                     .arg(m_announced.text));
        FTP->Disconnect();
        return;
    }
    if (m_announced.bytes >= UpdateLogic::MaxUpdateSize) {
        ShowDownloadFailed(QStringLiteral("Il server indica una dimensione di %1 byte, "
                                          "ma un aggiornamento è sempre più piccolo di 2 GB.")
                               .arg(m_announced.text));
        FTP->Disconnect();
        return;
    }
    FunKT_Ridotto::DeleteToRecycleBin(updateTarget());
    // The question waits for a person and may stand open for long: the check's
    // time ends with it, and the commands up to the start of the download
    // have the same time again. A server that let the idle connection go
    // meanwhile gets one new log-in.
    FTP->RestartReadTimeout();
    if (!FTP->Connected()) {
        FTP->Disconnect();
        FTP->Connect();
        FTP->ChangeDir(UpdateFolder);
    }
    // Asked before the progress window shows: a failure here is the
    // server's, with no download begun.
    bool resume = FTP->CanResume();
    // An earlier copy that the recycle bin would not take is overwritten:
    // resuming onto it (or refusing, as the client does with both flags) would
    // keep every later download from ever being written.
    if (QFileInfo::exists(updateTarget()))
        resume = false;
    TFAttendere_Stop::Start(QStringLiteral("Sto scaricando l'aggiornamento"), FUpdateSize,
                            QStringLiteral("Elaborazione in corso"));
    FDownloadStartTicks = GetTickCount();
    FEstimateTicks = GetTickCount();
    FDownloading = true;
    if (FAttendere_Stop)
        FAttendere_Stop->LabelOperazione->setText(FUpdateFile);
    try {
        FTP->Get(FUpdateFile, updateTarget(), true, resume, UpdateLogic::DownloadLimit(m_announced.bytes));
    } catch (...) {
        // The end of the transfer (which clears the flag) has told the user how it went.
        if (!FDownloading)
            return;
        FDownloading = false;
        if (FAttendere_Stop)
            FAttendere_Stop->close();
        throw;
    }
}

void TFMain::FTPWork(TIdFTP &Sender, int, qint64 AWorkCount)
{
    if (!FDownloading)
        return;
    // A progress window closed by other means counts as a stop.
    if (TFAttendere_Stop::StopWanted()) {
        Sender.Abort();
        Abort();
    }
    UpdateLogic::ShowDownloadWork(*FAttendere_Stop, AWorkCount, FDownloadStartTicks, FEstimateTicks);
    ProcessMessages();
}

QString TFMain::updateTarget() const
{
    return UpdateDir + FUpdateFile;
}

void TFMain::FTPWorkEnd(TIdFTP &Sender, int)
{
    if (!FDownloading)
        return;
    FDownloading = false;
    if (m_closing) {
        // The program is ending: nothing is handed over and nothing is said.
    } else if (TFAttendere_Stop::StopWanted()) {
        FunKT_Ridotto::ShowWarning(QStringLiteral("Download Interrotto dall'utente!"));
    } else if (Sender.LastTransferOk() && UpdateLogic::PrepareInstaller(updateTarget(), m_announced.bytes)) {
        // What the file holds counts, not what the client says it wrote.
        UpdateInstaller = updateTarget();
        FunKT_Ridotto::ShowInfo(QStringLiteral("Download completato.\rPer installare l'aggiornamento è sufficiente "
                                               "chiudere il programma e seguire le indicazione proposte."));
    } else if (!Sender.LastTransferOk()) {
        ShowDownloadFailed(Sender.LastTransferError());
    } else {
        ShowDownloadFailed(UpdateLogic::IncompleteReason(QFileInfo(updateTarget()).size(), m_announced.bytes));
    }
    Sender.Disconnect();
    if (FAttendere_Stop)
        FAttendere_Stop->close();
}

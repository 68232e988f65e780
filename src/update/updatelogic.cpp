/*
 * Holds the rules behind the update check and the download display. It matches and filters listed
 * file names, takes the version out of a name and compares it with the running build, and works
 * out the time-left text and the kilobyte counter from the progress bar and the tick counter. It
 * also decides whether a downloaded file is complete and marks it executable. Only
 * EstimateLabelText writes caller state, and only through its reference argument; each function
 * reads its inputs and, where noted, the tick counter.
 */
#include "update/updatelogic.h"

#include <climits>
#include <cmath>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "frame/numbers.h"
#include "platform/ticks.h"

namespace UpdateLogic {

namespace {

// Folds only a-z to upper case by subtracting 32 from each UTF-16 unit, so non-ASCII letters have
// to match exactly; strings of different lengths fail before any character is read.
bool sameIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= 32;
        if (y >= u'a' && y <= u'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// std::size counts the array's terminating null, so one is taken off to get the visible length.
constexpr qsizetype prefixLength = std::size(UpdateFilePrefix) - 1;
constexpr qsizetype extLength = std::size(UpdateFileExt) - 1;

} // namespace

bool MatchesUpdateName(const QString &name)
{
    // A name exactly the prefix plus ".exe" still matches, and VersionText then returns an empty
    // string for it.
    if (name.size() < prefixLength)
        return false;
    const QStringView v(name);
    return sameIgnoringAsciiCase(v.left(prefixLength), QStringView(UpdateFilePrefix))
        && sameIgnoringAsciiCase(v.right(extLength), QStringView(UpdateFileExt));
}

bool IsSafeListedName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QChar::ReplacementCharacter)
            return false;
        // Controls, and the invisible ones (bidirectional overrides and
        // isolates, line and paragraph separators) that would turn the
        // question's text around or break its lines on screen.
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    // Half a surrogate pair does not survive the way to a file name.
    const QByteArray encoded = QFile::encodeName(name);
    // NAME_MAX is compared with the encoded byte count, not the character count; a name that
    // changes on its way through the local file-name encoding and back is refused.
    return encoded.size() <= NAME_MAX && QFile::decodeName(encoded) == name;
}

QString VersionText(const QString &name)
{
    // Zero or negative for names shorter than prefix plus extension, which then give an empty
    // string.
    const qsizetype length = name.size() - prefixLength - extLength;
    return length > 0 ? name.mid(prefixLength, length) : QString();
}

bool IsNewerVersion(double listedVersion)
{
    // Widened before the comparison so the listed value and NewerThan are compared at the same
    // extended precision.
    return static_cast<long double>(listedVersion) > NewerThan;
}

bool IsNewerVersion(const QString &versionText)
{
    return IsNewerVersion(FunKT_Ridotto::LenientStrToFloat(versionText));
}

long double RoundHalfEven(long double value)
{
    // Floor, then look at the part that is left: 2.5 gives 2 with fraction 0.5, and 2 is even so
    // it stays 2; 3.5 gives 3, odd, so 4; -2.5 floors to -3, fmod(-3, 2) is -1, so the result is
    // -2.
    long double whole = std::floor(value);
    const long double fraction = value - whole;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0))
        whole += 1;
    return whole;
}

std::optional<uint32_t> RemainingSeconds(double maximum, double position, uint32_t elapsedMs)
{
    // The comparisons are negated so that NaN also gives none, along with a maximum of -1 and a
    // position of 0.
    if (!(maximum > 0) || !(position > 0))
        return std::nullopt;
    // Elapsed time is rounded to whole seconds before scaling: 1500 ms gives 2 s, 2500 ms also
    // gives 2 s.
    const auto seconds = uint32_t(RoundHalfEven(elapsedMs / 1000.0L));
    // Example: maximum 5000, position 1000, 10 s gone, gives a total of 50 s and 40 s left.
    const long double total = RoundHalfEven(static_cast<long double>(maximum) / position * seconds);
    // The int64 conversion below is only defined for magnitudes under 2^63, so anything at or
    // beyond that is refused here.
    if (!std::isfinite(total) || std::fabs(total) >= 0x1p63L)
        return std::nullopt;
    return uint32_t(uint32_t(int64_t(total)) - seconds);
}

bool EstimateRefreshDue(uint32_t remaining, uint32_t lastRefreshTicks)
{
    if (remaining < 2)
        return true;
    // The subtraction is unsigned, so it stays correct across the counter's wrap: last 0xFFFFFF00
    // and now 0x100 give 512.
    if (uint32_t(GetTickCount() - lastRefreshTicks) > 1000)
        return true;
    return uint32_t(GetTickCount() - lastRefreshTicks) > 500 && remaining <= 60;
}

QString EstimateText(uint32_t remaining)
{
    if (remaining >= 120)
        return QStringLiteral("Tempo stimato %1 Minuti").arg(remaining / 60);
    if (remaining > 60)
        return QStringLiteral("Tempo stimato %1 Minuto %2 sec.").arg(remaining / 60).arg(remaining - 60);
    if (remaining > 0)
        return QStringLiteral("Tempo stimato %1 Sec.").arg(remaining);
    return QStringLiteral("Meno di 1 Sec.");
}

std::optional<QString> EstimateLabelText(double maximum, double position, uint32_t startTicks,
                                         uint32_t &lastRefreshTicks)
{
    const uint32_t elapsed = GetTickCount() - startTicks;
    // Clears the label without moving lastRefreshTicks, so the first real estimate is never held
    // back by the refresh rule.
    if (elapsed <= 500)
        return QString();
    const std::optional<uint32_t> remaining = RemainingSeconds(maximum, position, elapsed);
    if (!remaining)
        return QString();
    if (!EstimateRefreshDue(*remaining, lastRefreshTicks))
        return std::nullopt;
    // Moved only when a new text is handed back, so a skipped refresh keeps the interval counting
    // from the last text written.
    lastRefreshTicks = GetTickCount();
    return EstimateText(*remaining);
}

QString CounterText(double position, double maximum)
{
    // Rounds halves to even: 2560 bytes is 2.5 and gives 2, while 3584 bytes is 3.5 and gives 4.
    const auto kilobytes = [](double bytes) { return QString::number(qint64(RoundHalfEven(bytes / 1024.0L))); };
    // An unknown size (maximum -1) drops the total and its slash.
    if (maximum < 0)
        return kilobytes(position) + QStringLiteral(" KB");
    return kilobytes(position) + QLatin1Char('/') + kilobytes(maximum) + QStringLiteral(" KB");
}

qint64 DownloadLimit(qint64 announcedSize)
{
    // With no announced size the cap is 2^31 - 1 bytes, the largest count IsCompleteDownload can
    // still accept.
    return announcedSize >= 0 ? announcedSize : MaxUpdateSize - 1;
}

bool IsCompleteDownload(bool transferOk, qint64 bytesWritten, qint64 announcedSize)
{
    // An empty file is no installer, whatever size the server gave.
    return transferOk && bytesWritten > 0 && bytesWritten < MaxUpdateSize
        && (announcedSize < 0 || bytesWritten == announcedSize);
}

QString IncompleteReason(qint64 bytesWritten, qint64 announcedSize)
{
    // Passes transferOk as true so that only the two sizes decide; the checks below then go in the
    // same order as the rule's conditions.
    if (IsCompleteDownload(true, bytesWritten, announcedSize))
        return {};
    if (bytesWritten <= 0)
        return QStringLiteral("Il file ricevuto è vuoto.");
    if (announcedSize >= 0 && bytesWritten != announcedSize)
        return QStringLiteral("Il server indica %1 byte, ne sono arrivati %2.").arg(announcedSize).arg(bytesWritten);
    // The only case left is a byte count of MaxUpdateSize or more.
    return QStringLiteral("Sono arrivati %1 byte, ma un aggiornamento è sempre più piccolo di 2 GB.").arg(bytesWritten);
}

bool PrepareInstaller(const QString &path, qint64 announcedSize)
{
    // O_NOFOLLOW makes open fail when the last component is a symbolic link, O_NONBLOCK keeps open
    // from hanging on a FIFO, and O_CLOEXEC keeps the descriptor out of child processes; fchmod
    // needs ownership of the file, not write access.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    // S_ISREG refuses directories, devices and FIFOs, and the size comes from the open descriptor,
    // so it is the size of the same file that is then made executable.
    const bool complete = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && IsCompleteDownload(true, qint64(st.st_size), announcedSize);
    if (complete)
        ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR);
    ::close(fd);
    return complete;
}

} // namespace UpdateLogic

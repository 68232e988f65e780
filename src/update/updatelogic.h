#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "version.h"

// What the update check and the download display decide, without windows.
namespace UpdateLogic {

inline constexpr char16_t UpdateFilePrefix[] = u"Casvento_Pelmora_";
inline constexpr char16_t UpdateFileExt[] = u".exe";
// A listed version counts as newer only above the running build's version
// plus 0.0001 (5.2501 for 5.25), held in extended precision.
inline constexpr long double NewerThan = BuildVersion::Extended + 0.0001L;

// Prefix and ".exe", letters A-Z in any case; a name shorter than the
// prefix never matches.
bool MatchesUpdateName(const QString &name);
// A listed name is the server's word: one that could leave the Update folder
// or change the command that starts the installer ("." or "..", a path
// separator, a control or format character, a quote), or that the local file system
// cannot hold (bytes that were no UTF-8, longer than a file name may be), is
// skipped before anything is asked about it, its size request included.
bool IsSafeListedName(const QString &name);
// The name without the prefix and the last four characters.
QString VersionText(const QString &name);
// The version text read with LenientStrToFloat, compared in extended
// precision: 5.2501 is not newer, 5.2502 is; text that is no number reads 0.
bool IsNewerVersion(double listedVersion);
bool IsNewerVersion(const QString &versionText);

// Halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
long double RoundHalfEven(long double value);

// Seconds left, from the bar's maximum and position and the milliseconds
// since the download started: total = maximum / position * seconds (low 32
// bits), minus the seconds gone, unsigned. None when it cannot be told: no
// size (maximum -1), an empty file, no byte yet, or a total out of range.
std::optional<uint32_t> RemainingSeconds(double maximum, double position, uint32_t elapsedMs);
// Whether the estimate is written now: always below 2 s left, else more
// than 1000 ms after the last time, or more than 500 ms with 60 s or less
// left. Reads the tick counter.
bool EstimateRefreshDue(uint32_t remaining, uint32_t lastRefreshTicks);
// "Tempo stimato 2 Minuti", "Tempo stimato 1 Minuto 15 sec.",
// "Tempo stimato 60 Sec.", "Meno di 1 Sec.".
QString EstimateText(uint32_t remaining);
// Steps of one work event for the estimate label: the new text, or none to
// keep the old one. Empty in the first 500 ms and when nothing can be told;
// on a refresh lastRefreshTicks moves to now.
std::optional<QString> EstimateLabelText(double maximum, double position, uint32_t startTicks,
                                         uint32_t &lastRefreshTicks);
// "2/1024 KB" (kilobytes, halves to even); "2 KB" when the size is unknown.
QString CounterText(double position, double maximum);

// Update files are smaller than this (2 GiB).
inline constexpr qint64 MaxUpdateSize = qint64(1) << 31;
// The most a download may hold: the size the server gave, or just under
// MaxUpdateSize when it gave none (-1). The transfer ends once it is passed.
qint64 DownloadLimit(qint64 announcedSize);
// Whether a download may be handed over as the installer: it ended without
// error, is not empty, is smaller than MaxUpdateSize and, when the server
// gave a size (not -1), holds that many bytes. So a size of MaxUpdateSize or
// more is never complete.
bool IsCompleteDownload(bool transferOk, qint64 bytesWritten, qint64 announcedSize);
// Why a download that ended without error is not complete by that rule, in
// the failure box's words; empty when it is complete.
QString IncompleteReason(qint64 bytesWritten, qint64 announcedSize);
// Whether the file at path is a complete download (a regular file reached
// through no symbolic link, by the rule above); if so, it is made executable
// for its owner through the same open file, so no link is followed there
// either.
bool PrepareInstaller(const QString &path, qint64 announcedSize);

} // namespace UpdateLogic

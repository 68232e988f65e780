#pragma once

#include <cstdint>

#include <QString>

class TIniFile;

// The program's settings file, read where it is used; keys missing give
// these defaults. Passwords are stored scrambled (see frame/unscramble.h).
namespace Settings {

inline constexpr char DbSection[] = "DBLOC";
inline const QString DefaultDbPath = QStringLiteral("c:\\Casvento\\Casvento.fdb");
inline const QString DefaultDbServer = QStringLiteral("localhost");
// Used when the stored password unscrambles to nothing; scrambled "dravelonk".
inline constexpr char FallbackPasswordKey[] = "PasswordFallback";
inline constexpr char DefaultScrambledFallbackPassword[] = "F045F3886A56363767";

// The update server.
inline constexpr char FtpSection[] = "FTP";
inline const QString DefaultFtpHost = QStringLiteral("127.0.0.1");
inline constexpr uint16_t DefaultFtpPort = 2149;
inline const QString DefaultFtpUser = QStringLiteral("administrator");
// Scrambled "QTVelmindo47".
inline constexpr char DefaultScrambledFtpPassword[] = "C5DF6BA95571E0050B3C76E2";

struct FtpEndpoint
{
    QString Host;
    uint16_t Port = DefaultFtpPort;
    QString Username;
    QString Password; // unscrambled; never shown or logged
};
// Raises the unscrambler's conversion error for a damaged password.
FtpEndpoint ReadFtpEndpoint(const TIniFile &ini);

// The stored password, unscrambled.
QString UnscrambledPassword(const QString &scrambled);

} // namespace Settings

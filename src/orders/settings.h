#pragma once

#include <cstdint>

#include <QString>

class TIBODatabase;
class TIniFile;

// The sections, keys and defaults of the program's settings file, read here
// alone, by the program and by the tests. A key that is missing gives its
// default. Passwords are stored scrambled (frame/unscramble.h).
namespace Settings {

// The shop database.
inline constexpr char DbSection[] = "DBLOC";
inline const QString DefaultDbPath = QStringLiteral("c:\\Casvento\\Casvento.fdb");
inline const QString DefaultDbServer = QStringLiteral("localhost");
// The installation's database password.
inline constexpr char DefaultScrambledDbPassword[] = "F9B96AA415C8B1A072";
// Used when the stored password unscrambles to nothing.
inline constexpr char FallbackPasswordKey[] = "PasswordFallback";
inline constexpr char DefaultScrambledFallbackPassword[] = "F045F3886A56363767";

// Section DBLOC as the file holds it, the passwords still scrambled.
struct DbSettings
{
    QString Path = DefaultDbPath;
    QString Server = DefaultDbServer;
    QString ScrambledPassword = QString::fromLatin1(DefaultScrambledDbPassword);
    QString ScrambledFallbackPassword = QString::fromLatin1(DefaultScrambledFallbackPassword);
};
DbSettings ReadDbSettings(const TIniFile &ini);

// Sets the connection up as the start does, in this order: path, server,
// the password unscrambled, TCP/IP, user SYSDBA, the fallback password when
// the first is empty, character set ISO8859_1, no login prompt, no statement
// cache, lock wait, auto-commit. A damaged password raises the unscrambler's
// conversion error, with path and server already set.
void ConfigureConnection(TIBODatabase &db, const DbSettings &settings);

// The update server.
inline constexpr char FtpSection[] = "FTP";
inline const QString DefaultFtpHost = QStringLiteral("127.0.0.1");
inline constexpr uint16_t DefaultFtpPort = 2149;
inline const QString DefaultFtpUser = QStringLiteral("administrator");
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

// A stored password, unscrambled.
QString UnscrambledPassword(const QString &scrambled);

} // namespace Settings

#include "orders/settings.h"

#include "frame/unscramble.h"
#include "platform/inifile.h"

namespace Settings {

QString UnscrambledPassword(const QString &scrambled)
{
    return UnscrambleHex(scrambled, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
}

FtpEndpoint ReadFtpEndpoint(const TIniFile &ini)
{
    const QString section = QString::fromLatin1(FtpSection);
    FtpEndpoint e;
    e.Host = ini.ReadString(section, QStringLiteral("Host"), DefaultFtpHost);
    const int port = ini.ReadInteger(section, QStringLiteral("Port"), DefaultFtpPort);
    e.Port = port > 0 && port < 65536 ? uint16_t(port) : DefaultFtpPort;
    e.Username = ini.ReadString(section, QStringLiteral("Username"), DefaultFtpUser);
    e.Password = UnscrambledPassword(
        ini.ReadString(section, QStringLiteral("Password"), QString::fromLatin1(DefaultScrambledFtpPassword)));
    return e;
}

} // namespace Settings

/*
 * Keeps registry-style keys and typed values in one JSON file per root key under the user's config
 * directory. Reads and writes load the store through a cache keyed by file name, which rereads the
 * file only when its size or modification time changed. Writes edit a copy and save the whole file
 * back through QSaveFile, updating the cache. A TRegistry holds only its root and current key
 * path. Key and value names are matched without regard to case, and the stored spellings are kept.
 */
#include "platform/registry.h"

#include <map>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/exceptions.h"

namespace {

QString configDir()
{
    // A non-empty XDG_CONFIG_HOME wins over Qt's generic config location.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The store file holds {"keys": {key path: {value name: {"type", "data"}}}};
// data is a number (dword), a text (sz) or hex bytes (binary).
// The store as last read, reread only when the file changed underneath.
struct CachedStore
{
    QJsonObject keys;
    QDateTime modified;
    qint64 size = -1;
};

std::map<QString, CachedStore> &cache()
{
    static std::map<QString, CachedStore> c;
    return c;
}

QJsonObject loadStore(const QString &fileName)
{
    const QFileInfo info(fileName);
    // Makes the cache entry on first use, with size -1 so the first load parses the file. A
    // vanished file resets the entry, so a file that reappears is read again.
    CachedStore &cached = cache()[fileName];
    if (!info.exists()) {
        cached = {};
        return {};
    }
    // Same size and modification time: the file is taken as unchanged and not parsed again.
    if (cached.size == info.size() && cached.modified == info.lastModified())
        return cached.keys;
    QFile file(fileName);
    QJsonObject keys;
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            keys = doc.object().value(QLatin1String("keys")).toObject();
        } else {
            // Keep an unreadable store for inspection instead of overwriting it.
            file.close();
            const QString aside = fileName + QLatin1String(".unreadable");
            // An earlier aside copy is removed first so the rename can take its name. The empty
            // store returned lets the next write start over.
            QFile::remove(aside);
            QFile::rename(fileName, aside);
            qWarning("registry store %s is unreadable; kept as %s", qPrintable(fileName), qPrintable(aside));
            cached = {};
            return {};
        }
    }
    cached.keys = keys;
    cached.modified = info.lastModified();
    cached.size = info.size();
    return keys;
}

bool saveStore(const QString &fileName, const QJsonObject &keys)
{
    // Writes go to a temporary file that commit() renames over the store, after the folder is made
    // if needed.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QJsonObject root;
    root.insert(QLatin1String("keys"), keys);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // commit() renames even when the flush of a buffered write failed:
    // flush first, or a refused write would replace the store with nothing.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return false;
    const QFileInfo info(fileName);
    // Caching the file's new size and time keeps the next load from rereading what was just
    // written.
    cache()[fileName] = {keys, info.lastModified(), info.size()};
    return true;
}

QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The stored spelling of a key path, found without regard to case.
QString findKey(const QJsonObject &keys, const QString &path)
{
    if (path.isEmpty())
        return path;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it.key().compare(path, Qt::CaseInsensitive) == 0)
            return it.key();
    return {};
}

QString findValueName(const QJsonObject &values, const QString &name)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return {};
}

const QLatin1String kType("type");
const QLatin1String kData("data");
const QLatin1String kDword("dword");
const QLatin1String kText("sz");
const QLatin1String kBinary("binary");

// Fills the %1 of format with the name and throws it as ERegistryException.
[[noreturn]] void raise(const char *format, const QString &name)
{
    throw ERegistryException(QString::fromLatin1(format).arg(name));
}

} // namespace

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

QString TRegistry::StoreFileName(HKEY root)
{
    // HKEY_LOCAL_MACHINE maps to HKLM.json and any other root to HKCU.json, both in the same
    // folder.
    return configDir() + QLatin1String("/Brenvola-registry/")
           + (root == HKEY_LOCAL_MACHINE ? QLatin1String("HKLM.json") : QLatin1String("HKCU.json"));
}

QString TRegistry::absolutePath(const QString &key) const
{
    QStringList parts;
    // With current key Software\X, the key Y\Z gives Software\X\Y\Z while \Y\Z gives Y\Z; no part
    // has a special meaning.
    if (!key.startsWith(QLatin1Char('\\')))
        parts = splitPath(m_currentPath);
    parts += splitPath(key);
    return parts.join(QLatin1Char('\\'));
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString fileName = StoreFileName(RootKey);
    QJsonObject keys = loadStore(fileName);
    const QString path = absolutePath(key);
    QString stored = findKey(keys, path);
    if (stored.isNull()) {
        if (!canCreate)
            return false;
        // Like the registry, making a key makes its missing parents, keeping
        // the spelling of the ones that exist.
        QStringList built;
        // Each prefix is looked up. With only Software\Foo stored, opening SOFTWARE\foo\Bar adds
        // SOFTWARE as typed, then matches Software\Foo and continues from that spelling, adding
        // Software\Foo\Bar.
        for (const QString &part : splitPath(path)) {
            built << part;
            QString name = built.join(QLatin1Char('\\'));
            const QString existing = findKey(keys, name);
            if (existing.isNull())
                keys.insert(name, QJsonObject());
            else
                built = splitPath(existing);
        }
        // A failed save leaves the current key unchanged.
        if (!saveStore(fileName, keys))
            return false;
        stored = built.join(QLatin1Char('\\'));
    }
    m_currentPath = stored;
    return true;
}

void TRegistry::CloseKey()
{
    m_currentPath.clear();
}

bool TRegistry::KeyExists(const QString &key) const
{
    const QString path = absolutePath(key);
    // An empty path names the root, which always exists.
    return path.isEmpty() || !findKey(loadStore(StoreFileName(RootKey)), path).isNull();
}

namespace {
QJsonObject valueObject(HKEY root, const QString &keyPath, const QString &name)
{
    const QJsonObject keys = loadStore(TRegistry::StoreFileName(root));
    // A missing key or value gives an empty object, which callers read as no value.
    const QJsonObject values = keys.value(findKey(keys, keyPath)).toObject();
    const QString stored = findValueName(values, name);
    return stored.isNull() ? QJsonObject() : values.value(stored).toObject();
}

// The size in bytes the value has in the Windows registry.
qsizetype dataSize(const QJsonObject &value)
{
    // Text counts UTF-16 units plus a terminator, so abc is 8 bytes. Binary counts decoded hex
    // bytes, so 0a0b0c is 3.
    const QString type = value.value(kType).toString();
    if (type == kDword)
        return 4;
    if (type == kText)
        return (value.value(kData).toString().size() + 1) * 2;
    return QByteArray::fromHex(value.value(kData).toString().toLatin1()).size();
}
} // namespace

bool TRegistry::ValueExists(const QString &name) const
{
    // True for any non-empty value object, whatever its type.
    return !valueObject(RootKey, m_currentPath, name).isEmpty();
}

TRegDataType TRegistry::GetDataType(const QString &name) const
{
    const QString type = valueObject(RootKey, m_currentPath, name).value(kType).toString();
    if (type == kDword)
        return TRegDataType::rdInteger;
    if (type == kText)
        return TRegDataType::rdString;
    if (type == kBinary)
        return TRegDataType::rdBinary;
    return TRegDataType::rdUnknown;
}

int32_t TRegistry::ReadInteger(const QString &name) const
{
    const QJsonObject value = valueObject(RootKey, m_currentPath, name);
    // A binary value of five bytes fails here as missing data, while one of two bytes reaches the
    // type check and fails as the wrong type.
    if (value.isEmpty() || dataSize(value) > 4)
        raise("Failed to get data for '%1'", name);
    if (value.value(kType).toString() != kDword)
        raise("Invalid data type for '%1'", name);
    // The value is stored as a 64-bit number, so a negative value that was written reads back
    // unchanged.
    return int32_t(value.value(kData).toInteger());
}

QString TRegistry::ReadString(const QString &name) const
{
    const QJsonObject value = valueObject(RootKey, m_currentPath, name);
    if (value.isEmpty())
        return {};
    if (value.value(kType).toString() != kText)
        raise("Invalid data type for '%1'", name);
    return value.value(kData).toString();
}

namespace {
void writeValue(HKEY root, const QString &keyPath, const QString &name, const QJsonObject &value)
{
    const QString fileName = TRegistry::StoreFileName(root);
    QJsonObject keys = loadStore(fileName);
    // Only this one key entry is made; its parents are not.
    QString key = findKey(keys, keyPath);
    if (key.isNull())
        key = keyPath; // the key went away underneath: the write makes it again
    QJsonObject values = keys.value(key).toObject();
    const QString stored = findValueName(values, name);
    // An existing value keeps its stored spelling, so writing COUNT over count replaces it.
    values.insert(stored.isNull() ? name : stored, value);
    keys.insert(key, values);
    if (!saveStore(fileName, keys))
        raise("Failed to set data for '%1'", name);
}
} // namespace

void TRegistry::WriteInteger(const QString &name, int32_t value)
{
    writeValue(RootKey, m_currentPath, name, {{kType, kDword}, {kData, qint64(value)}});
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    writeValue(RootKey, m_currentPath, name, {{kType, kText}, {kData, value}});
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &data)
{
    // The bytes are kept as lowercase hex text.
    writeValue(RootKey, m_currentPath, name, {{kType, kBinary}, {kData, QString::fromLatin1(data.toHex())}});
}

bool TRegistry::DeleteValue(const QString &name)
{
    const QString fileName = StoreFileName(RootKey);
    QJsonObject keys = loadStore(fileName);
    const QString key = findKey(keys, m_currentPath);
    QJsonObject values = keys.value(key).toObject();
    const QString stored = findValueName(values, name);
    // False when the key or the value is missing, or when the store can't be saved.
    if (key.isNull() || stored.isNull())
        return false;
    values.remove(stored);
    keys.insert(key, values);
    return saveStore(fileName, keys);
}

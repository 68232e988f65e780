#pragma once

#include <cstdint>

#include <QString>

// The current user's registry, kept as a store file under the XDG config
// folder (<config>/Brenvola-registry/HKCU.json). Key paths are backslash
// paths, key and value names compare without regard to case, values are typed
// (DWORD or text). Every change rewrites the store atomically: a crash or a
// full disk leaves the earlier content in place.
enum class HKEY { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
using enum HKEY;

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

class TRegistry
{
public:
    TRegistry();
    ~TRegistry();

    HKEY RootKey = HKEY_CURRENT_USER;

    // Absolute when the path starts with "\", else relative to the current key.
    // With canCreate the missing keys are made; False when the key is missing
    // (or could not be made).
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key) { return OpenKey(key, false); }
    void CloseKey();
    bool KeyExists(const QString &key) const;
    const QString &CurrentPath() const { return m_currentPath; }

    bool ValueExists(const QString &name) const;
    TRegDataType GetDataType(const QString &name) const;

    // Raise ERegistryException: "Failed to get data for '%s'" when the value is
    // missing or longer than four bytes, "Invalid data type for '%s'" when it
    // is no DWORD.
    int32_t ReadInteger(const QString &name) const;
    // A missing value reads as empty text; a value that is no text raises.
    QString ReadString(const QString &name) const;
    // Raise "Failed to set data for '%s'" when the store cannot be written.
    void WriteInteger(const QString &name, int32_t value);
    void WriteString(const QString &name, const QString &value);
    // For tests and tools: a value of raw bytes.
    void WriteBinaryData(const QString &name, const QByteArray &data);
    bool DeleteValue(const QString &name);

    // The store file of a root key.
    static QString StoreFileName(HKEY root);

private:
    QString absolutePath(const QString &key) const;
    QString m_currentPath; // without leading or trailing backslash; empty: the root
};

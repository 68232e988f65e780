#pragma once

#include <QObject>
#include <QString>

class QWidget;
class TRegistry;

// Where placement storages keep their values: a root path in a registry.
class TJvAppRegistryStorage : public QObject
{
    Q_OBJECT
public:
    explicit TJvAppRegistryStorage(QObject *parent = nullptr) : QObject(parent) {}
    TRegistry *Registry = nullptr; // not owned
    QString Root = QStringLiteral("%NONE%");
};

enum class TPlacementOption { fpState = 1, fpSize = 2, fpLocation = 4 };
Q_DECLARE_FLAGS(TPlacementOptions, TPlacementOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPlacementOptions)
using enum TPlacementOption;

// Keeps a window's state, size and position under the storage's root +
// AppStoragePath, as DWORD values State (0 normal, 2 maximized), Left, Top,
// Width and Height. With no options nothing is read or written.
class TJvFormStorage : public QObject
{
    Q_OBJECT
public:
    explicit TJvFormStorage(QWidget *form);

    TJvAppRegistryStorage *AppStorage = nullptr;
    // The placement's key below the root; a trailing backslash is added when missing.
    QString AppStoragePath;
    TPlacementOptions Options = TPlacementOptions(fpState) | fpSize | fpLocation;

    // The full key path of the placement ("\" + root + path), or empty when it has none.
    QString KeyPath() const;
    void RestoreFormPlacement();
    void SaveFormPlacement();

private:
    // The placement's key, opened in the registry; nullptr when there is none to use.
    TRegistry *openKey(bool create) const;
    QWidget *m_form;
};

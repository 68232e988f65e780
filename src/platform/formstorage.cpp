/*
 * Saves and restores a window's placement as integer values under a registry key built from the
 * storage's root and AppStoragePath. openKey builds that key and opens it, creating it only when
 * saving. With no options, storage or registry, or with the root %NONE%, both methods do nothing.
 * Restore uses a value only when it is stored as an integer and otherwise keeps the window's
 * current one. Save writes the normal geometry even for a maximized window.
 */
#include "platform/formstorage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/registry.h"

// The form is the QObject parent, so the storage is destroyed along with it.
TJvFormStorage::TJvFormStorage(QWidget *form) : QObject(form), m_form(form) {}

QString TJvFormStorage::KeyPath() const
{
    // %NONE%, the root's default, marks a storage that has no place to keep values.
    if (!AppStorage || !AppStorage->Registry || AppStorage->Root == QLatin1String("%NONE%"))
        return {};
    // For example, root Software\X with path Form gives \Software\X\Form\.
    QString path = AppStorage->Root;
    if (!path.startsWith(QLatin1Char('\\')))
        path.prepend(QLatin1Char('\\'));
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    path += AppStoragePath;
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    return path;
}

TRegistry *TJvFormStorage::openKey(bool create) const
{
    const QString key = KeyPath();
    if (!Options || key.isEmpty())
        return nullptr;
    TRegistry *reg = AppStorage->Registry;
    return reg->OpenKey(key, create) ? reg : nullptr;
}

void TJvFormStorage::RestoreFormPlacement()
{
    TRegistry *opened = openKey(false);
    if (!opened)
        return;
    TRegistry &reg = *opened;
    auto read = [&reg](const char *name, int fallback) {
        const QString n = QString::fromLatin1(name);
        return reg.GetDataType(n) == TRegDataType::rdInteger ? reg.ReadInteger(n) : fallback;
    };
    // Client-area geometry throughout: what setGeometry takes and normalGeometry gives.
    QRect geometry = m_form->geometry();
    if (Options & fpLocation)
        geometry.moveTopLeft(QPoint(read("Left", geometry.left()), read("Top", geometry.top())));
    if (Options & fpSize)
        geometry.setSize(QSize(std::max(1, read("Width", geometry.width())), std::max(1, read("Height", geometry.height()))));
    // A position left on a screen that is gone would open the window out of sight.
    if ((Options & fpLocation) && !QGuiApplication::screenAt(geometry.topLeft())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            geometry.moveTopLeft(screen->availableGeometry().topLeft());
    }
    m_form->setGeometry(geometry);
    // A window that was closed minimized comes back normal.
    if (Options & fpState)
        m_form->setWindowState(read("State", 0) == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TJvFormStorage::SaveFormPlacement()
{
    TRegistry *opened = openKey(true);
    if (!opened)
        return;
    TRegistry &reg = *opened;
    const Qt::WindowStates state = m_form->windowState();
    // The normal placement is kept also for a maximized window, to come back to.
    const QRect normal = (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
                             ? m_form->normalGeometry()
                             : m_form->geometry();
    if (Options & fpState)
        reg.WriteInteger(QStringLiteral("State"), (state & Qt::WindowMaximized) ? 2 : 0);
    // An invalid rectangle writes no position or size, so earlier values stay in place; the state
    // has already been written.
    if (!normal.isValid())
        return;
    if (Options & fpLocation) {
        reg.WriteInteger(QStringLiteral("Left"), normal.left());
        reg.WriteInteger(QStringLiteral("Top"), normal.top());
    }
    if (Options & fpSize) {
        reg.WriteInteger(QStringLiteral("Width"), normal.width());
        reg.WriteInteger(QStringLiteral("Height"), normal.height());
    }
}

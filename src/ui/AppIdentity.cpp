#include "AppIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "BuildInfo.h"

namespace AppIdentity {

QString Id()
{
    return QStringLiteral(TARNWICK_APP_ID);
}

void SetNames()
{
    // On X11 Qt takes WM_CLASS's class from the application name: the desktop entry's
    // StartupWMClass must stay equal to it.
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
}

void SetDesktopIdentity()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QGuiApplication::setDesktopFileName(Id());
    QGuiApplication::setWindowIcon(Icon());
}

QIcon Icon()
{
    // The resources hold the hicolor tree as installed: one folder per drawn size.
    QIcon icon;
    const QDir theme(QStringLiteral(":/icons/hicolor"));
    for (const QString& sizeDir : theme.entryList(QDir::Dirs)) {
        const QString file = theme.filePath(sizeDir + QStringLiteral("/apps/") + Id() + QStringLiteral(".png"));
        if (QFileInfo::exists(file))
            icon.addFile(file);
    }
    return icon;
}

} // namespace AppIdentity

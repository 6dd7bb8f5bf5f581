#include "AppIdentity.h"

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
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(Id()), QSize(size, size));
    return icon;
}

} // namespace AppIdentity

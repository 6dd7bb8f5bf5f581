#include "tarnwickUtils.h"

#include "IniFile.h"

#include <QDir>
#include <QStandardPaths>

bool IsVista() { return true; }

QString LocalAppData()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt passes a relative XDG_DATA_HOME through, which would tie the settings
    // to the current folder; the XDG rules say to ignore it. An empty answer
    // (no home known) gets the same fallback: the XDG default under the home
    // folder Qt reports.
    if (path.isEmpty() || QDir::isRelativePath(path))
        path = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(path); // also drops a trailing separator
}

QString AppDataFolder()
{
    const QString folder = LocalAppData() + QStringLiteral("/Tarnwick");
    QDir().mkpath(folder); // failure shows up as the first failed write
    return folder;
}

IniFile* OpenIniFile(const QString& filename)
{
    if (IsVista())
        return new IniFile(AppDataFolder() + QLatin1Char('/') + filename);
    return new IniFile(filename);
}

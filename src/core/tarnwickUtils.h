#pragma once
// Where Tarnwick keeps its settings: the per-user, non-roaming data folder.
#include <QString>

class IniFile;

// True on every system we support, so the settings file always lives in the
// per-user data folder.
bool IsVista();

// The per-user data folder (XDG_DATA_HOME, else ~/.local/share), without a
// trailing separator.
QString LocalAppData();

// LocalAppData() + "/Tarnwick", created with any missing parents. A folder
// that cannot be created is not reported here: the first write to a file in
// it fails and reports it.
QString AppDataFolder();

// A new settings file object owned by the caller: AppDataFolder() + "/" +
// filename. The file itself comes into being with the first write.
IniFile* OpenIniFile(const QString& filename);

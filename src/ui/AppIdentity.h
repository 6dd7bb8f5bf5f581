#pragma once
// Who the program is to the desktop: its names, version, desktop entry and icon.
#include <QIcon>
#include <QString>

namespace AppIdentity {

// Name and version; needs only a QCoreApplication (the command line is answered with them).
void SetNames();

// Display name, desktop file name (the window list finds the menu entry and icon by it)
// and the icon every window carries; needs the GUI application.
void SetDesktopIdentity();

// The icon in every size it is drawn in, from the program's resources.
QIcon Icon();

QString Id();

} // namespace AppIdentity

// Program entry: the main window, the hidden find-and-replace dialog, the message loop.
#include "Application.h"
#include "tarnwickReplace.h"
#include "tarnwickmain.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    int rc = 0;
    {
        TfrmTarnwickMain mainWindow;
        TfrmReplace replace(&mainWindow);
        frmReplace = &replace;
        replace.hide();
        mainWindow.show();
        rc = app.exec();
        frmReplace = nullptr;
    }
    return rc;
}

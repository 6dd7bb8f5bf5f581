// Program entry: the main window, the hidden find-and-replace dialog, the message loop.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}

/*
 * Routes exceptions that escape Qt's event delivery into HandleException, which rethrows to learn
 * the exception's kind, picks its text and queues one error box.
 */
#include "Application.h"

#include <QPointer>
#include <exception>
#include <stdexcept>

#include "DialogSeam.h"
#include "IniFile.h"
#include "tarnwickmain.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        // false reports the event as unhandled; delivery of later events goes on.
        return false;
    }
}

void TApplication::HandleException() noexcept
{
    QString text;
    try {
        // Rethrowing the exception being handled lets the catch clauses below sort it by type.
        throw;
    } catch (const EIniFileException& e) {
        text = e.Message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("An unknown error occurred.");
    }
    try {
        DialogSeam::ShowMessageLater(frmTarnwickMain, text, DialogRequest::mtError, DialogRequest::mbOK);
    } catch (...) {
        // Nothing left to report with; the program goes on.
    }
}

#pragma once
// The program's default error handling: an exception thrown by any event
// handler ends up in one error box, and the program goes on.
//
// Qt's Gui, Widgets and Network libraries are built without exception
// support: an exception unwinding through their frames skips their clean-up
// (a socket that never signals readyRead again, say). So the window's handlers
// catch at their own edge, through Guard; the override of notify is the last
// resort for anything else. Both end in HandleException.
#include <QApplication>
#include <utility>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Call inside a catch block: shows the exception's text in an error box
    // once the handler running now has returned. Never throws.
    static void HandleException() noexcept;

    // Runs f; whatever it throws goes to HandleException.
    template <class F, class... Args>
    static void Guard(F&& f, Args&&... args) noexcept
    {
        try {
            std::forward<F>(f)(std::forward<Args>(args)...);
        } catch (...) {
            HandleException();
        }
    }
};

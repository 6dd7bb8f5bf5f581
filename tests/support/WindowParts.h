/*
 * Looks up the main window's controls by object name and type, so tests reach them without the
 * window exposing them. The TARNWICK_WINDOW_PARTS list pairs each type with an object name.
 * Expanding the list with TARNWICK_PART gives one accessor per entry, and each accessor calls Find
 * with the name as a string. Nothing is cached: every call searches the window's children again,
 * so an accessor sees controls created or destroyed since the last call. The object keeps only a
 * pointer to the window and does not own it.
 */
#pragma once
// The main window's controls, found by their object names: what a test or a
// benchmark sees of the window besides the pieces it exposes.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>

#include "ListView.h"
#include "PageControl.h"
#include "TerminalPane.h"

// Type and object name of each control.
#define TARNWICK_WINDOW_PARTS(X)                                                                                       \
    X(TPageControl, pages)                                                                                             \
    X(TTabSheet, mainPage)                                                                                               \
    X(TerminalPane, terminal)                                                                                             \
    X(TTabSheet, verbsPage)                                                                                              \
    X(TListView, verbList)                                                                                              \
    X(QPlainTextEdit, stackPane)                                                                                       \
    X(QPlainTextEdit, debugPane)                                                                                       \
    X(QPlainTextEdit, historyPane)                                                                                     \
    X(QSplitterHandle, debugHandle)                                                                                      \
    X(QSplitterHandle, historyHandle)                                                                                      \
    X(QSplitterHandle, stackHandle)                                                                                      \
    X(QWidget, commandPanel)                                                                                                 \
    X(QLineEdit, commandLine)                                                                                                \
    X(QPushButton, sendButton)                                                                                            \
    X(QCheckBox, connectBox)                                                                                            \
    X(QPushButton, dumpButton)                                                                                            \
    X(QPushButton, compileButton)                                                                                         \
    X(QPushButton, verbsButton)                                                                                           \
    X(QStatusBar, statusLine)                                                                                          \
    X(QLabel, lineLabel)                                                                                            \
    X(QLabel, caretLabel)                                                                                            \
    X(QLabel, awaitLabel)                                                                                            \
    X(QTcpSocket, client)                                                                                              \
    X(QTimer, queueTimer)                                                                                                \
    X(QMenuBar, mainMenu)                                                                                             \
    X(QMenu, projectMenu)                                                                                                 \
    X(QMenu, settingsMenu)                                                                                                \
    X(QMenu, viewMenu)                                                                                                    \
    X(QMenu, editMenu)                                                                                                    \
    X(QMenu, tabsMenu)                                                                                                    \
    X(QMenu, tabMenu)                                                                                               \
    X(QAction, compileAction)                                                                                             \
    X(QAction, verbsAction)                                                                                                \
    X(QAction, newVerbAction)                                                                                             \
    X(QAction, dumpAction)                                                                                                \
    X(QAction, clearAction)                                                                                               \
    X(QAction, connectionAction)                                                                                            \
    X(QAction, stackAction)                                                                                                 \
    X(QAction, debugAction)                                                                                                 \
    X(QAction, gotoLineAction)                                                                                              \
    X(QAction, findTabAction)                                                                                               \
    X(QAction, newTabAction)                                                                                                \
    X(QAction, refreshAction)                                                                                               \
    X(QAction, findAction)                                                                                                  \
    X(QAction, findAgainAction)                                                                                             \
    X(QAction, replaceAction)                                                                                               \
    X(QAction, removeTabAction)                                                                                             \
    X(QAction, previousCommandAction)                                                                                           \
    X(QAction, nextCommandAction)                                                                                           \
    X(QAction, historyAction)                                                                                               \
    X(QAction, goToTabAction)                                                                                               \
    X(QAction, nextTabAction)                                                                                               \
    X(QAction, previousTabAction)                                                                                               \
    X(QAction, nextFrameAction)                                                                                             \
    X(QAction, previousFrameAction)

// Cheap to make and copy: it holds only the window pointer. With a null window, every accessor
// returns null instead of failing.
class WindowParts {
public:
    explicit WindowParts(const QObject* window) : m_window(window) {}

// Each list entry becomes a const accessor named after the object: X(QLineEdit, commandLine) gives
// QLineEdit* commandLine(), which returns Find<QLineEdit>("commandLine"). The # turns the name
// into the searched string, so the accessor name and the widget's object name must match exactly.
#define TARNWICK_PART(Type, name)                                                                                      \
    Type* name() const { return Find<Type>(#name); }
    // Adding a control takes one X line in the list. The accessor then appears here and in
    // WindowTestBase, which expands the same list.
    TARNWICK_WINDOW_PARTS(TARNWICK_PART)
#undef TARNWICK_PART

    template <class T>
    T* Find(const char* name) const
    {
        // A null window gives null for every part.
        if (!m_window)
            return nullptr;
        // findChild searches all descendants and returns the first object with that name, whatever
        // its type. dynamic_cast then gives null when that object is not a T, and a name that is
        // not found also gives null, so callers check before use.
        return dynamic_cast<T*>(m_window->findChild<QObject*>(QString::fromLatin1(name)));
    }

private:
    // Not owned: the window must outlive this object and any pointers it handed out.
    const QObject* m_window;
};

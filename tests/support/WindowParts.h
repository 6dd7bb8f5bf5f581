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
    X(TTabSheet, tbMain)                                                                                               \
    X(TerminalPane, Memo1)                                                                                             \
    X(TTabSheet, tbVerbs)                                                                                              \
    X(TListView, lvVerbs)                                                                                              \
    X(QPlainTextEdit, memoStack)                                                                                       \
    X(QPlainTextEdit, memoDebug)                                                                                       \
    X(QPlainTextEdit, memoHistory)                                                                                     \
    X(QSplitterHandle, Splitter1)                                                                                      \
    X(QSplitterHandle, Splitter2)                                                                                      \
    X(QSplitterHandle, Splitter3)                                                                                      \
    X(QWidget, Panel1)                                                                                                 \
    X(QLineEdit, Edit1)                                                                                                \
    X(QPushButton, Button1)                                                                                            \
    X(QCheckBox, ckConnect)                                                                                            \
    X(QPushButton, btnDump)                                                                                            \
    X(QPushButton, btnCompile)                                                                                         \
    X(QPushButton, btnVerbs)                                                                                           \
    X(QStatusBar, StatusBar1)                                                                                          \
    X(QLabel, StatusPanel0)                                                                                            \
    X(QLabel, StatusPanel1)                                                                                            \
    X(QLabel, StatusPanel2)                                                                                            \
    X(QTcpSocket, client)                                                                                              \
    X(QTimer, tmrQueue)                                                                                                \
    X(QMenuBar, MainMenu1)                                                                                             \
    X(QMenu, Project1)                                                                                                 \
    X(QMenu, Settings1)                                                                                                \
    X(QMenu, View1)                                                                                                    \
    X(QMenu, Edit2)                                                                                                    \
    X(QMenu, Tabs1)                                                                                                    \
    X(QMenu, PopupMenu1)                                                                                               \
    X(QAction, ActCompile)                                                                                             \
    X(QAction, actVerb)                                                                                                \
    X(QAction, actNewVerb)                                                                                             \
    X(QAction, actDump)                                                                                                \
    X(QAction, actClear)                                                                                               \
    X(QAction, Connection1)                                                                                            \
    X(QAction, Stack1)                                                                                                 \
    X(QAction, Debug1)                                                                                                 \
    X(QAction, GotoLine1)                                                                                              \
    X(QAction, FindTab1)                                                                                               \
    X(QAction, NewTab1)                                                                                                \
    X(QAction, Refresh1)                                                                                               \
    X(QAction, Find1)                                                                                                  \
    X(QAction, FindAgain1)                                                                                             \
    X(QAction, Replace1)                                                                                               \
    X(QAction, RemoveTab1)                                                                                             \
    X(QAction, LastCommand1)                                                                                           \
    X(QAction, NextCommand1)                                                                                           \
    X(QAction, History1)                                                                                               \
    X(QAction, GoToTab1)                                                                                               \
    X(QAction, NextTab1)                                                                                               \
    X(QAction, PrevTab1)                                                                                               \
    X(QAction, NextFrame1)                                                                                             \
    X(QAction, PrevFrame1)

class WindowParts {
public:
    explicit WindowParts(const QObject* window) : m_window(window) {}

#define TARNWICK_PART(Type, name)                                                                                      \
    Type* name() const { return Find<Type>(#name); }
    TARNWICK_WINDOW_PARTS(TARNWICK_PART)
#undef TARNWICK_PART

    template <class T>
    T* Find(const char* name) const
    {
        if (!m_window)
            return nullptr;
        return dynamic_cast<T*>(m_window->findChild<QObject*>(QString::fromLatin1(name)));
    }

private:
    const QObject* m_window;
};

#pragma once
// Base of the window tests: a private data folder, a clock the test moves, and
// scripted answers for every dialog (each answered inside a nested event loop,
// as a real modal dialog would be).
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "DialogSeam.h"
#include "WindowParts.h"
#include "Workspace.h"
#include "tarnwickmain.h"

#include "QStringPrint.h"

class QTreeWidgetItem;
class TSynEdit;
class TTabSheet;

class WindowTestBase : public ::testing::Test {
protected:
    using Answer = std::function<DialogReply(const DialogRequest&)>;
    using Reader = ConversationRouter::Reader;

    // The window's controls by name (w->terminal reads terminal()).
    WindowParts Parts() const { return WindowParts(w.get()); }
#define TARNWICK_PART(Type, name)                                                                                      \
    Type* name() const { return Parts().name(); }
    TARNWICK_WINDOW_PARTS(TARNWICK_PART)
#undef TARNWICK_PART
    // Who reads the next received line.
    Reader Reading() const { return w->Router().Reading(); }

    void SetUp() override;
    void TearDown() override;

    // A new main window; the queue timer is stopped so the test ticks by hand.
    // The session an earlier window of the test left is removed first unless
    // keepSession: each window starts as on a first run.
    TfrmTarnwickMain* NewWindow(bool stopTimer = true, bool keepSession = false);
    void DestroyWindow();

    // One tick of the queue timer, then the zero-time work it queued.
    void Tick();
    void AdvanceMs(qint64 ms) { now += ms; }
    static void ProcessEvents();

    // Queue the answer to the next dialog; without one, messages get OK and inputs Cancel.
    void Answer_(Answer a) { answers.push_back(std::move(a)); }
    static Answer Ok(QStringList values = {});
    static Answer Cancel();

    QString DataHome() const { return dataDir.path(); }
    QString IniPath() const { return dataDir.path() + QStringLiteral("/Tarnwick/tarnwick.ini"); }
    QString ReadIni() const;
    void WriteIni(const QByteArray& content) const;
    QStringList DebugLines() const;
    QStringList HistoryLines() const;
    QStringList MessagesShown() const; // texts of message boxes, in order
    // Puts the terminal pane's caret `offset` characters into the first line that
    // contains `text`; false when no line does.
    bool PutTerminalCaretOn(const QString& text, int offset = 0) const;
    // The editor tabs (positions 2 on): their captions, the code editor of a
    // page, the editor of the first tab with a caption (null when none).
    QStringList TabCaptions() const;
    static TSynEdit* EditorOf(TTabSheet* page);
    TSynEdit* EditorOf(const QString& caption) const;
    QStringList StackLines() const;
    // The line a jump showed: its text when it is marked, the caret at its
    // start and nothing selected; otherwise what is wrong, in angle brackets.
    static QString ShownLine(const TSynEdit* ed);
    // The verb list's row of a verb; null when it has none.
    QTreeWidgetItem* RowOf(const QString& obj, const QString& verb) const;

    QTemporaryDir dataDir;
    qint64 now = 1'800'000'000'000LL;
    std::deque<Answer> answers;
    QList<DialogRequest> dialogs;
    std::unique_ptr<TfrmTarnwickMain> w;
};

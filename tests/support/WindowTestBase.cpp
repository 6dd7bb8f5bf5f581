/*
 * Fixture for main-window tests. SetUp moves the data folder into a temporary directory and
 * installs the test's clock and a dialog script; TearDown destroys the window before removing
 * both. Between them a test makes windows with NewWindow, drives the queue timer by hand with
 * Tick, and inspects panes, tabs and editors through the named controls. Dialog answers queued
 * with Answer_ are used first in, first out. Every request is recorded in dialogs, whether or not
 * an answer was queued.
 */
#include "WindowTestBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include "Clock.h"
#include "ListView.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "Workspace.h"

void WindowTestBase::SetUp()
{
    ASSERT_TRUE(dataDir.isValid());
    // IniPath and the session cleanup in NewWindow expect the Tarnwick folder under this path.
    qputenv("XDG_DATA_HOME", dataDir.path().toLocal8Bit());
    // The clock reads now on every call, so AdvanceMs moves the window's time at once.
    Clock::SetSource([this] { return now; });
    DialogSeam::SetScript([this](const DialogRequest& req) {
        dialogs.append(req);
        // Queued answers are used oldest first, each one only once.
        if (!answers.empty()) {
            Answer a = std::move(answers.front());
            answers.pop_front();
            return a(req);
        }
        DialogReply r;
        // With nothing queued, a message box is acknowledged and any other dialog is cancelled.
        r.button = req.kind == DialogRequest::Message ? DialogReply::mrOk : DialogReply::mrCancel;
        return r;
    });
}

void WindowTestBase::TearDown()
{
    // The window goes first, so anything it does while being destroyed still meets the test's
    // dialog script and clock.
    DestroyWindow();
    DialogSeam::SetScript({});
    Clock::SetSource({});
}

TfrmTarnwickMain* WindowTestBase::NewWindow(bool stopTimer, bool keepSession)
{
    // Removing the sessions folder gives the new window a first-run start; with keepSession the
    // earlier window's session is left in place.
    if (!keepSession)
        QDir(dataDir.path() + QStringLiteral("/Tarnwick/sessions")).removeRecursively();
    w = std::make_unique<TfrmTarnwickMain>();
    // Stopped so that queue work happens only when the test calls Tick.
    if (stopTimer)
        queueTimer()->stop();
    return w.get();
}

void WindowTestBase::DestroyWindow()
{
    w.reset();
    ProcessEvents();
}

void WindowTestBase::Tick()
{
    // The timer is passed as the sender, as when it fires by itself.
    w->QueueTick(queueTimer());
    ProcessEvents();
}

void WindowTestBase::ProcessEvents()
{
    // Twice: work queued by queued work (a deferred action opening a dialog) runs too.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Delivers the events posted during the first pass before the second pass runs.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

WindowTestBase::Answer WindowTestBase::Ok(QStringList values)
{
    // values is copied into the answer, which can be queued and run much later.
    return [values](const DialogRequest&) {
        DialogReply r;
        r.button = DialogReply::mrOk;
        r.values = values;
        return r;
    };
}

WindowTestBase::Answer WindowTestBase::Cancel()
{
    return [](const DialogRequest&) {
        DialogReply r;
        r.button = DialogReply::mrCancel;
        return r;
    };
}

QString WindowTestBase::ReadIni() const
{
    QFile f(IniPath());
    // A missing or unreadable ini gives an empty string.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void WindowTestBase::WriteIni(const QByteArray& content) const
{
    // The folder is created here because the ini may be written before any window has made it.
    QDir().mkpath(dataDir.path() + QStringLiteral("/Tarnwick"));
    QFile f(IniPath());
    // ASSERT returns only from this function; the caller keeps running after a failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

namespace {
QStringList paneLines(const QPlainTextEdit* pane)
{
    QStringList out;
    // One entry per text block; an empty pane still gives one empty string.
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}
} // namespace

QStringList WindowTestBase::DebugLines() const
{
    return paneLines(debugPane());
}

bool WindowTestBase::PutTerminalCaretOn(const QString& text, int offset) const
{
    // Pending terminal output is written first so the search sees all of it.
    terminal()->WriteNow();
    const TerminalText& t = terminal()->Text();
    for (qint64 line = 0; line < t.LineCount(); ++line) {
        const qsizetype col = t.Line(line).indexOf(text);
        if (col >= 0) {
            // The first matching line wins; col + offset is not range-checked here.
            terminal()->SetCaret({line, col + offset});
            return true;
        }
    }
    return false;
}

QStringList WindowTestBase::TabCaptions() const
{
    QStringList out;
    // Pages before kFirstTab are skipped; only the editor tabs are listed.
    for (int i = TWorkspace::kFirstTab; i < pages()->PageCount(); ++i)
        out << pages()->Page(i)->Caption();
    return out;
}

TSynEdit* WindowTestBase::EditorOf(TTabSheet* page)
{
    return TWorkspace::EditorOf(page);
}

TSynEdit* WindowTestBase::EditorOf(const QString& caption) const
{
    for (int i = TWorkspace::kFirstTab; i < pages()->PageCount(); ++i) {
        // The first tab with that caption wins.
        if (pages()->Page(i)->Caption() == caption)
            return EditorOf(pages()->Page(i));
    }
    return nullptr;
}

QString WindowTestBase::ShownLine(const TSynEdit* ed)
{
    if (!ed)
        return QStringLiteral("<no editor>");
    if (ed->SelLength() != 0)
        return QStringLiteral("<selected: ") + ed->SelText() + QLatin1Char('>');
    const int marked = ed->MarkedLine();
    if (marked < 0)
        return QStringLiteral("<nothing marked>");
    if (ed->CaretY() - 1 != marked || ed->CaretX() != 1)
        return QStringLiteral("<the caret is elsewhere>");
    return ed->Line(marked);
}

QStringList WindowTestBase::StackLines() const
{
    return paneLines(stackPane());
}

QTreeWidgetItem* WindowTestBase::RowOf(const QString& obj, const QString& verb) const
{
    // Only top-level rows are checked; column 0 holds the object and column 2 the verb name.
    for (int i = 0; i < verbList()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = verbList()->topLevelItem(i);
        if (it->text(0) == obj && it->text(2) == verb)
            return it;
    }
    return nullptr;
}

QStringList WindowTestBase::HistoryLines() const
{
    QStringList lines = paneLines(historyPane());
    // A trailing line break leaves an empty last block, which is dropped here.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList WindowTestBase::MessagesShown() const
{
    QStringList out;
    // Only Message requests count; inputs and other kinds are skipped.
    for (const DialogRequest& r : dialogs) {
        if (r.kind == DialogRequest::Message)
            out << r.text;
    }
    return out;
}

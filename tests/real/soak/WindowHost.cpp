/*
 * Runs the program's main window under a driver's control over a local socket. The driver's
 * messages become keys, clicks and menu picks on the real widgets, and each reply carries the
 * widget that took the action and where focus ended. WindowHost takes every message in Receive and
 * answers state questions at once. It holds actions back while one runs or a dialog waits, and
 * runs the rest one at a time through Do. Dialogs the program raises go to the driver through
 * DialogSeam and Ask, which keeps serving events in a nested loop until the numbered answer comes
 * back, and the clock the program reads is real time plus an offset the driver can advance.
 */
#include "WindowHost.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <cstdio>
#include <deque>

#include "AppIdentity.h"
#include "Application.h"
#include "Clock.h"
#include "ControlLink.h"
#include "DialogSeam.h"
#include "ListView.h"
#include "ObjectBrowser.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "TerminalText.h"
#include "VerbHistory.h"
#include "WindowParts.h"
#include "Workspace.h"
#include "tarnwickReplace.h"
#include "tarnwickmain.h"

namespace {

// Names a dialog kind for the question sent to the driver; a value outside the six listed gives
// "?".
const char* KindName(DialogRequest::Kind kind)
{
    switch (kind) {
    case DialogRequest::ConnectionSettings: return "settings";
    case DialogRequest::InputQuery: return "input";
    case DialogRequest::Message: return "message";
    case DialogRequest::FindReplace: return "replace";
    case DialogRequest::Conflict: return "conflict";
    case DialogRequest::TrustCertificate: return "trust";
    }
    return "?";
}

QJsonArray ToArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// Made after the window and kept no longer than it: the constructor already reaches the window's
// queue timer through Parts.
class WindowHost {
public:
    WindowHost(ControlLink* link, TfrmTarnwickMain* window) : m_link(link), m_w(window)
    {
        // Every message from the driver, answers to questions included, goes through Receive.
        link->OnMessage([this](const QJsonObject& m) { Receive(m); });
        // m_ticks counts the queue timer's firings, so State can show the driver that the timer
        // ran.
        QObject::connect(Parts().queueTimer(), &QTimer::timeout, [this] { ++m_ticks; });
        // From here every dialog the program would show is put to the driver instead; the script
        // captures this, so it must be replaced before the host is gone, as RunWindowProcess does.
        DialogSeam::SetScript([this](const DialogRequest& r) { return Ask(r); });
    }

    // The driver's clock offset: the window's present moment is real time plus it.
    static std::atomic<qint64>& Offset()
    {
        // The one offset shared by the "clock" op and the Clock source set in RunWindowProcess; it
        // is zero until the first advance.
        static std::atomic<qint64> offset{0};
        return offset;
    }

private:
    WindowParts Parts() const { return WindowParts(m_w); }

    void Receive(const QJsonObject& m)
    {
        // Answers come first: Ask may be waiting in its nested loop while an action is busy, so an
        // answer is never queued; it is stored under its "did", and the waiting loop is woken at
        // once instead of at its next 200 ms look.
        if (m.contains(QStringLiteral("answer"))) {
            m_answers.insert(m.value(QStringLiteral("did")).toInt(), m.value(QStringLiteral("answer")).toObject());
            if (m_waiting)
                m_waiting->quit();
            return;
        }
        // What the window shows may be asked at any time, a question open or not.
        if (m.value(QStringLiteral("op")).toString() == QLatin1String("state")) {
            Reply(m, State());
            return;
        }
        // A user cannot act on a window behind a modal question: the action waits for the answer.
        if (m_dialogDepth > 0 || m_busy) {
            // Held in arrival order.
            m_later.push_back(m);
            return;
        }
        Run(m);
        // Actions that came in meanwhile run next, oldest first, each with its own reply.
        while (!m_later.empty() && m_dialogDepth == 0) {
            const QJsonObject next = m_later.front();
            m_later.pop_front();
            Run(next);
        }
    }

    void Run(const QJsonObject& m)
    {
        // While busy, messages that arrive as Do serves events (QTest clicks and processEvents do)
        // are queued, not run inside the action.
        m_busy = true;
        QJsonObject reply;
        TApplication::Guard([&] { reply = Do(m); });
        m_busy = false;
        Reply(m, reply);
    }

    void Reply(const QJsonObject& request, QJsonObject reply)
    {
        // The request's id goes back so the driver can pair reply and request; dialog questions
        // carry "did" instead.
        reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
        m_link->Send(reply);
    }

    DialogReply Ask(const DialogRequest& r)
    {
        DialogReply reply;
        // The answer when there is no driver to ask, or when the link closes first: OK for a plain
        // message, Cancel for any other question.
        reply.button = r.kind == DialogRequest::Message ? DialogReply::mrOk : DialogReply::mrCancel;
        if (!m_link->IsOpen())
            return reply;
        QJsonObject q;
        q.insert(QStringLiteral("kind"), QString::fromLatin1(KindName(r.kind)));
        q.insert(QStringLiteral("caption"), r.caption);
        q.insert(QStringLiteral("text"), r.text);
        q.insert(QStringLiteral("prompts"), ToArray(r.prompts));
        q.insert(QStringLiteral("values"), ToArray(r.values));
        q.insert(QStringLiteral("messageKind"), int(r.messageKind));
        q.insert(QStringLiteral("buttons"), int(r.buttons));
        // Questions are numbered from 1, and the driver answers by that number; m_dialogDepth
        // counts the questions open at once.
        const int did = ++m_dialogs;
        ++m_dialogDepth;
        m_link->Send(QJsonObject{{QStringLiteral("dialog"), q}, {QStringLiteral("did"), did}});
        // As a modal dialog: events keep being served until the answer comes.
        QEventLoop* outer = m_waiting;
        // Receive quits the loop on any answer, so an answer to some other question just loops
        // again; a closed link ends the wait.
        while (!m_answers.contains(did) && m_link->IsOpen()) {
            QEventLoop loop;
            m_waiting = &loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit); // looks at the link again now and then
            loop.exec();
        }
        m_waiting = outer;
        --m_dialogDepth;
        // The link closed without an answer: the default reply stands.
        if (!m_answers.contains(did))
            return reply;
        const QJsonObject a = m_answers.take(did);
        // The button comes back as the number of a DialogReply::Button, and the values come back
        // in the order of the prompts' fields.
        reply.button = DialogReply::Button(a.value(QStringLiteral("button")).toInt());
        for (const QJsonValue& v : a.value(QStringLiteral("values")).toArray())
            reply.values << v.toString();
        // Actions held back while the question was open run on the next turn of the loop, after
        // this question's caller has its reply; if an action is still busy, Receive's own drain
        // takes them instead.
        if (m_dialogDepth == 0 && !m_later.empty() && !m_busy)
            QTimer::singleShot(0, [this] { RunLater(); });
        return reply;
    }

    void RunLater()
    {
        // Works like the drain in Receive, but from a timer, for actions that queued while a
        // question stood open outside any action.
        while (!m_later.empty() && m_dialogDepth == 0 && !m_busy) {
            const QJsonObject next = m_later.front();
            m_later.pop_front();
            Run(next);
        }
    }

    // The command line, the current editor or the object field by name, otherwise the focused
    // widget, or the window when nothing has focus; the editor and the field may be null.
    QWidget* Target(const QString& to) const
    {
        if (to == QLatin1String("command"))
            return Parts().commandLine();
        if (to == QLatin1String("editor"))
            return m_w->CurrentEditor();
        if (to == QLatin1String("objectField"))
            return m_w->findChild<QLineEdit*>(QStringLiteral("edObject"));
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : m_w;
    }

    // A widget named by its class and, when it has one, ":" and its object name, e.g.
    // "QLineEdit:edObject"; null gives "none".
    static QString NameOf(const QWidget* wgt)
    {
        if (!wgt)
            return QStringLiteral("none");
        const QString name = wgt->objectName();
        return QString::fromLatin1(wgt->metaObject()->className()) + (name.isEmpty() ? QString() : QLatin1Char(':') + name);
    }

    // Performs one action and builds its reply, which starts as ok true; a missing target or row
    // ends early with only ok false, without the event pass and the focus report at the end.
    QJsonObject Do(const QJsonObject& m)
    {
        const QString op = m.value(QStringLiteral("op")).toString();
        QJsonObject out{{QStringLiteral("ok"), true}};
        const QString to = m.value(QStringLiteral("to")).toString();
        if (op == QLatin1String("key")) {
            QWidget* target = Target(to);
            out.insert(QStringLiteral("target"), NameOf(target));
            if (!target)
                return {{QStringLiteral("ok"), false}};
            QTest::keyClick(target, Qt::Key(m.value(QStringLiteral("key")).toInt()),
                            Qt::KeyboardModifiers(m.value(QStringLiteral("mods")).toInt()));
        } else if (op == QLatin1String("keys")) {
            QWidget* target = Target(to);
            out.insert(QStringLiteral("target"), NameOf(target));
            if (!target)
                return {{QStringLiteral("ok"), false}};
            TypeText(target, m.value(QStringLiteral("text")).toString());
        } else if (op == QLatin1String("typeLine")) {
            // Home, the text and Enter at once, as fast fingers do: nothing of the
            // program's runs between the keys, so the line stays whole wherever it lands.
            QWidget* target = Target(to);
            out.insert(QStringLiteral("target"), NameOf(target));
            if (!target)
                return {{QStringLiteral("ok"), false}};
            // The caption of the tab holding the target, so the log shows where the line went.
            if (TTabSheet* page = TTabSheet::Of(target))
                out.insert(QStringLiteral("tab"), page->Caption());
            if (!m.value(QStringLiteral("atCaret")).toBool())
                QTest::keyClick(target, Qt::Key_Home);
            TypeText(target, m.value(QStringLiteral("text")).toString());
            QTest::keyClick(target, Qt::Key_Return);
        } else if (op == QLatin1String("clickTab")) {
            QAbstractButton* b = Parts().pages()->TabButton(m.value(QStringLiteral("index")).toInt());
            if (!b)
                return {{QStringLiteral("ok"), false}};
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (op == QLatin1String("dclickVerb")) {
            TListView* list = Parts().verbList();
            QTreeWidgetItem* row = nullptr;
            // A verb row is found by its object in the first column and its name in the third; the
            // first match wins.
            for (int i = 0; i < list->topLevelItemCount() && !row; ++i) {
                QTreeWidgetItem* it = list->topLevelItem(i);
                if (it->text(0) == m.value(QStringLiteral("obj")).toString()
                    && it->text(2) == m.value(QStringLiteral("verb")).toString())
                    row = it;
            }
            if (!row)
                return {{QStringLiteral("ok"), false}};
            // Scrolled into view first so the row's rectangle is on screen; a click selects the
            // row before the double click opens it.
            list->scrollToItem(row);
            const QPoint at = list->visualItemRect(row).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        } else if (op == QLatin1String("dclickProperty")) {
            auto* list = m_w->findChild<QTreeWidget*>(QStringLiteral("lvObjectProperties"));
            QTreeWidgetItem* row = nullptr;
            // Without the property list no row is found and the op fails.
            for (int i = 0; list && i < list->topLevelItemCount() && !row; ++i) {
                if (list->topLevelItem(i)->text(0) == m.value(QStringLiteral("name")).toString())
                    row = list->topLevelItem(i);
            }
            if (!row)
                return {{QStringLiteral("ok"), false}};
            list->scrollToItem(row);
            const QPoint at = list->visualItemRect(row).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        } else if (op == QLatin1String("menu")) {
            // The menu bar's access letter, then the entry's, as typed.
            QTest::keyClick(Target(QString()), Qt::Key(m.value(QStringLiteral("menuKey")).toInt()), Qt::AltModifier);
            // Lets the menu open before the popup is looked for; with no popup the entry key has
            // nowhere to go.
            QCoreApplication::processEvents();
            QWidget* popup = QApplication::activePopupWidget();
            out.insert(QStringLiteral("popup"), NameOf(popup));
            if (!popup)
                return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no menu opened")}};
            QTest::keyClick(popup, Qt::Key(m.value(QStringLiteral("entryKey")).toInt()));
        } else if (op == QLatin1String("paste")) {
            // The clipboard is set first so Ctrl+V inserts exactly the driver's text.
            QGuiApplication::clipboard()->setText(m.value(QStringLiteral("text")).toString());
            QWidget* target = Target(to);
            out.insert(QStringLiteral("target"), NameOf(target));
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        } else if (op == QLatin1String("close")) {
            // The window's own close, which may refuse; "closed" tells the driver whether it went.
            const bool closed = m_w->close();
            out.insert(QStringLiteral("closed"), closed);
            if (closed) {
                // The program's own end: the window goes, its history finishes, the process exits.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        } else if (op == QLatin1String("clock")) {
            // The offset adds up over every clock op; the window's next read of the time sees it.
            Offset() += m.value(QStringLiteral("advanceMs")).toInteger();
        } else if (op == QLatin1String("flushHistory")) {
            VerbHistory* h = m_w->History();
            h->Flush();
            // The history's directory, for the driver to read the versions just flushed.
            out.insert(QStringLiteral("dir"), h->Dir());
        } else {
            out.insert(QStringLiteral("ok"), false);
            out.insert(QStringLiteral("error"), QStringLiteral("unknown op ") + op);
        }
        // Lets the action's effects run before the reply reports where focus ended.
        QCoreApplication::processEvents();
        out.insert(QStringLiteral("focus"), NameOf(QApplication::focusWidget()));
        return out;
    }

    static void TypeText(QWidget* target, const QString& text)
    {
        // QTest types ASCII only; any other character goes as a key with its text, as a keyboard layout sends it.
        for (const QChar ch : text) {
            // E.g. "é" goes as the key for "É" with "é" as its text.
            if (ch.unicode() < 128)
                QTest::keyClick(target, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
        }
    }

    // A snapshot taken without acting, so it can be asked even while a question is open.
    QJsonObject State() const
    {
        QJsonObject s;
        s.insert(QStringLiteral("connected"), m_w->IsConnected());
        TPageControl* pages = Parts().pages();
        s.insert(QStringLiteral("activeIndex"), pages->ActivePageIndex());
        QJsonArray tabs;
        TSynEdit* current = m_w->CurrentEditor();
        for (TTabSheet* page : m_w->Workspace().Tabs()) {
            QString caption = page->Caption();
            // The trailing "*" is split off: the caption comes without it and "starred" apart,
            // while "modified" comes from the workspace, so the two can be compared.
            const bool starred = caption.endsWith(QLatin1Char('*'));
            if (starred)
                caption.chop(1);
            QJsonObject t;
            t.insert(QStringLiteral("caption"), caption);
            t.insert(QStringLiteral("index"), pages->IndexOf(page));
            t.insert(QStringLiteral("kind"), page->Tag);
            t.insert(QStringLiteral("modified"), TWorkspace::IsModified(page));
            t.insert(QStringLiteral("starred"), starred);
            t.insert(QStringLiteral("text"), TWorkspace::TextOf(page));
            t.insert(QStringLiteral("property"), page->property("twPropName").toString());
            t.insert(QStringLiteral("edit"), page->property("twEditKind").toString());
            // Focus, "current" and the caret only for tabs whose editor is built; caretLine counts
            // from 0, where CaretY counts from 1.
            TSynEdit* built = TWorkspace::BuiltEditorOf(page);
            t.insert(QStringLiteral("hasFocus"), built && built->hasFocus());
            t.insert(QStringLiteral("current"), built && built == current);
            if (built)
                t.insert(QStringLiteral("caretLine"), built->CaretY() - 1);
            tabs.append(t);
        }
        s.insert(QStringLiteral("tabs"), tabs);
        QJsonArray rows;
        TListView* list = Parts().verbList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = list->topLevelItem(i);
            // Each verb row's first three columns in list order: object in the first and verb in
            // the third, as dclickVerb matches them.
            rows.append(QJsonArray{it->text(0), it->text(1), it->text(2)});
        }
        s.insert(QStringLiteral("verbRows"), rows);
        const ConversationRouter& r = m_w->Router();
        // The router's and the stream's counts: what the window still waits for or has yet to
        // send.
        s.insert(QStringLiteral("owedReplies"), r.OwedReplies());
        s.insert(QStringLiteral("owedFetches"), r.OwedFetches());
        s.insert(QStringLiteral("owedVerdicts"), r.OwedVerdicts());
        s.insert(QStringLiteral("owedObjectQueries"), r.OwedObjectQueries());
        s.insert(QStringLiteral("capturing"), r.Capturing());
        s.insert(QStringLiteral("holdsQueue"), r.HoldsQueue());
        s.insert(QStringLiteral("awaiting"), r.Awaiting());
        s.insert(QStringLiteral("queued"), int(m_w->Stream().Queued().size()));
        s.insert(QStringLiteral("unwritten"), m_w->Stream().UnwrittenBytes());
        s.insert(QStringLiteral("deferred"), m_w->Stream().HasDeferred());
        s.insert(QStringLiteral("holdsForLogin"), m_w->Stream().UploadWaitsForLogin());
        s.insert(QStringLiteral("dialogOpen"), m_dialogDepth > 0);
        s.insert(QStringLiteral("ticks"), m_ticks);
        s.insert(QStringLiteral("focus"), NameOf(QApplication::focusWidget()));
        s.insert(QStringLiteral("status"), Parts().awaitLabel()->text());
        // The browsed object and its property names, only when the object browser exists.
        if (const auto* browser = m_w->findChild<TObjectBrowser*>(QStringLiteral("objectBrowser"))) {
            s.insert(QStringLiteral("browsed"), browser->Description().number);
            QJsonArray props;
            for (const auto& p : browser->Description().properties)
                props.append(p.name);
            s.insert(QStringLiteral("properties"), props);
        }
        // The end of the terminal, for the action log.
        TerminalPane* term = Parts().terminal();
        // Pending output is written first, so the tail holds it.
        term->WriteNow();
        const TerminalText& text = term->Text();
        QJsonArray tail;
        for (qint64 i = qMax<qint64>(0, text.LineCount() - 12); i < text.LineCount(); ++i)
            tail.append(text.Line(i));
        s.insert(QStringLiteral("terminalLines"), text.LineCount());
        s.insert(QStringLiteral("terminalTail"), tail);
        return s;
    }

    ControlLink* m_link;
    TfrmTarnwickMain* m_w;
    QHash<int, QJsonObject> m_answers; // by the question's number
    // The last question number handed out.
    int m_dialogs = 0;
    int m_ticks = 0;
    // Actions held back while busy or while a question is open, oldest first.
    std::deque<QJsonObject> m_later;
    // The loop of the innermost waiting question, null when none; Receive quits it when an answer
    // comes.
    QEventLoop* m_waiting = nullptr;
    // Questions open right now, nested ones counted.
    int m_dialogDepth = 0;
    // True while Do runs.
    bool m_busy = false;
};

} // namespace

// Returns 3 when no driver answers within 10 s, ends with 4 when the link closes, and otherwise
// returns the loop's code, 0 after a "close" op.
int RunWindowProcess(int argc, char** argv, const QString& controlName)
{
    // As the program starts, with the soak's clock and its link to the driver.
    TApplication app(argc, argv);
    AppIdentity::SetNames();
    AppIdentity::SetDesktopIdentity();
    // Every time the program reads is real time plus the driver's offset.
    Clock::SetSource([] { return QDateTime::currentMSecsSinceEpoch() + WindowHost::Offset().load(); });

    auto* socket = new QLocalSocket;
    socket->connectToServer(controlName);
    if (!socket->waitForConnected(10000)) {
        std::fprintf(stderr, "soak window: no driver at %s\n", qPrintable(controlName));
        return 3;
    }
    ControlLink link(socket);
    // Without its driver the window has no one to answer its questions.
    link.OnClosed([] { QCoreApplication::exit(4); });

    int rc = 0;
    {
        TfrmTarnwickMain mainWindow;
        // The replace dialog becomes the program's global frmReplace and stays hidden; the global
        // is cleared before the dialog is destroyed at the end of the block.
        TfrmReplace replace(&mainWindow);
        frmReplace = &replace;
        replace.hide();
        // Made after the window, whose parts it needs at once.
        WindowHost host(&link, &mainWindow);
        mainWindow.resize(1100, 760);
        mainWindow.show();
        // Made active so key clicks and the focus widget behave as with a user at the window.
        QApplication::setActiveWindow(&mainWindow);
        // The driver learns the window is up, and its process id.
        link.Send(QJsonObject{{QStringLiteral("hello"), qint64(QCoreApplication::applicationPid())}});
        rc = app.exec();
        // Nothing is asked once the window goes; a question now gets the safe answer.
        DialogSeam::SetScript([](const DialogRequest& r) {
            DialogReply reply;
            reply.button = r.kind == DialogRequest::Message ? DialogReply::mrOk : DialogReply::mrCancel;
            return reply;
        });
        frmReplace = nullptr;
    }
    // Messages still queued are sent after the window and host are gone, before the process
    // returns.
    link.Flush();
    return rc;
}

#pragma once
// The soak: a seeded, random programming day against one real MOO server.
// The window runs in a process of its own, reached over a local control
// channel, behind a proxy that can slow or cut its link; a colleague changes
// the same verbs over her own connection; after each phase the oracle
// (SoakOracle) looks at the server, the window's tabs and the local history.
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "SoakOracle.h"

class ControlLink;
class QFile;
class LinkProxy;
class QLocalServer;
class QProcess;
namespace RealServer {
class Session;
}

struct SoakOptions {
    QString address;      // the MOO server, "127.0.0.1:PORT"
    QString serverName;   // for the report: "LambdaMOO", "ToastStunt"
    double minutes = 3;
    quint64 seed = 0;
    QString workDir;      // the window's data folder, the logs
    bool keepGoing = false; // go on after a failed check
    QString self;         // this executable, started again as the window
};

struct SoakTab {
    QString caption;
    int index = 0;
    int kind = 1;
    bool modified = false;
    QString property;
    QString edit;
    bool hasFocus = false;
    bool current = false;
    QStringList lines;
    QString obj, verb; // from the header, when it has one
    bool restored = false; // a property's tab as the session brought it back
};

struct SoakView {
    bool ok = false;
    bool connected = false;
    bool settled = false;
    bool dialogOpen = false;
    QList<SoakTab> tabs;
    QList<QStringList> verbRows; // obj, name, verb
    qint64 browsed = 0;
    QStringList properties;
    QString focus;
    QStringList tail;
    qint64 terminalLines = 0;
    int ticks = 0;
    QString summary; // what is still awaited, for the log
};

class SoakDriver {
public:
    explicit SoakDriver(SoakOptions options);
    ~SoakDriver();

    // The whole run: setup, the day, the checks; 0 when every check held.
    int Run();
    // One fixed sequence that shows one fault (names: Scenarios()); 0 when every check held.
    int RunScenario(const QString& name);
    static QStringList Scenarios();

private:
    // ---- the run ----
    bool Setup();
    bool StartWindow();
    void WindowFinished(int code, bool crashed);
    bool StopWindowAtEnd();
    void Phase(int actions);
    void RandomAction(bool slowLink = false);
    bool CheckNow(const QString& when);
    void Report(bool ok) const;

    // ---- the window ----
    QJsonObject Request(QJsonObject message, int timeoutMs = 60000);
    SoakView State();
    void Key(int key, int mods = 0, const QString& to = QStringLiteral("focus"));
    void Keys(const QString& text, const QString& to = QStringLiteral("focus"));
    bool FocusTab(const SoakTab& tab);
    // Home (unless atCaret), the text and Enter as one burst of keys; returns the tab it went into.
    QString TypeLineKeys(const QString& text, const QString& to, bool atCaret = false);
    // Serves events (and the window's questions) until done or the time is up.
    bool Pump(const std::function<bool()>& done, int timeoutMs);
    void ServeDialogs();
    QJsonObject Answer(const QJsonObject& dialog);
    // Until nothing is awaited; reconnects are waited for.
    bool Settle(int timeoutMs = 60000);
    void AnswerInput(const QString& caption, const QString& value);

    // ---- the actions ----
    void OpenNewTab(bool wait = true);
    void OpenFromVerbList();
    void GetVerbs();
    void TypeLine(bool atCaret = false);
    void Paste();
    void Compile(bool wait = true);
    void ColleagueChanges(const QString& names = {});
    void SwitchTab();
    void CloseTab();
    void Refresh();
    void Dump();
    void NewVerb();
    void SetProperty();
    void LocalEdit();
    void DropConnection();
    void SlowLink();
    void CloseAndRestart();
    void KillAndRestart();

    // ---- fixed steps, for the scenarios ----
    void OpenRef(const QString& ref);
    SoakTab TabOf(const std::function<bool(const SoakTab&)>& which);
    QString TypeInto(const SoakTab& tab, int line, const QString& extra = {});
    void CompileTab(const SoakTab& tab);
    void TypeCommand(const QString& command);
    void OpenPropertyFromObjectsPage();

    // ---- helpers ----
    bool Chance(double p);
    int Between(int lo, int hi); // inclusive
    template <class T>
    const T& PickOf(const QList<T>& list)
    {
        return list.at(Between(0, int(list.size()) - 1));
    }
    qint64 Now() const { return m_clock.elapsed(); }
    void Log(const QString& text);
    void Fail(const QString& text);
    QString NextToken(bool colleague);
    QString UserNameFor(const QString& names);
    QList<SoakTab> CodeTabs(const SoakView& v, bool withProperties = true) const;
    QSet<QString> TokensOf(const QList<SoakTab>& tabs) const;
    QString NamesOf(const QString& verb) const;
    void TrackTabs(const SoakView& v, const QHash<QString, int>& colleagueBefore);
    bool ReadServer(Observation& o);
    QSet<QString> ReadHistory();
    std::optional<QStringList> Eval(RealServer::Session& s, const QString& expr);

    SoakOptions m_opt;
    std::mt19937_64 m_rng;
    QElapsedTimer m_clock;
    QString m_object;              // "#N"
    QString m_propertyName = QStringLiteral("notes");
    QStringList m_verbNames;       // as the server lists them
    int m_newVerbs = 0;

    std::unique_ptr<LinkProxy> m_proxy;
    std::unique_ptr<RealServer::Session> m_carol;
    std::unique_ptr<RealServer::Session> m_audra;
    std::unique_ptr<QLocalServer> m_control;
    ControlLink* m_link = nullptr;
    QProcess* m_window = nullptr;
    bool m_windowAlive = false;
    bool m_expectExit = false;
    bool m_hello = false;
    int m_windows = 0;
    QHash<int, QJsonObject> m_replies;
    int m_nextId = 0;
    std::deque<QJsonObject> m_dialogs;
    bool m_serving = false;
    bool m_localEditOn = false;
    QSet<QString> m_behindAfterKill; // tabs a kill -9 brought back older than the server
    QString m_f5InFlight; // the names of the verb whose F5 has not settled

    // What the action under way expects to be asked.
    QHash<QString, std::deque<QString>> m_inputs;
    QSet<QString> m_closingTokens;   // Ctrl+W: the tab in front
    QSet<QString> m_allTabTokens;    // Dump: every tab
    int m_forcedConflict = -1;          // a scenario's answer to the conflict question
    bool m_colleagueInQuestion = false; // a scenario's colleague, while the question is open
    QString m_lastError;                // the last error box

    SoakOracle m_oracle;
    int m_tokens = 0;
    int m_action = 0;
    QHash<QString, int> m_colleagueEdits; // by the verb's names
    QHash<QString, int> m_inStep;          // by tab caption: colleague edits when last in step
    QStringList m_log;
    std::unique_ptr<QFile> m_logFile;
    QStringList m_failures;
    QMap<QString, int> m_counts;
    int m_checks = 0;
    int m_lost = 0;
    int m_corrupt = 0;
    int m_unmarked = 0;
    int m_crashes = 0;
    int m_errorBoxes = 0;
    int m_wrongStarts = 0;
    QSet<QString> m_reported; // faults and explanations already in the log
};

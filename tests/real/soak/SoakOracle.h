#pragma once
// The soak's oracle: every line typed (by the user in the window, by the
// colleague on her own connection) carries a token of its own
// ("soak-<seed>-<n>", "carol-<seed>-<n>"). After each phase the oracle is
// shown where lines can be (the server's verbs and property, the window's
// tabs, every version in the local Git history) and judges:
// - a user's line is somewhere, or the log says why not (a discard the user
//   chose, a kill within the session's save delay);
// - a colleague's line is on the server or in the history, whatever happened;
// - the server and the tabs hold no line that nobody wrote: every line is
//   the original code, a New Verb line, or exactly a typed line;
// - a tab without a mark holds the server's code, unless the colleague
//   changed the verb since the tab was last seen in step.
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

struct TypedLine {
    QString token;
    QString text;        // the line as typed, exactly
    bool colleague = false;
    QString where;       // the tab or verb it went into
    qint64 at = 0;       // ms since the soak began
    int action = 0;      // the action that typed it
};

// Lines taken out of the window by the user's choice or by a kill.
struct Discard {
    int action = 0;
    QString why;
    QSet<QString> tokens;
    // A colleague's line may be explained only by a discard that names this
    // limit of the server's: "@program" cannot be made conditional, so a
    // change landing between the look at the server's copy and the upload is
    // overwritten. The user's own discards never explain a colleague's line.
    bool colleagueRace = false;
};

// A code or text tab as the window shows it.
struct TabView {
    QString caption;     // without its "*"
    int kind = 1;        // 0 a text (the Dump tab)
    bool modified = false;
    QString property;    // a property's tab: the property's name (also when only its caption says so)
    QString edit;        // a tab of the server's own editing: "local" or "mcp"
    QStringList lines;
};

// One verb as the server holds it: its names as verbs() lists them and its code.
struct ServerVerb {
    QString names;
    QStringList code;
};

struct Observation {
    QString object;                 // the soak's object, "#N"
    QList<ServerVerb> verbs;
    QStringList property;           // the soak's list-of-strings property
    QString propertyName;
    QList<TabView> tabs;
    QSet<QString> historyLines;     // every line of every version kept in Git
};

struct Verdict {
    QStringList lost;       // user lines nowhere and unexplained; colleague lines off server and history
    QStringList corrupt;    // lines no one wrote, typed lines changed
    QStringList unmarked;   // tabs without "*" that differ from the server, unexplained
    QStringList explained;  // lines gone with a reason (for the log)
    QList<TypedLine> lostLines; // the lines behind `lost`, in the same order
    bool Ok() const { return lost.isEmpty() && corrupt.isEmpty() && unmarked.isEmpty(); }
};

class SoakOracle {
public:
    // Every token in a line: "soak-<digits>-<digits>" or "carol-<digits>-<digits>".
    static QStringList TokensIn(const QString& line);
    // Whether a verb named as the server lists it ("de*lta eps") answers to name
    // ("de", "delt", "delta"), letter case ignored.
    static bool VerbMatches(const QString& names, const QString& name);
    // A code tab's header "@program #N:verb ..." read: false when it is none.
    static bool ReadHeader(const QString& line, QString* obj, QString* verb);

    void Typed(const TypedLine& line);
    void Discarded(const Discard& discard);
    // Lines nobody typed that may stand anywhere: the original code, New Verb's lines.
    void KnownLines(const QStringList& lines);
    void KnownPropertyValues(const QStringList& values);

    const QList<TypedLine>& Lines() const { return m_typed; }
    const QList<Discard>& Discards() const { return m_discards; }
    int UserLines() const;
    int ColleagueLines() const;

    // staleExplained(caption, verbNames): the colleague changed the verb since
    // the tab was last seen in step with the server.
    Verdict Check(const Observation& o, const std::function<bool(const QString&, const QString&)>& staleExplained) const;

private:
    QList<TypedLine> m_typed;
    QHash<QString, int> m_byToken;
    QList<Discard> m_discards;
    QSet<QString> m_known;
    QSet<QString> m_knownValues;
};

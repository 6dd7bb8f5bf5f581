#pragma once
// The editor tabs and every question asked of them: the tab of a verb, the
// editor an upload came from, unsaved work, the Detail texts of the verb list,
// the test command names. The first two pages (Main, Verbs) are the window's;
// editor tabs come after them. A tab's Tag is its kind: 0 a text (the Dump
// tab), 1 or more a verb's code.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "ConversationRouter.h"

class IniFile;
class QLineEdit;
class TPageControl;
class TSynEdit;
class TSynMooCodeSyn;
class TTabSheet;

class TWorkspace : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstTab = 3; // after Main, Verbs and Objects

    TWorkspace(TPageControl* pages, QObject* parent = nullptr);

    // What the tabs need from the program: the shared scanner, the settings
    // file (test commands) and the handler of an edit (run inside the
    // program's error guard).
    void SetScanner(TSynMooCodeSyn* syn) { m_syn = syn; }
    void SetSettings(std::function<IniFile*()> settings) { m_settings = std::move(settings); }
    void SetChangeHandler(std::function<void(TSynEdit*)> handler) { m_onChange = std::move(handler); }

    TPageControl* Pages() const { return m_pages; }

    // ---- tabs ----
    // A tab's editor is built when the tab first comes to the front, or when
    // its editor is asked for; until then the tab holds its text alone.
    TTabSheet* AddTab(const QString& caption, const QString& txt, int iscode);
    void Build(TTabSheet* page);
    // What a tab restored from a session knew: its base, test command and caret line.
    void SetPending(TTabSheet* page, const QString& base, const QString& test, int caretLine);
    // Editor tabs from the first one on, in page order.
    QList<TTabSheet*> Tabs() const;
    // The code tabs (Tag 1 or more).
    QList<TTabSheet*> CodeTabs() const;
    // The editor (built now if it was not) and the Test field of a tab.
    static TSynEdit* EditorOf(TTabSheet* page);
    static QLineEdit* TestOf(TTabSheet* page);
    // The editor if it is built; null for a tab not shown yet.
    static TSynEdit* BuiltEditorOf(const TTabSheet* page);
    // A tab's text and state, built or not.
    static QString TextOf(TTabSheet* page);
    static QString BaseOf(TTabSheet* page);
    static QString LineOf(TTabSheet* page, int n);
    static int LineCountOf(TTabSheet* page);
    static bool IsModified(TTabSheet* page);
    static QString TestTextOf(TTabSheet* page);
    static int CaretLineOf(TTabSheet* page);
    // The code lines of a code tab's text (between the header and the "." line).
    static QStringList CodeOf(const QString& tabText);
    // The verb's code as the server held it when the tab was last in step with
    // it (fetched, dumped, or looked at after a compile): what the check before
    // an upload compares the server's copy with. Unset, the code of the base.
    static QStringList ServerCodeOf(TTabSheet* page);
    static void SetServerCode(TTabSheet* page, const QStringList& code);
    static void ClearServerCode(TTabSheet* page);
    static bool HasServerCode(TTabSheet* page);
    // A merge of the server's copy `server` into the tab, whose code was
    // `before`: F5 may then upload over that copy without asking again, unless
    // the tab went back to `before` (the merge undone). Setting or clearing
    // the server code forgets it.
    static void SetMerged(TTabSheet* page, const QStringList& server, const QStringList& before);
    static bool MergedWith(TTabSheet* page, const QStringList& server, const QStringList& tabCode);
    TSynEdit* CurrentEditor() const;
    QLineEdit* CurrentTest() const;
    QString TestName(TTabSheet* page) const;
    // The tab's test command, kept in the settings under the tab's name.
    void SaveTest(TTabSheet* page);
    // The first widget below aparent whose class has the name (the toolkit's
    // names for our stand-ins: "TEdit" is a line edit).
    static QWidget* FindByType(QWidget* aparent, const QString& className);

    // ---- unsaved work ----
    void SetChanged(TSynEdit* editor, bool flag);
    void SetChanged(TTabSheet* page, bool flag);
    bool IsAnyModified() const;

    // ---- verbs ----
    // The first code tab whose header names obj:verb (verb: a name or all the
    // names of a verb; letter case ignored): its very name first, else one of
    // its names, never a prefix of one; null when none.
    TSynEdit* FindVerbEditor(const QString& obj, const QString& verb) const;
    // The Detail text of each verb with an open tab: its doc string or "No Help".
    QHash<QString, QString> Details() const;
    static QString DetailKey(const QString& obj, const QString& verb);
    // A code tab's Detail: its line 1 when that begins with a double quote (the
    // doc string statement), without the quote and the closing `";`; "No Help"
    // without one.
    static QString DocStringOf(const TSynEdit* ed);
    static QString DocStringOfLine(const QString& line);
    // The same among all code tabs, however short.
    TSynEdit* EditorOfVerb(const QString& obj, const QString& verb) const;
    // Line lno of that tab shown as `how` says; false when no tab holds the verb.
    bool ShowVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how);

    // ---- lines ----
    // Line lno (the gutter's numbering) shown: marked, the caret at its start,
    // nothing selected. Line 0 or less is no particular line: the caret goes
    // to the start of the code. Front brings the tab to the front; Open also
    // puts the keyboard in it; Mark changes neither.
    void ShowLine(TSynEdit* ed, int lno, ShowHow how);
    int GetLineNo() const;
    void SetLineNo(int value);

    // ---- uploads ----
    // A number that names the editor for as long as it lives.
    quint64 IdOf(TSynEdit* editor);
    TSynEdit* EditorById(quint64 id) const;

signals:
    // The line shown in the status bar may have changed.
    void LineChanged();

private:
    TPageControl* m_pages;
    TSynMooCodeSyn* m_syn = nullptr;
    std::function<IniFile*()> m_settings;
    std::function<void(TSynEdit*)> m_onChange;
    quint64 m_nextId = 0;
};

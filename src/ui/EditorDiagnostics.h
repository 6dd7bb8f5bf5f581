#pragma once
// The problems of a code tab's verb shown while typing: a wavy underline and
// a gutter mark per problem, the message on hover, and the Problems list
// under the editor. The code is read and checked on a worker thread once
// typing pauses, so a keystroke costs the GUI thread only a timer's restart.
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "MooDiagnostics.h"

class MooBuiltins;
class QTimer;
class MooObjectKnowledge;
class TProblemsPanel;
class TSynEdit;

// What the checks read: immutable snapshots a worker may share.
struct CodeCheckInputs {
    MooDialect dialect = MooDialect::Unknown;
    std::shared_ptr<const MooBuiltins> builtins; // null: the tables compiled in
    std::shared_ptr<const MooObjectKnowledge> objects;
};

// A verb tab's text read as code: its header names the object, the code
// stands between the header and the "." line.
struct VerbTabCode {
    bool isVerb = false;   // line 0 is "@program obj:verb"
    qint64 thisObject = -1; // the header's object, when it is an object number
    QStringList code;
    static constexpr int kFirstLine = 1; // the editor line of the code's first line
    static VerbTabCode Read(const QStringList& lines);
};

class TEditorDiagnostics : public QObject {
    Q_OBJECT
public:
    // Typing pauses this long before the code is checked.
    static constexpr int kQuietMs = 300;

    TEditorDiagnostics(TSynEdit* editor, TProblemsPanel* panel, std::function<CodeCheckInputs()> inputs);
    ~TEditorDiagnostics() override;

    // The decorator of an editor, if it has one.
    static TEditorDiagnostics* Of(const TSynEdit* editor);

    void CheckSoon();
    void CheckNow();
    // The problems last shown (lines of the code: add VerbTabCode::kFirstLine for the editor's).
    const QList<MooProblem>& Problems() const { return m_problems; }
    bool IsVerb() const { return m_isVerb; }
    qint64 ThisObject() const { return m_thisObject; }

signals:
    // A check's problems are shown; the code names these objects (this, #N:,
    // #N.) and these properties of #0 ($name:, $name.).
    void Checked(const QList<qint64>& objects, const QStringList& systemNames);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Result;
    struct Mailbox;
    void show(const Result& result);

    TSynEdit* m_editor;
    TProblemsPanel* m_panel;
    std::function<CodeCheckInputs()> m_inputs;
    QTimer* m_quiet;
    std::shared_ptr<Mailbox> m_mailbox;
    int m_running = 0; // the revision a worker is checking, 0 when none
    bool m_again = false;
    QList<MooProblem> m_problems;
    bool m_isVerb = false;
    qint64 m_thisObject = -1;
};

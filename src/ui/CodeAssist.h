#pragma once
// The MOO language in the code tabs: each verb tab's problems while typing
// (TEditorDiagnostics and its Problems list), completion at the caret, Format
// Like the Server, and what these learn from the server, asked quietly:
// function_info() once per connection, and the description of each object
// the code names (through the object browser's query, kept until that
// object is fetched or dumped again).
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

#include "EditorDiagnostics.h"
#include "LanguageQueries.h"

class ConversationRouter;
class MooObjectKnowledge;
class TCompletionPopup;
class TSynEdit;
class TTabSheet;
class TWorkspace;

class TCodeAssist : public QObject {
    Q_OBJECT
public:
    TCodeAssist(TWorkspace* workspace, ConversationRouter* router, std::function<bool()> connected,
                QObject* parent = nullptr);
    ~TCodeAssist() override;

    // ---- what the server said ----
    void LanguageRead(const ServerLanguage& language);
    void ObjectLearned(qint64 obj, const ObjectBrowse::ObjectDescription& description);
    // The object's verbs were fetched or dumped: it is described again.
    void ObjectChanged(qint64 obj);
    // The session's record of the server's functions: kept, and restored
    // (empty: none; what was known of the objects is forgotten either way).
    QString ServerVersion() const { return m_version; }
    QString Functions() const { return m_functions; }
    void Restore(const QString& version, const QString& functions);
    CodeCheckInputs Inputs() const;

    // ---- commands ----
    // The errors (what the server would refuse) in a verb tab's text.
    int ErrorsIn(const QStringList& tabLines) const;
    // The verb's code rewritten in the server's layout as one edit; what to say in the status bar.
    QString FormatLikeTheServer(TSynEdit* ed);
    // The completion list at ed's caret, shown when something fits (Ctrl+Space, and after ":" or ".").
    void Complete(TSynEdit* ed);
    TCompletionPopup* Popup() const { return m_popup; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(TTabSheet* page, TSynEdit* ed);
    void learn(qint64 obj);
    void learnNamed(const QList<qint64>& objects, const QStringList& systemNames);
    void recheckAll();

    TWorkspace* m_workspace;
    ConversationRouter* m_router;
    std::function<bool()> m_connected;
    QString m_version;
    QString m_functions;
    std::shared_ptr<const MooBuiltins> m_builtins;
    std::shared_ptr<const MooObjectKnowledge> m_objects;
    QSet<qint64> m_asked; // described, or asked for, since the last change
    TCompletionPopup* m_popup = nullptr;
    // A completion that waits for an object's description: the editor and its caret.
    QPointer<TSynEdit> m_waitingEditor;
    int m_waitingPosition = -1;
};

#pragma once
// What the code editor asks the server about its language, quietly: the
// built-in functions with their argument counts and types (function_info(),
// with server_version() for the dialect), once per connection, and the
// objects a verb's code names (the object browser's description, read into
// MooObjectKnowledge). Each is one evaluation whose one-line reply names it by
// a token of the session, so it is known wherever it comes and never reaches
// the terminal. A query asked while a dump is recorded goes once it is in.
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "MooBuiltins.h"
#include "ObjectBrowse.h"

class MooValue;

// The server's answer to FunctionsCommand.
struct ServerLanguage {
    QString version;   // server_version()
    QString functions; // function_info() as the server printed it: kept with the session
    MooBuiltins builtins;
    MooDialect Dialect() const { return DialectOfServerVersion(version); }
};

class LanguageEffects {
public:
    virtual ~LanguageEffects();
    // The query goes to the server now; false when there is no connection.
    virtual bool SendLine(const QString& line) = 0;
    // Runs once the queue is empty and the server quiet.
    virtual void Defer(std::function<void()> action) = 0;
    virtual void LanguageRead(const ServerLanguage& language) = 0;
    // An object described for the code's checks (or why not: description.error).
    virtual void ObjectLearned(qint64 obj, const ObjectBrowse::ObjectDescription& description) = 0;
};

class LanguageQueries {
public:
    class Host {
    public:
        virtual ~Host();
        virtual QString NextToken() = 0;
        virtual void BeginReading() = 0;
        virtual bool DumpRecording() const = 0;
    };

    LanguageQueries(LanguageEffects& effects, Host& host);

    // function_info() of this connection; asked at most once per connection.
    // False when it was asked already or could not be sent.
    bool AskFunctions();
    bool FunctionsAsked() const { return m_functionsAsked; }
    // The description of obj; false when one is owed already or it could not be sent.
    bool Learn(qint64 obj);
    bool Learning(qint64 obj) const { return m_learning.contains(obj); }

    bool Owns(const QString& token) const { return m_owed.contains(token); }
    void ReadReply(const QString& token, const QString& line);
    // A new connection asks again; replies owed on the old one will not come.
    void ConnectionLost();
    int Owed() const { return int(m_owed.size()); }

    static QString FunctionsCommand(const QString& token);
    // The reply's value read; nothing, with *error saying why, when it is not
    // {token, version, function_info()}.
    static std::optional<ServerLanguage> ReadFunctions(const MooValue& reply, QString* error = nullptr);

private:
    struct Query {
        bool functions = false;
        qint64 obj = -1;
    };
    bool Send(const QString& command, const QString& token, const Query& query);

    LanguageEffects& m_fx;
    Host& m_host;
    QHash<QString, Query> m_owed;
    QSet<qint64> m_learning;
    bool m_functionsAsked = false;
};

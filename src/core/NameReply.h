#pragma once
// The reply to a name query ";#5.name": a line "=> "generic thing"". The two
// lines that answer a marker command ("***finished***" and "=> 0") may still
// be arriving when the query is made and are let pass.
#include <QString>
#include <QStringList>
#include <deque>

struct NameReply {
    enum class Kind {
        Pass,     // a marker line: not the reply, keep waiting
        Name,     // the reply: name holds the value (empty removes the entry)
        NotFound, // the reply, but not an evaluation result: "Name not found."
    };
    Kind kind = Kind::NotFound;
    QString name; // the text between the first and second double quote
};

NameReply ReadNameReply(const QString& line);

// Which object each name reply answers. Queries leave the send queue in the
// order they were queued and the server answers them in that order, so a
// reply belongs to the oldest query not yet answered (not to the object asked
// about last). The window calls Asked() when it queues a query and
// Answered() for every line that ReadNameReply takes as a reply, keeps its
// name examiner installed while Pending() is not zero, and calls Clear() when
// the queries' replies can no longer reach it (another examiner installed,
// the connection lost).
class NameQueries {
public:
    void Asked(const QString& obj) { m_objects.push_back(obj); }
    // The object the reply at hand answers, taken off the list; empty when
    // no query is waiting.
    QString Answered();
    int Pending() const { return int(m_objects.size()); }
    void Clear() { m_objects.clear(); }

private:
    std::deque<QString> m_objects;
};

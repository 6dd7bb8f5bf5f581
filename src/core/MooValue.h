#pragma once
// MOO values as the server prints them (toliteral(), and the "=> " line that
// answers an evaluation), read into a tree and written back. Strings hold one
// character per byte: the QChar of the byte's code.
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

class MooValue {
public:
    enum class Kind { Int, Float, Str, Obj, Err, List, Map, Bool };
    using Items = std::vector<MooValue>;
    using Entries = std::vector<std::pair<MooValue, MooValue>>; // in the order printed

    MooValue() = default; // the integer 0
    static MooValue Int(qint64 n);
    static MooValue Float(double d);
    static MooValue Str(QString s);
    static MooValue Obj(qint64 n);
    static MooValue Err(QString name); // "E_PERM"
    static MooValue List(Items items);
    static MooValue Map(Entries entries);
    static MooValue Bool(bool b);

    Kind kind() const { return m_kind; }
    bool IsInt() const { return m_kind == Kind::Int; }
    bool IsFloat() const { return m_kind == Kind::Float; }
    bool IsStr() const { return m_kind == Kind::Str; }
    bool IsObj() const { return m_kind == Kind::Obj; }
    bool IsErr() const { return m_kind == Kind::Err; }
    bool IsList() const { return m_kind == Kind::List; }
    bool IsMap() const { return m_kind == Kind::Map; }
    bool IsBool() const { return m_kind == Kind::Bool; }

    // Of another kind each gives 0, false or empty.
    qint64 AsInt() const { return IsInt() ? std::get<qint64>(m_data) : 0; }
    double AsFloat() const { return IsFloat() ? std::get<double>(m_data) : 0.0; }
    qint64 AsObj() const { return IsObj() ? std::get<qint64>(m_data) : 0; }
    bool AsBool() const { return IsBool() && std::get<qint64>(m_data) != 0; }
    const QString& AsStr() const;
    const QString& AsErr() const;
    const Items& AsList() const;
    const Entries& AsMap() const;

    // Same kind and contents; floats compare bit for bit (0.0 is not -0.0).
    friend bool operator==(const MooValue& a, const MooValue& b);

private:
    // Int, Obj and Bool hold a qint64, Str and Err a QString.
    using Data = std::variant<qint64, double, QString, Items, Entries>;
    MooValue(Kind kind, Data data) : m_kind(kind), m_data(std::move(data)) {}

    Kind m_kind = Kind::Int;
    Data m_data = qint64(0);
};

// Lists and maps nested deeper than this are not read.
inline constexpr int kMooMaxDepth = 1000;

// One literal at the start of text, blanks before it allowed. *end is where
// reading stopped: just after the value (the caller judges what follows), or
// where the text stopped making sense when nothing is returned.
std::optional<MooValue> ReadMooValue(QStringView text, qsizetype* end = nullptr);

// The value of an evaluation reply "=> <value>", or nothing for any other
// line. LambdaCore follows an object or error with two blanks and its name:
// "=> #97  (Widget)", "=> #-1  <$nothing>", "=> E_PERM  (Permission denied)".
std::optional<MooValue> ReadEvalReply(QStringView line);

// What the server prints for the value. A float gets the 15 digits the
// server prints when they read back to the same double, else as many more as
// it takes (infinity and NaN, which no MOO reads, as the server's printf has
// them: "inf.0"). Strings keep every character as it is: a string holding a
// control character must not go into a command (see MooStringLiteral).
QString ToMooLiteral(const MooValue& v);

// Text as one MOO string literal, for a command: quoted, '"' and '\' escaped,
// and the characters the server would not keep on a command line left out
// (below 32 but tab, and DEL): CR or LF would end the command, DEL or
// backspace would delete an escaping backslash.
QString MooStringLiteral(QStringView text);

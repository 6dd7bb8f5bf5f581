#pragma once
// The built-in functions a server offers, as its function_info() describes
// them: each name, how many arguments it takes and of which types. Plain data:
// the caller fills a table from the server (FromFunctionInfo) or takes the one
// compiled in from the server's source (Default).
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

#include "MooTokens.h"

class MooValue;

// The servers' type codes, as typeof() gives them and function_info() lists
// the declared argument types; Any and Numeric (integer or float) only there.
namespace MooType {
enum : int {
    Numeric = -2,
    Any = -1,
    Int = 0,
    Obj = 1,
    Str = 2,
    Err = 3,
    List = 4,
    Float = 9,
    Map = 10, // ToastStunt
    Anon = 12,
    Waif = 13,
    Bool = 14,
};
}

// "INT", "LIST", "any"...: the name a MOO programmer knows the code by.
QString MooTypeName(int code);

struct MooBuiltin {
    QString name;
    int minArgs = 0;
    int maxArgs = -1; // -1: any number from minArgs on
    QList<int> argTypes; // of the declared arguments (the first minArgs when maxArgs is -1)

    // How many arguments fit; the server raises E_ARGS for any other count.
    bool TakesCount(int count) const { return count >= minArgs && (maxArgs < 0 || count <= maxArgs); }
    // The declared type of argument i (0-based), MooType::Any where none is declared.
    int TypeOf(int i) const { return i < argTypes.size() ? argTypes.at(i) : int(MooType::Any); }
    // "index(STR, STR [, any])", "tostr(...)".
    QString Signature() const;
};

class MooBuiltins {
public:
    MooBuiltins() = default; // no function at all
    explicit MooBuiltins(QList<MooBuiltin> functions);

    // The table of the server's own source (LambdaMOO 1.8.3, ToastStunt 2.7.3 as
    // the tests' builds compile them), for a tab that has not asked its server.
    // MooDialect::Unknown gives ToastStunt's, which holds nearly all of LambdaMOO's.
    static const MooBuiltins& Default(MooDialect dialect);

    // The value function_info() returns: {{name, min, max, {types...}}, ...}.
    // Nothing when the value is not such a list, with *error saying why.
    static std::optional<MooBuiltins> FromFunctionInfo(const MooValue& value, QString* error = nullptr);

    // The function the server calls for name: found without regard to case, as
    // the server finds built-ins. Nothing when the server has no such function.
    const MooBuiltin* Find(QStringView name) const;
    const MooBuiltin* Find(const QString& name) const;
    const QList<MooBuiltin>& All() const { return functions; }
    bool IsEmpty() const { return functions.isEmpty(); }

private:
    QList<MooBuiltin> functions;
    QHash<QString, int> byName; // lower-case name -> index
};

#pragma once
// Where a verb call in MOO code leads, and what calls a verb or uses a
// property, answered from the mirror without asking the server.
//
// The definition follows the ancestry as the server looks a called verb up:
// the object itself, then its parents depth first in their order (ToastStunt
// may give more than one; LambdaMOO has one), taking the first verb whose
// names match the word as the server matches them and that may be executed
// (the "x" permission). "$name" is #0's property name, read from the
// mirror's copy of #0.
#include "MirrorImage.h"
#include "MirrorSearch.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <optional>

struct MirrorCall {
    enum class Receiver { Object, This, SystemName };
    Receiver receiver = Receiver::Object;
    qint64 object = -1;  // Object: #12
    QString systemName;  // SystemName: "string_utils" of $string_utils
    QString verb;        // the word called
};

struct MirrorDefinition {
    qint64 receiver = -1; // the object called, once known
    qint64 object = -1;   // the definer; -1: none found
    int index = 0;        // its place on the definer
    QString names;
    QString verb;         // the name its tab goes by (MirrorVerbFile)
    // False when the mirror cannot be sure: on the way a verb's names or
    // permissions were not readable, or an ancestor is not in the mirror.
    bool certain = true;
    QString why; // when nothing was found: the reason in words

    bool found() const { return object >= 0; }
};

namespace MirrorReferences {

// The call that the column of a line of code is on: the receiver, the colon
// or the verb's name of "#12:verb(", "this:verb(" or "$name:verb(".
std::optional<MirrorCall> CallAt(QStringView line, qsizetype column);

// The verb that answers `verb` called on object.
MirrorDefinition DefinitionOf(const MirrorImage& image, qint64 object, const QString& verb);

// The call's definition; thisObject is the object of the verb being edited
// ("this" stands for it).
MirrorDefinition Define(const MirrorImage& image, const MirrorCall& call, qint64 thisObject);

// Every call in the mirror's code of a verb by one of names (a verb's names
// string, "g*et t*ake", or one word): ":word(" and ":("word")(" outside
// string literals, the word matching as the server matches it. Each range
// covers the word.
bool CallSites(const MirrorCorpus& corpus, const QString& names, const MirrorSearch::Sink& sink,
               const std::atomic<bool>* stop = nullptr);

// Every use of a property by its name (letter case ignored, as the server
// does): ".name" and ".("name")" outside string literals, and "$name" too
// when systemProperty (a property of #0).
bool PropertyUses(const MirrorCorpus& corpus, const QString& property, bool systemProperty,
                  const MirrorSearch::Sink& sink, const std::atomic<bool>* stop = nullptr);

} // namespace MirrorReferences

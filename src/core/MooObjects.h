#pragma once
// What is known of a world's objects: each object's parent, its own verbs and
// properties. Plain data, filled by the caller (from the object browser's
// descriptions, or by hand); the checks and completions of MOO code read it.
// Whatever is not known is never taken for missing.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

#include "MooTokens.h"

namespace ObjectBrowse {
struct ObjectDescription;
}

struct MooKnownVerb {
    QString names; // as the server lists them: "g*et t*ake"
    QString perms; // "rxd": a verb without "x" cannot be called
    QString args; // "this none this"
};

struct MooKnownObject {
    qint64 number = -1;
    QString name;
    qint64 parent = -1; // #-1: none
    bool parentKnown = false;
    QList<MooKnownVerb> verbs; // its own, in the server's order
    bool verbsKnown = false; // false: the list could not be read
    QStringList properties; // those defined on it
    bool propertiesKnown = false;
    QHash<QString, qint64> objectValues; // lower-case property name -> its value, where that is an object
};

class MooObjectKnowledge {
public:
    // Replaces what was known of the object.
    void Add(const MooKnownObject& object);
    // An object browser's description: the object and each of its ancestors.
    void Add(const ObjectBrowse::ObjectDescription& description);

    const MooKnownObject* Find(qint64 number) const;
    bool IsEmpty() const { return objects.isEmpty(); }

    enum class Answer {
        Yes,
        No, // everything along the ancestry is known, and nothing matches
        NotExecutable, // only verbs without "x" match: a call fails as if there were none
        Unknown,
    };
    // Whether obj:name(...) finds a verb to call (the server matches names as
    // verbcasecmp does: "g*et" answers to "g", "ge" and "get").
    Answer CallableVerb(qint64 obj, QStringView name) const;
    // Whether obj.name is a property: a built-in one, or one defined along its ancestry.
    Answer HasProperty(qint64 obj, QStringView name, MooDialect dialect) const;
    // The object "$name" holds (the property of #0), when known.
    std::optional<qint64> SystemObject(QStringView name) const;

    struct VerbFound {
        qint64 definer = -1;
        MooKnownVerb verb;
    };
    struct PropertyFound {
        qint64 definer = -1; // -1 for a built-in property
        QString name;
    };
    // Along the ancestry, the object's own first; built-in properties last.
    QList<VerbFound> VerbsOf(qint64 obj) const;
    QList<PropertyFound> PropertiesOf(qint64 obj, MooDialect dialect) const;

    // The server's match of a verb name against a word (utils.c verbcasecmp).
    static bool VerbNameMatches(QStringView names, QStringView word);
    // The properties every object has (name, owner, location...).
    static const QStringList& BuiltinProperties(MooDialect dialect);

private:
    QList<const MooKnownObject*> ancestry(qint64 obj, bool* complete) const;

    QHash<qint64, MooKnownObject> objects;
};

/*
 * Keeps a table of objects by number and answers verb and property questions by walking an
 * object's parent chain through that table. An object browser's description becomes one entry per
 * object along its chain, and a later entry replaces an earlier one with the same number. The walk
 * stops at an object not in the table, at one whose parent is not known, or after kMaxAncestry
 * steps. Only a chain that ends at parent -1, with every list along it read, can give No.
 */
#include "MooObjects.h"

#include "ObjectBrowse.h"

namespace {

char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII letters are folded to lower case; any other character compares unchanged.
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// A chain of parents longer than this is a cycle or not worth following.
constexpr int kMaxAncestry = 1000;

} // namespace

bool MooObjectKnowledge::VerbNameMatches(QStringView verb, QStringView word)
{
    // Each blank-separated alias in turn; a "*" inside one ends its required
    // part, a "*" at its end matches anything that follows.
    qsizetype v = 0;
    const qsizetype vn = verb.size();
    while (v < vn) {
        qsizetype w = 0;
        // Inner: a "*" was passed with more of the alias after it, so the word may stop anywhere
        // from there on. End: the alias ends in "*", so the word may go on past it. The state
        // carries over to later characters of the same alias.
        enum { None, Inner, End } star = None;
        for (;;) {
            while (v < vn && verb.at(v) == u'*') {
                ++v;
                star = (v == vn || verb.at(v) == u' ') ? End : Inner;
            }
            if (v == vn || verb.at(v) == u' ' || w == word.size() || folded(word.at(w)) != folded(verb.at(v)))
                break;
            ++w;
            ++v;
        }
        // Worked with "g*et": "g" and "ge" use up the word after the star, so they match; "get"
        // reaches the alias's end; "gets" stops with a letter left over and an Inner star, so it
        // fails. With "foo*", "foobar" stops at the alias's end with an End star, so it matches.
        if (w == word.size() ? (star != None || v == vn || verb.at(v) == u' ') : star == End)
            return true;
        // A failed alias: skip the rest of it and the blanks after it, then try the next one.
        while (v < vn && verb.at(v) != u' ')
            ++v;
        while (v < vn && verb.at(v) == u' ')
            ++v;
    }
    return false;
}

const QStringList& MooObjectKnowledge::BuiltinProperties(MooDialect dialect)
{
    static const QStringList lambda = {QStringLiteral("name"), QStringLiteral("owner"), QStringLiteral("programmer"),
                                       QStringLiteral("wizard"), QStringLiteral("r"), QStringLiteral("w"),
                                       QStringLiteral("f"), QStringLiteral("location"), QStringLiteral("contents")};
    static const QStringList toast = lambda + QStringList{QStringLiteral("a"), QStringLiteral("last_move")};
    // Any dialect but ToastStunt, MooDialect::Unknown included, gets the LambdaMOO list.
    return dialect == MooDialect::ToastStunt ? toast : lambda;
}

void MooObjectKnowledge::Add(const MooKnownObject& object)
{
    // insert() replaces any entry already held under the same number.
    objects.insert(object.number, object);
}

void MooObjectKnowledge::Add(const ObjectBrowse::ObjectDescription& d)
{
    if (!d.ok())
        return;
    // The object first, then each ancestor; each one's parent is the next.
    QList<qint64> chain{d.number};
    for (const ObjectBrowse::ObjectRef& a : d.ancestry)
        chain << a.number;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        MooKnownObject o;
        o.number = chain.at(i);
        o.name = i == 0 ? d.name : d.ancestry.at(std::size_t(i - 1)).name;
        // The topmost ancestor gets parent -1 with parentKnown set, so ancestry() counts this
        // chain as complete.
        o.parent = i + 1 < chain.size() ? chain.at(i + 1) : -1;
        o.parentKnown = true;
        o.verbsKnown = true;
        o.propertiesKnown = true;
        for (const ObjectBrowse::Unlisted& u : d.unlistedVerbs)
            if (u.object == o.number)
                o.verbsKnown = false;
        for (const ObjectBrowse::Unlisted& u : d.unlistedProperties)
            if (u.object == o.number)
                o.propertiesKnown = false;
        for (const ObjectBrowse::VerbRow& v : d.verbs)
            if (v.definedOn == o.number)
                o.verbs << MooKnownVerb{v.names, v.perms, v.args};
        for (const ObjectBrowse::PropertyRow& p : d.properties) {
            // Only properties defined on this object are listed, so the described object records
            // values only for its own properties, not for inherited ones.
            if (p.definedOn != o.number)
                continue;
            o.properties << p.name;
            // Values are read on the described object itself.
            if (i == 0 && p.value.IsObj() && p.valueError.isEmpty())
                o.objectValues.insert(p.name.toLower(), p.value.AsObj());
        }
        // An ancestor described before on its own keeps its values.
        if (i > 0) {
            // This must run before Add(o) below, which would otherwise drop the earlier values.
            if (const MooKnownObject* known = Find(o.number))
                o.objectValues = known->objectValues;
        }
        Add(o);
    }
}

const MooKnownObject* MooObjectKnowledge::Find(qint64 number) const
{
    const auto it = objects.constFind(number);
    return it == objects.cend() ? nullptr : &*it;
}

QList<const MooKnownObject*> MooObjectKnowledge::ancestry(qint64 obj, bool* complete) const
{
    QList<const MooKnownObject*> chain;
    *complete = false;
    // Hitting the step limit returns with complete left false, as a cycle would.
    for (int steps = 0; steps < kMaxAncestry; ++steps) {
        const MooKnownObject* o = Find(obj);
        if (!o)
            return chain;
        chain << o;
        if (!o->parentKnown)
            return chain;
        if (o->parent < 0) {
            *complete = true;
            return chain;
        }
        obj = o->parent;
    }
    return chain;
}

MooObjectKnowledge::Answer MooObjectKnowledge::CallableVerb(qint64 obj, QStringView name) const
{
    bool complete = false;
    bool listed = true;
    bool matchedOnlyUncallable = false;
    for (const MooKnownObject* o : ancestry(obj, &complete)) {
        // One ancestor whose verb list could not be read makes any answer but Yes Unknown.
        listed = listed && o->verbsKnown;
        for (const MooKnownVerb& v : o->verbs) {
            if (!VerbNameMatches(v.names, name))
                continue;
            // Empty perms count as callable.
            if (v.perms.isEmpty() || v.perms.contains(u'x'))
                return Answer::Yes;
            matchedOnlyUncallable = true;
        }
    }
    // A match without "x" does not settle the answer: a verb further up the chain, or on an unread
    // object, could still be callable.
    if (!complete || !listed)
        return Answer::Unknown;
    return matchedOnlyUncallable ? Answer::NotExecutable : Answer::No;
}

MooObjectKnowledge::Answer MooObjectKnowledge::HasProperty(qint64 obj, QStringView name, MooDialect dialect) const
{
    // Built-in names are matched first and case-insensitively, so they are Yes even for an object
    // that is not known.
    for (const QString& b : BuiltinProperties(dialect))
        if (name.compare(b, Qt::CaseInsensitive) == 0)
            return Answer::Yes;
    bool complete = false;
    bool listed = true;
    for (const MooKnownObject* o : ancestry(obj, &complete)) {
        listed = listed && o->propertiesKnown;
        for (const QString& p : o->properties)
            if (name.compare(p, Qt::CaseInsensitive) == 0)
                return Answer::Yes;
    }
    return complete && listed ? Answer::No : Answer::Unknown;
}

std::optional<qint64> MooObjectKnowledge::SystemObject(QStringView name) const
{
    const MooKnownObject* system = Find(0);
    if (!system)
        return std::nullopt;
    // Keys are stored in lower case by Add(), so the name is lowered to match.
    const auto it = system->objectValues.constFind(name.toString().toLower());
    if (it == system->objectValues.cend())
        return std::nullopt;
    return *it;
}

QList<MooObjectKnowledge::VerbFound> MooObjectKnowledge::VerbsOf(qint64 obj) const
{
    QList<VerbFound> out;
    bool complete = false;
    // Completeness is ignored: whatever part of the chain is known is listed.
    for (const MooKnownObject* o : ancestry(obj, &complete))
        for (const MooKnownVerb& v : o->verbs)
            out << VerbFound{o->number, v};
    return out;
}

QList<MooObjectKnowledge::PropertyFound> MooObjectKnowledge::PropertiesOf(qint64 obj, MooDialect dialect) const
{
    QList<PropertyFound> out;
    bool complete = false;
    for (const MooKnownObject* o : ancestry(obj, &complete))
        for (const QString& p : o->properties)
            out << PropertyFound{o->number, p};
    // Built-ins are appended even when obj is not known.
    for (const QString& b : BuiltinProperties(dialect))
        out << PropertyFound{-1, b};
    return out;
}

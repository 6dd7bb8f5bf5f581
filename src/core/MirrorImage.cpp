/*
 * Turns mirrored objects into per-object JSON and back, names the file that holds each verb's
 * code, and finds which digest a server uses and the fingerprint of a verb's code. ObjectJson
 * writes the name, the parents, the properties (or the error that replaced them), the
 * object-valued properties and each verb. ReadObjectJson reads that back, numbering the verbs by
 * their order. MirrorVerbFile picks a verb's file name from the object's whole verb listing.
 * MirrorHashOf matches the server's digest of "abc" against local ones, and MirrorFingerprint
 * hashes a code literal with that digest so it compares with the server's answer.
 */
#include "MirrorImage.h"

#include "MooValue.h"
#include "VerbNames.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Writes an object reference as the server does, e.g. 12 becomes "#12".
QString ObjText(qint64 n) { return QLatin1Char('#') + QString::number(n); }

// Needs a '#' and at least one more character: "#-1" gives -1, while "#", "12" and "#x" give
// nothing.
std::optional<qint64> ObjFrom(const QJsonValue& v)
{
    const QString s = v.toString();
    if (s.size() < 2 || s[0] != u'#')
        return std::nullopt;
    bool ok = false;
    const qint64 n = s.mid(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A verb's names become nullopt, meaning unknown rather than empty, only when all three hold: the
// names are empty, the object's verbs were not listed, and the verb is unreadable.
VerbNames::Listing ListingOf(const MirrorObject& o)
{
    VerbNames::Listing listing;
    listing.reserve(o.verbs.size());
    for (const MirrorVerb& v : o.verbs)
        listing << (v.names.isEmpty() && !o.verbsListed && !v.readable ? std::nullopt
                                                                       : std::optional<QString>(v.names));
    return listing;
}

} // namespace

QString MirrorObject::FileNameOf(int index) const
{
    return MirrorVerbFile(ListingOf(*this), index);
}

std::optional<qint64> MirrorObject::ObjectValue(const QString& property) const
{
    for (const auto& [name, value] : objectValues)
        if (name == property)
            return value;
    return std::nullopt;
}

qsizetype MirrorImage::VerbCount() const
{
    qsizetype n = 0;
    for (const MirrorObject& o : objects)
        n += o.verbs.size();
    return n;
}

// Verb places are 1-based; an unknown object or a place outside 1..count gives null.
const MirrorVerb* MirrorImage::Verb(qint64 object, int index) const
{
    const auto it = objects.constFind(object);
    if (it == objects.constEnd() || index < 1 || index > it->verbs.size())
        return nullptr;
    return &it->verbs[index - 1];
}

// A verb with no names gets "(place)". Otherwise the first name that ExactFind resolves to this
// place is kept, and a name whose program reading also first-matches this place wins outright.
// Example: verbs 1 and 2 both named "look"; for place 2 no name resolves to it, so the result is
// "look (2)".
QString MirrorVerbFile(const QList<std::optional<QString>>& listing, int index)
{
    if (index < 1 || index > listing.size())
        return {};
    const QString place = QString::number(index);
    const std::optional<QString>& names = listing[index - 1];
    const QStringList split = names ? VerbNames::Split(*names) : QStringList();
    if (split.isEmpty())
        return QLatin1Char('(') + place + QLatin1Char(')');
    // As the fetch names its tab (VerbFetch), so both write one file.
    QString found;
    for (const QString& n : split) {
        if (VerbNames::ExactFind(listing, n) != index)
            continue;
        if (found.isEmpty())
            found = n;
        if (VerbNames::FirstMatch(listing, VerbNames::ProgramReading(VerbNames::ProgramWord(n))) == index)
            return n;
    }
    // Only its place reaches it; an earlier verb of the same names keeps the plain name.
    return (found.isEmpty() ? split.first() : found) + QStringLiteral(" (") + place + QLatin1Char(')');
}

namespace MirrorFiles {

QString ObjectPath(qint64 number)
{
    return QStringLiteral("objects/") + QString::number(number) + QStringLiteral("/object.json");
}

QByteArray ObjectJson(const MirrorObject& object)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), object.name);
    QJsonArray parents;
    for (const qint64 p : object.parents)
        parents.append(ObjText(p));
    o.insert(QStringLiteral("parents"), parents);
    // Properties go out either as an array or as the error string; ReadObjectJson tells the two
    // apart by whether the value is a string.
    if (object.propertiesError.isEmpty())
        o.insert(QStringLiteral("properties"), QJsonArray::fromStringList(object.properties));
    else
        o.insert(QStringLiteral("properties"), object.propertiesError);
    if (!object.objectValues.isEmpty()) {
        QJsonObject values;
        for (const auto& [name, value] : object.objectValues)
            values.insert(name, ObjText(value));
        o.insert(QStringLiteral("values"), values);
    }
    // Written only when false, because the reader defaults a missing key to true.
    if (!object.verbsListed)
        o.insert(QStringLiteral("verbsListed"), false);
    QJsonArray verbs;
    for (const MirrorVerb& v : object.verbs) {
        QJsonObject j;
        j.insert(QStringLiteral("names"), v.names);
        // An unreadable verb keeps only its names and its error; an empty error is written as
        // E_PERM.
        if (v.readable) {
            j.insert(QStringLiteral("owner"), ObjText(v.owner));
            j.insert(QStringLiteral("perms"), v.perms);
            j.insert(QStringLiteral("args"), v.args);
            // The file name depends on the whole listing, so a verb's file can change when other
            // verbs of the object change.
            j.insert(QStringLiteral("file"), object.FileNameOf(v.index));
        } else {
            j.insert(QStringLiteral("unreadable"), v.error.isEmpty() ? QStringLiteral("E_PERM") : v.error);
        }
        verbs.append(j);
    }
    o.insert(QStringLiteral("verbs"), verbs);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<MirrorObject> ReadObjectJson(qint64 number, const QByteArray& json, QStringList* files)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    MirrorObject out;
    out.number = number;
    out.name = o.value(QStringLiteral("name")).toString();
    for (const QJsonValue& p : o.value(QStringLiteral("parents")).toArray())
        if (const std::optional<qint64> n = ObjFrom(p))
            out.parents << *n;
    const QJsonValue props = o.value(QStringLiteral("properties"));
    // A string here is the error; toArray of a string is empty, so no properties are read with it.
    if (props.isString())
        out.propertiesError = props.toString();
    for (const QJsonValue& p : props.toArray())
        out.properties << p.toString();
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (const std::optional<qint64> n = ObjFrom(it.value()))
            out.objectValues.append({it.key(), *n});
    out.verbsListed = o.value(QStringLiteral("verbsListed")).toBool(true);
    int index = 0;
    for (const QJsonValue& jv : o.value(QStringLiteral("verbs")).toArray()) {
        const QJsonObject j = jv.toObject();
        MirrorVerb v;
        // Places come from order in the array, 1-based, matching Verb and FileNameOf.
        v.index = ++index;
        v.names = j.value(QStringLiteral("names")).toString();
        v.readable = !j.contains(QStringLiteral("unreadable"));
        if (v.readable) {
            v.owner = ObjFrom(j.value(QStringLiteral("owner"))).value_or(-1);
            v.perms = j.value(QStringLiteral("perms")).toString();
            v.args = j.value(QStringLiteral("args")).toString();
            // One entry is added per readable verb, in order; a missing "file" key adds an empty
            // string.
            if (files)
                *files << j.value(QStringLiteral("file")).toString();
        } else {
            v.error = j.value(QStringLiteral("unreadable")).toString();
        }
        out.verbs << v;
    }
    return out;
}

} // namespace MirrorFiles

namespace {

// Sha256 and None both map to Sha256. MirrorFingerprint returns before any call with None, and
// MirrorHashOf never passes it.
QCryptographicHash::Algorithm AlgorithmOf(MirrorHash hash)
{
    switch (hash) {
    case MirrorHash::Md5:
        return QCryptographicHash::Md5;
    case MirrorHash::Sha1:
        return QCryptographicHash::Sha1;
    case MirrorHash::Sha512:
        return QCryptographicHash::Sha512;
    case MirrorHash::Sha256:
    case MirrorHash::None:
        break;
    }
    return QCryptographicHash::Sha256;
}

} // namespace

// Compares hex digests case-insensitively, trying Md5, Sha1, Sha256 and Sha512 in that order. Any
// other answer, an empty one included, gives None.
MirrorHash MirrorHashOf(const QString& answerForAbc)
{
    for (const MirrorHash h : {MirrorHash::Md5, MirrorHash::Sha1, MirrorHash::Sha256, MirrorHash::Sha512}) {
        const QByteArray hex = QCryptographicHash::hash("abc", AlgorithmOf(h)).toHex();
        if (answerForAbc.compare(QLatin1String(hex), Qt::CaseInsensitive) == 0)
            return h;
    }
    return MirrorHash::None;
}

// Gives an empty string for None. Otherwise the lines become a list literal, which is hashed, and
// the digest comes back as upper-case hex.
QString MirrorFingerprint(MirrorHash hash, const QStringList& code)
{
    if (hash == MirrorHash::None)
        return {};
    MooValue::Items lines;
    lines.reserve(size_t(code.size()));
    for (const QString& line : code)
        lines.push_back(MooValue::Str(line));
    // The server's strings are bytes: one character is one byte.
    const QByteArray literal = ToMooLiteral(MooValue::List(std::move(lines))).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(literal, AlgorithmOf(hash)).toHex().toUpper());
}

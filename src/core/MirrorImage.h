#pragma once
// What the mirror of a MOO holds: every object the player could see, with
// its name, parents and own property names, and every verb on it with its
// names, info, arguments and, where the player may read it, its code. A
// crawl (MirrorCrawl) fills it from the server; the verb history keeps it in
// Git (VerbHistory::RecordMirror, ReadMirror) and the search reads it.
//
// In the repository each object is a folder "objects/<n>/": "object.json"
// holds the object and the list of its verbs, and each readable verb's code is
// the file the verb history already keeps for it ("failer.moo").
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct MirrorVerb {
    int index = 0;         // its place among the object's verbs, from 1
    QString names;         // "g*et t*ake"; empty when the server would not say
    bool readable = false; // owner, perms, args and code were read
    qint64 owner = -1;
    QString perms;         // "rxd"
    QString args;          // "this none this"
    QStringList code;      // as the server decompiles it (readable only)
    QString error;         // why it could not be read: "E_PERM"
};

struct MirrorObject {
    qint64 number = -1;
    QString name;
    QList<qint64> parents;     // parent() first; ToastStunt may give more
    QStringList properties;    // defined on the object itself
    QString propertiesError;   // "E_PERM": the names could not be read
    bool verbsListed = true;   // every verb's names are known (verbs() was readable)
    // #0 only: the properties whose value is an object, which "$name" reads.
    QList<std::pair<QString, qint64>> objectValues;
    QList<MirrorVerb> verbs;   // in the object's order

    // The name a verb's file and tab go by (MirrorVerbFile); empty for none.
    QString FileNameOf(int index) const;
    std::optional<qint64> ObjectValue(const QString& property) const;
};

struct MirrorImage {
    // The object numbers the crawl went through: an object of that range
    // missing from objects is no longer valid.
    qint64 first = 0;
    qint64 last = -1;
    QMap<qint64, MirrorObject> objects;

    qsizetype VerbCount() const;
    const MirrorVerb* Verb(qint64 object, int index) const;
};

// The verb name the history's file of verb `index` of an object goes by: the
// name its fetched tab's header gives it (the first of its names that both
// the fetch and "@program" reach it by, or failing that one the fetch
// reaches it by), so the mirror writes the very file a fetch of the verb
// writes. A verb that only its place reaches gets " (<place>)" after the name
// (no name holds a blank, so it meets no other verb's file); a verb whose
// names are not known goes by "(<place>)".
QString MirrorVerbFile(const QList<std::optional<QString>>& listing, int index);

namespace MirrorFiles {

// "objects/97/object.json".
QString ObjectPath(qint64 number);
// What that file holds: readable JSON, the same bytes for the same object.
QByteArray ObjectJson(const MirrorObject& object);
// The file read back; the verbs come without their code (and readable ones
// with the file name the JSON gives in *files, in order, when asked).
std::optional<MirrorObject> ReadObjectJson(qint64 number, const QByteArray& json, QStringList* files = nullptr);

} // namespace MirrorFiles

// The fingerprint the server computes for a verb's code with
// string_hash(toliteral(verb_code(o, i))), computed here from the code.
enum class MirrorHash { None, Md5, Sha1, Sha256, Sha512 };

// Which digest string_hash() uses, told from its answer for "abc" (LambdaMOO
// gives MD5, ToastStunt SHA-256, both in upper-case hex); None for anything else.
MirrorHash MirrorHashOf(const QString& answerForAbc);

// Upper-case hex of the digest of the code's literal, its bytes one per character.
QString MirrorFingerprint(MirrorHash hash, const QStringList& code);

/*
 * Simulates a MOO server's replies for tests. The constructor seeds a few objects, then reads verb
 * names and code from recorded fixture files. Attach routes each line a TestMooPeer receives to
 * Answer. Answer tries the registered handlers first, then answerCommand, which dispatches to name
 * queries, fetches, @verbs, @list, @verb, @program and @create. After @program, every following
 * line goes to programLine until a "." line ends it. While held is set, replies pile up in
 * heldBytes until TakeHeld takes them.
 */
#include "FakeMoo.h"

#include "FetchCommand.h"

#include <QFile>
#include <QRegularExpression>

#include "TestMooPeer.h"
#include "TestPaths.h"

namespace {

// Each reply line ends in CR LF, the line ending the fixtures are also split on.
const QByteArray kCrLf = "\r\n";

QByteArray bytes(const QString& s)
{
    // Characters outside Latin-1 cannot be encoded and come out as "?".
    return s.toLatin1();
}

QByteArray line(const QString& s)
{
    return bytes(s) + kCrLf;
}

// A MOO string literal: in double quotes, with quotes and backslashes escaped.
QString literal(const QString& s)
{
    // For example, a"b\c becomes "a\"b\\c".
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// The stored form of a preposition: the whole synonym set the server keeps.
const QStringList& prepositions()
{
    // Each entry is one synonym set, separated by slashes. A multi-word entry such as "in front
    // of" is a single synonym.
    static const QStringList sets = {
        QStringLiteral("with/using"),       QStringLiteral("at/to"),
        QStringLiteral("in front of"),      QStringLiteral("in/inside/into"),
        QStringLiteral("on top of/on/onto/upon"), QStringLiteral("out of/from inside/from"),
        QStringLiteral("over"),             QStringLiteral("through"),
        QStringLiteral("under/underneath/beneath"), QStringLiteral("behind"),
        QStringLiteral("beside"),           QStringLiteral("for/about"),
        QStringLiteral("is"),               QStringLiteral("as"),
        QStringLiteral("off/off of"),
    };
    return sets;
}

// For example, "onto" gives "on top of/on/onto/upon", and a whole set string gives itself. "none"
// and "any" come back unchanged, and an unknown word gives nullopt.
std::optional<QString> storedPreposition(const QString& word)
{
    if (word == QLatin1String("none") || word == QLatin1String("any"))
        return word;
    for (const QString& set : prepositions()) {
        if (set == word || set.split(QLatin1Char('/')).contains(word))
            return set;
    }
    return std::nullopt;
}

bool isArgSpec(const QString& s)
{
    return s == QLatin1String("this") || s == QLatin1String("none") || s == QLatin1String("any");
}

QStringList fixtureLines(const QString& name)
{
    QFile f(FixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A file that cannot be opened gives an empty list, so the constructor keeps only its seeded
    // objects. A trailing CR LF leaves one empty last element.
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    return lines;
}

// The quoted strings of a MOO list literal {"a", "b c"}.
QStringList listStrings(const QString& text)
{
    // The pattern takes one quoted run at a time and allows backslash escapes inside it. The
    // escaped quote and backslash are then undone.
    static const QRegularExpression re(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(
            QStringLiteral("\\\\"), QStringLiteral("\\"));
    return out;
}

} // namespace

FakeMoo::FakeMoo()
{
    // Parent -1 ends the parent chain walked by list and fetch.
    AddObject(1, QStringLiteral("Root Class"), -1);
    AddObject(2, QStringLiteral("Wizard"));
    AddObject(5, QStringLiteral("generic thing"));
    AddObject(20, QStringLiteral("string utilities"));
    AddObject(23, QStringLiteral("Wizard Help"));
    AddObject(58, QStringLiteral("generic programmer"));
    AddObject(59, QStringLiteral("code utilities"));
    AddObject(62, QStringLiteral("The First Room"));

    // The verbs as "@verbs" lists them.
    static const QRegularExpression listing(QStringLiteral(R"re(^;verbs\(#(\d+)\) => \{(.*)\}$)re"));
    for (const QString& l : fixtureLines(QStringLiteral("b_verbs.raw"))) {
        const auto m = listing.match(l);
        if (!m.hasMatch())
            continue;
        Object* o = Find(m.captured(1).toInt());
        // Objects that were not seeded are skipped here, and so is any object that already has
        // verbs, so a second listing line for the same object adds nothing.
        if (!o || !o->verbs.isEmpty())
            continue;
        for (const QString& names : listStrings(m.captured(2))) {
            Verb v;
            v.names = names;
            // Only names come from this fixture. Argument specifiers and code are filled in from
            // the @list fixtures below.
            v.programmed = false;
            o->verbs.append(v);
        }
    }

    // Argument specifiers and code as "@list" shows them.
    static const QRegularExpression verbLineRe(QStringLiteral(R"re(^#(\d+):("[^"]*"|\S+)   (\S+) (\(.*\)|\S+) (\S+)$)re"));
    // This pattern matches a numbered listing line such as "  3:  return x;", whose leading spaces
    // come from the width padding.
    static const QRegularExpression numbered(QStringLiteral(R"re(^ *\d+:  (.*)$)re"));
    for (const QString& fixture : {QStringLiteral("c_list.raw"), QStringLiteral("c3_list_prep_header.raw")}) {
        const QStringList lines = fixtureLines(fixture);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const auto m = verbLineRe.match(lines.at(i));
            if (!m.hasMatch())
                continue;
            const int number = m.captured(1).toInt();
            QString names = m.captured(2);
            if (names.startsWith(QLatin1Char('"')))
                names = names.mid(1, names.size() - 2);
            QStringList code;
            qsizetype j = i + 1;
            // A verb's code runs up to the line holding the finish marker.
            for (; j < lines.size() && !lines.at(j).contains(QLatin1String("***finished***")); ++j)
                code << lines.at(j);
            // The numbers are stripped only when every code line carries one, so a listing without
            // numbers keeps its lines as they are.
            bool allNumbered = !code.isEmpty();
            for (const QString& c : code)
                allNumbered = allNumbered && numbered.match(c).hasMatch();
            if (allNumbered) {
                for (QString& c : code)
                    c = numbered.match(c).captured(1);
            }
            // An object known only from a listing gets the name "object N".
            if (!Find(number))
                AddObject(number, QStringLiteral("object %1").arg(number));
            Object* o = Find(number);
            Verb* v = nullptr;
            // The loop does not break, so if several verbs share the names string, the last one is
            // updated.
            for (Verb& existing : o->verbs) {
                if (existing.names == names)
                    v = &existing;
            }
            if (!v) {
                Verb added;
                added.names = names;
                o->verbs.append(added);
                // The pointer is taken after the append and used before any other append to this
                // list.
                v = &o->verbs.last();
            }
            v->dobj = m.captured(3);
            QString prep = m.captured(4);
            // "(at/to)" is stored as "at/to"; "none" and "any" have no parentheses.
            if (prep.startsWith(QLatin1Char('(')))
                prep = prep.mid(1, prep.size() - 2);
            v->prep = prep;
            v->iobj = m.captured(5);
            v->code = code;
            v->programmed = true;
            // With j on the marker line, the loop's ++i resumes just past it.
            i = j;
        }
    }
}

FakeMoo FakeMoo::Empty()
{
    FakeMoo m;
    // The constructor's seeded and fixture objects are cleared, so callers start from no objects
    // at all.
    m.objects.clear();
    return m;
}

FakeMoo::Object& FakeMoo::AddObject(int number, const QString& name, int parent)
{
    // operator[] creates the entry or reuses an existing one. Adding the same number again
    // replaces the name and parent and keeps the verbs.
    Object& o = objects[number];
    o.name = name;
    o.parent = parent;
    return o;
}

FakeMoo::Verb& FakeMoo::AddVerb(int object, const QString& names, const QStringList& code, const QString& args)
{
    Object& o = objects[object];
    Verb v;
    v.names = names;
    // An empty args string gives "this none this". A preposition that is not recognised is stored
    // as given.
    const QStringList a = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    v.dobj = a.value(0, QStringLiteral("this"));
    v.prep = storedPreposition(a.value(1, QStringLiteral("none"))).value_or(a.value(1));
    v.iobj = a.value(2, QStringLiteral("this"));
    v.code = code;
    o.verbs.append(v);
    return o.verbs.last();
}

FakeMoo::Object* FakeMoo::Find(int number)
{
    const auto it = objects.find(number);
    // The pointer refers into the map and is meant to be used before any entry is added or
    // removed.
    return it == objects.end() ? nullptr : &*it;
}

// For example, with "gad*get", the words "gad", "gadg" and "gadget" match, because each is at
// least 3 letters and a prefix of "gadget", while "ga" and "gadgets" do not. "foo*" matches
// "foobar". A name with no star must equal the word, ignoring case.
bool FakeMoo::NameMatches(const QString& names, const QString& word)
{
    // Each name: its letters up to a "*" must begin the word, the rest may
    // follow as far as the word goes; a "*" at the end lets anything follow.
    for (const QString& name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype star = name.indexOf(QLatin1Char('*'));
        const QString whole = QString(name).remove(QLatin1Char('*'));
        if (star < 0) {
            if (name.compare(word, Qt::CaseInsensitive) == 0)
                return true;
        } else if (name.endsWith(QLatin1Char('*')) && name.indexOf(QLatin1Char('*')) == name.size() - 1) {
            if (word.startsWith(whole, Qt::CaseInsensitive))
                return true;
        } else if (word.size() >= star && word.size() <= whole.size() && whole.startsWith(word, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The place returned is 1-based, and 0 means no match. Ranks 0-2 are case-sensitive and 3-5 are
// not; within each group, rank%3 picks whole string, one name, or one name with its stars removed.
// Example: names "gad*get g" and request "gadget" first match at rank 2. A request containing a
// blank can only match at rank 0 or 3.
int FakeMoo::ExactPlace(int object, const QString& request)
{
    // The fetch's own rule: the names string itself, else one name, else one
    // name without its stars; letter case counting first.
    const Object* o = Find(object);
    if (!o)
        return 0;
    const bool oneWord = !request.contains(QLatin1Char(' '));
    auto hasName = [&](const QString& names, Qt::CaseSensitivity cs) {
        return oneWord && names.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(request, cs);
    };
    for (int rank = 0; rank < 6; ++rank) {
        const Qt::CaseSensitivity cs = rank < 3 ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (qsizetype i = 0; i < o->verbs.size(); ++i) {
            const QString& names = o->verbs.at(i).names;
            const bool found = rank % 3 == 0 ? names.compare(request, cs) == 0
                : rank % 3 == 1             ? hasName(names, cs)
                                            : hasName(QString(names).remove(QLatin1Char('*')), cs);
            if (found)
                return int(i + 1);
        }
    }
    return 0;
}

// The first verb in list order that matches wins. Only this object is searched, not its ancestors.
FakeMoo::Verb* FakeMoo::FindVerb(int object, const QString& word)
{
    Object* o = Find(object);
    if (!o)
        return nullptr;
    for (Verb& v : o->verbs) {
        if (NameMatches(v.names, word))
            return &v;
    }
    return nullptr;
}

// Any "#N" is returned without checking that the object exists, and "#-1" gives -1. "me", "here"
// and "$thing" map to fixed numbers. Any other text is matched case-insensitively against names,
// and the first match in key order wins.
std::optional<int> FakeMoo::resolve(const QString& text) const
{
    static const QRegularExpression number(QStringLiteral(R"re(^#(-?\d+)$)re"));
    const auto m = number.match(text);
    if (m.hasMatch())
        return m.captured(1).toInt();
    if (text == QLatin1String("me"))
        return 2;
    if (text == QLatin1String("here"))
        return 62;
    if (text == QLatin1String("$thing"))
        return 5;
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        if (it->name.compare(text, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return std::nullopt;
}

QString FakeMoo::verbLine(int object, const Verb& v) const
{
    // For example, names "a b" with prep "at/to" give #5:"a b"   this (at/to) none. This is the
    // form the constructor's verbLineRe parses back.
    const QString names = v.names.contains(QLatin1Char(' ')) ? QLatin1Char('"') + v.names + QLatin1Char('"') : v.names;
    const QString prep = (v.prep == QLatin1String("none") || v.prep == QLatin1String("any"))
        ? v.prep
        : QLatin1Char('(') + v.prep + QLatin1Char(')');
    return QStringLiteral("#%1:%2   %3 %4 %5").arg(object).arg(names, v.dobj, prep, v.iobj);
}

// The swap leaves heldBytes empty for the next batch.
QByteArray FakeMoo::TakeHeld()
{
    QByteArray out;
    out.swap(heldBytes);
    return out;
}

void FakeMoo::Attach(TestMooPeer& peer)
{
    // The responder captures this, so this object must outlive the peer's use of it.
    peer.SetResponder([this](const QByteArray& l) { return Answer(l); });
}

QByteArray FakeMoo::Answer(const QByteArray& received)
{
    // Every received line is recorded, including ones a handler answers.
    commands.append(received);
    QByteArray answer;
    bool handled = false;
    // Handlers are tried in order of registration, and the first one that returns a value gives
    // the reply.
    for (const Handler& h : std::as_const(handlers)) {
        if (std::optional<QByteArray> a = h(received)) {
            answer = *a;
            handled = true;
            break;
        }
    }
    if (!handled)
        answer = answerCommand(QString::fromLatin1(received));
    // While held, the reply is kept back and the peer gets nothing for now.
    if (held) {
        heldBytes += answer;
        return {};
    }
    return answer;
}

QByteArray FakeMoo::answerCommand(const QString& l)
{
    // During programming, every line goes to the verb's code, even one that looks like a command.
    if (programming.active)
        return programLine(l);

    static const QRegularExpression nameQuery(QStringLiteral(R"re(^;(#-?\d+)\.name$)re"));
    // The finish marker is echoed the way the server's eval prints it: the told line, then the
    // value "=> 0".
    if (l == QLatin1String(";player:tell(\"***finished***\")"))
        return line(QStringLiteral("***finished***")) + line(QStringLiteral("=> 0"));
    if (const auto m = nameQuery.match(l); m.hasMatch())
        return nameOf(m.captured(1));
    // A name query for an unknown object is answered with an E_INVIND error under the query's
    // token.
    if (const std::optional<NameRequest> q = ParseNameQuery(l)) {
        const Object* o = Find(q->obj.mid(1).toInt());
        return o ? NameAnswer(q->token, o->name) : NameError(q->token, QStringLiteral("E_INVIND"));
    }
    // fetch gives nullopt for a line that is not a fetch request, so the plain commands below
    // still get their turn.
    if (std::optional<QByteArray> a = fetch(l))
        return *a;

    // The first word is the command. The rest, trimmed, is its argument.
    const QString command = l.section(QLatin1Char(' '), 0, 0);
    const QString arg = l.section(QLatin1Char(' '), 1).trimmed();
    if (command == QLatin1String("@verbs"))
        return verbs(arg);
    if (command == QLatin1String("@list"))
        return list(arg);
    if (command == QLatin1String("@verb"))
        return addVerb(arg);
    if (command == QLatin1String("@program") || command == QLatin1String("@program#"))
        return startProgram(arg, command.endsWith(QLatin1Char('#')));
    if (command == QLatin1String("@create"))
        return create(arg);
    return TestMooPeer::DefaultAnswer(l.toLatin1());
}

QByteArray FakeMoo::verbs(const QString& arg)
{
    if (arg.isEmpty())
        return line(QStringLiteral("Usage:  @verbs <object>"));
    const std::optional<int> n = resolve(arg);
    if (!n)
        return line(QStringLiteral("I see no \"%1\" here.").arg(arg));
    const Object* o = Find(*n);
    if (!o)
        return line(QStringLiteral("#%1 does not exist.").arg(*n));
    QStringList names;
    for (const Verb& v : o->verbs)
        names << literal(v.names);
    // For example, ;verbs(#5) => {"a", "b c"} is the same form the constructor's listing pattern
    // reads.
    return line(QStringLiteral(";verbs(#%1) => {%2}").arg(*n).arg(names.join(QStringLiteral(", "))));
}

QByteArray FakeMoo::list(const QString& arg)
{
    const QString reference = arg.section(QLatin1Char(' '), 0, 0);
    // Numbers are on unless "without numbers" follows the reference.
    const bool withNumbers = !arg.section(QLatin1Char(' '), 1).contains(QLatin1String("without numbers"));
    const QString objText = reference.section(QLatin1Char(':'), 0, 0);
    const QString word = reference.section(QLatin1Char(':'), 1);
    const std::optional<int> n = resolve(objText);
    if (!n)
        return line(QStringLiteral("I see no \"%1\" here.").arg(objText));
    if (!Find(*n))
        return line(QStringLiteral("#%1 does not exist.").arg(*n));

    QByteArray out;
    int definer = *n;
    const Verb* v = FindVerb(definer, word);
    // The search walks up the parents until one of them matches the word. It gives up at a parent
    // below zero or a missing object.
    while (!v) {
        const Object* o = Find(definer);
        if (!o || o->parent < 0 || !Find(o->parent))
            return line(QStringLiteral("That object does not define that verb."));
        definer = o->parent;
        v = FindVerb(definer, word);
    }
    if (definer != *n)
        out += line(QStringLiteral("Object #%1 does not define that verb, but its ancestor #%2 does.").arg(*n).arg(definer));
    out += line(verbLine(definer, *v));
    // An unprogrammed verb gets its header line and a note, with no code lines.
    if (!v->programmed) {
        out += line(QStringLiteral("(That verb has not been programmed.)"));
        return out;
    }
    const int width = int(QString::number(v->code.size()).size());
    for (qsizetype i = 0; i < v->code.size(); ++i) {
        out += withNumbers ? line(QStringLiteral("%1:  %2").arg(i + 1, width).arg(v->code.at(i)))
                           : line(v->code.at(i));
    }
    return out;
}

std::optional<QByteArray> FakeMoo::fetch(const QString& l)
{
    const std::optional<FetchRequest> req = ParseFetch(l);
    if (!req)
        return std::nullopt;
    const std::optional<int> n = resolve(req->obj);
    if (!n || !Find(*n))
        return FetchError(req->token, QStringLiteral("E_INVIND"));
    // The place is 1-based. An unprogrammed verb is sent with empty code, and the listing holds
    // every verb name on the defining object.
    auto answer = [&](int definer, int place) {
        const Object* o = Find(definer);
        const Verb& v = o->verbs.at(place - 1);
        QStringList listing;
        for (const Verb& each : o->verbs)
            listing << each.names;
        return FetchAnswer(req->token, definer, place, v.names, v.programmed ? v.code : QStringList(), listing);
    };
    // By exact names first, along the whole chain; then as the server matches.
    for (int definer = *n; Find(definer); definer = Find(definer)->parent) {
        if (const int place = ExactPlace(definer, req->verb))
            return answer(definer, place);
    }
    for (int definer = *n; Find(definer); definer = Find(definer)->parent) {
        const QList<Verb>& verbs = Find(definer)->verbs;
        for (qsizetype i = 0; i < verbs.size(); ++i) {
            if (NameMatches(verbs.at(i).names, req->verb))
                return answer(definer, int(i + 1));
        }
    }
    // E_VERBNF is returned only when neither pass found a verb on any object in the chain.
    return FetchError(req->token, QStringLiteral("E_VERBNF"));
}

QByteArray FakeMoo::nameOf(const QString& objText)
{
    // The leading "#" is dropped before the number is read.
    const Object* o = Find(objText.mid(1).toInt());
    if (o)
        return line(QStringLiteral("=> ") + literal(o->name));
    // An unknown object gets a fixed traceback shaped like the eval command's invalid-indirection
    // error.
    return line(QStringLiteral("#-1:Input to EVAL, line 3:  Invalid indirection"))
        + line(QStringLiteral("... called from built-in function eval()"))
        + line(QStringLiteral("... called from #58:eval_cmd_string (this == #2), line 19"))
        + line(QStringLiteral("... called from #58:eval*-d (this == #2), line 13"))
        + line(QStringLiteral("(End of traceback)"));
}

QByteArray FakeMoo::addVerb(const QString& arg)
{
    const QString objText = arg.section(QLatin1Char(':'), 0, 0);
    QString rest = arg.section(QLatin1Char(':'), 1);
    QString names;
    // A quoted names string runs to the closing quote. If there is none, the whole rest is taken
    // as names and no arguments remain.
    if (rest.startsWith(QLatin1Char('"'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
        names = rest.mid(1, close < 0 ? -1 : close - 1);
        rest = close < 0 ? QString() : rest.mid(close + 1);
    } else {
        names = rest.section(QLatin1Char(' '), 0, 0);
        rest = rest.section(QLatin1Char(' '), 1);
    }
    // Missing arguments default to "none none none". The direct object, preposition and indirect
    // object are checked in that order, before the object is resolved.
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString dobj = args.value(0, QStringLiteral("none"));
    const QString prepWord = args.value(1, QStringLiteral("none"));
    const QString iobj = args.value(2, QStringLiteral("none"));
    if (!isArgSpec(dobj))
        return line(QStringLiteral("\"%1\" is not a valid direct object specifier.").arg(dobj));
    const std::optional<QString> prep = storedPreposition(prepWord);
    if (!prep)
        return line(QStringLiteral("\"%1\" is not a valid preposition.").arg(prepWord));
    if (!isArgSpec(iobj))
        return line(QStringLiteral("\"%1\" is not a valid indirect object specifier.").arg(iobj));

    const std::optional<int> n = resolve(objText);
    if (!n)
        return line(QStringLiteral("I see no \"%1\" here.").arg(objText));
    Object* o = Find(*n);
    if (!o)
        return line(QStringLiteral("#%1 does not exist.").arg(*n));

    QByteArray out;
    // Each name already matched by an existing verb gets a warning, but the verb is still added,
    // so duplicates can exist.
    for (const QString& name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString word = QString(name).remove(QLatin1Char('*'));
        for (const Verb& v : std::as_const(o->verbs)) {
            if (NameMatches(v.names, word)) {
                out += line(QStringLiteral("Warning:  Verb `%1' already defined on that object.").arg(word));
                break;
            }
        }
    }
    Verb v;
    v.names = names;
    v.dobj = dobj;
    v.prep = *prep;
    v.iobj = iobj;
    v.programmed = false;
    o->verbs.append(v);
    // The number reported is the new verb count, which is the added verb's 1-based place.
    out += line(QStringLiteral("Verb added (%1).").arg(o->verbs.size()));
    return out;
}

// For example, a "b c" d\"e gives the words a, b c and d"e. The quotes themselves are dropped, and
// a trailing backslash is dropped too.
QStringList FakeMoo::CommandWords(const QString& text)
{
    // The server's command parser: blanks separate, double quotes group, a
    // backslash takes the next character as it is.
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('\\') && i + 1 < text.size())
            word += text.at(++i);
        else if (c != QLatin1Char('\\'))
            word += c;
    }
    if (inWord)
        words << word;
    return words;
}

QByteArray FakeMoo::startProgram(const QString& arg, bool byNumber)
{
    // LambdaCore's @program: the first word is <object>:<verb>; "@program#"
    // takes the verb's place, "@program" a name, every "*" taken out when the
    // first is not its first character, looked up on the object alone.
    const QStringList args = CommandWords(arg);
    const QString reference = args.value(0);
    const qsizetype colon = reference.indexOf(QLatin1Char(':'));
    const QString objText = colon < 0 ? reference : reference.left(colon);
    QString word = colon < 0 ? QString() : reference.mid(colon + 1);
    // Programming starts even when the request fails. ignore sets ignoring, so the following code
    // lines are swallowed until "." and answered with "Verb code ignored.".
    programming = Programming{};
    programming.active = true;
    const QString ignoring = QStringLiteral("Now ignoring code for %1.").arg(args.isEmpty() ? QStringLiteral("nothing in particular") : args.first());
    const QString ignoringHelp =
        QStringLiteral("[Type lines of input; use `.' to end or `@abort' to abort the command.]");
    auto ignore = [&](const QString& why) {
        programming.ignoring = true;
        return line(why) + line(ignoring) + line(ignoringHelp);
    };
    if (objText.isEmpty() || word.isEmpty())
        return ignore(QStringLiteral("Usage: %1 <object>:<verb> [<dobj> <prep> <iobj>]")
                          .arg(byNumber ? QStringLiteral("@program#") : QStringLiteral("@program")));
    const std::optional<int> n = resolve(objText);
    Object* o = n ? Find(*n) : nullptr;
    if (!o)
        return ignore(n ? QStringLiteral("#%1 does not exist.").arg(*n) : QStringLiteral("I see no \"%1\" here.").arg(objText));
    int place = 0;
    if (byNumber) {
        bool ok = false;
        // The part after the colon must be a plain number, as in @program# #5:3.
        place = word.trimmed().toInt(&ok);
        if (!ok)
            return ignore(QStringLiteral("Verb number expected."));
        if (args.size() > 1)
            return ignore(QStringLiteral("Don't give args for @program#."));
        if (place < 1 || place > o->verbs.size())
            return ignore(QStringLiteral("Verb number out of range."));
    } else {
        if (args.size() > 1)
            return ignore(QStringLiteral("\"%1\" is not a valid direct object specifier.").arg(args.at(1)));
        // A star that is not the first character is removed, so "gad*get" is looked up as
        // "gadget", which the stored name "gad*get" still matches. A leading star, as in "*foo",
        // is kept.
        if (word.indexOf(QLatin1Char('*')) > 0)
            word.remove(QLatin1Char('*'));
        for (qsizetype i = 0; i < o->verbs.size() && !place; ++i) {
            if (NameMatches(o->verbs.at(i).names, word))
                place = int(i + 1);
        }
        if (!place)
            return ignore(QStringLiteral("That object does not have that verb definition."));
    }
    // verbIndex is 0-based, one less than the place shown in the reply.
    programming.object = *n;
    programming.verbIndex = place - 1;
    return line(QStringLiteral("Now programming %1:%2(%3).").arg(o->name, o->verbs.at(place - 1).names).arg(place))
        + line(QStringLiteral("[Type lines of input; `?' for help; end with `.', `@abort' or `@edit'.]"));
}

QByteArray FakeMoo::programLine(const QString& l)
{
    // "." alone (or with blanks after it) ends the code; one leading "." is stripped from any other line.
    if (l.startsWith(QLatin1Char('.')) && l.mid(1).trimmed().isEmpty()) {
        // The state is copied and then reset, so the next line is read as a command whatever this
        // one returns.
        const Programming p = programming;
        programming = Programming{};
        if (p.ignoring)
            return line(QStringLiteral("Verb code ignored."));
        // With no compiler set, any code is accepted.
        const QStringList errors = compiler ? compiler(p.code) : QStringList();
        if (!errors.isEmpty()) {
            QByteArray out;
            for (const QString& e : errors)
                out += line(e);
            return out + line(QStringLiteral("%1 error(s).").arg(errors.size())) + line(QStringLiteral("Verb not programmed."));
        }
        Object* o = Find(p.object);
        // The code is stored only if the object and index are still valid. The reply says
        // programmed either way.
        if (o && p.verbIndex >= 0 && p.verbIndex < o->verbs.size()) {
            Verb& v = o->verbs[p.verbIndex];
            v.code = p.code;
            v.programmed = true;
        }
        return line(QStringLiteral("0 errors.")) + line(QStringLiteral("Verb programmed."));
    }
    // One leading dot is removed, so ".5;" is stored as "5;" and "..x" as ".x".
    programming.code << (l.startsWith(QLatin1Char('.')) ? l.mid(1) : l);
    return {};
}

QByteArray FakeMoo::create(const QString& arg)
{
    // For example, "$thing named Gizmo" resolves to parent 5. A parent that is missing or unknown
    // falls back to the peer's default answer.
    static const QRegularExpression re(QStringLiteral(R"re(^(\S+) named (.+)$)re"));
    const auto m = re.match(arg);
    const std::optional<int> parent = m.hasMatch() ? resolve(m.captured(1)) : std::nullopt;
    if (!parent || !Find(*parent))
        return TestMooPeer::DefaultAnswer(QByteArray("@create ") + arg.toLatin1());
    // Each create takes the next number and advances the counter.
    const int n = nextObject++;
    const QString name = m.captured(2);
    AddObject(n, name, *parent);
    return line(QStringLiteral("You now have %1 with object number #%2 and parent %3 (#%4).")
                    .arg(name)
                    .arg(n)
                    .arg(Find(*parent)->name)
                    .arg(*parent));
}

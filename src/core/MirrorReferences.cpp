/*
 * Finds verb calls and property uses in MOO code, and resolves a call to the verb that answers it.
 * CallAt reads one line from the editor as QChar. CallSites and PropertyUses read the corpus's
 * Latin-1 bytes, so the scanning helpers are templates over both character types and apply the
 * same rules to each. Define and DefinitionOf need only the MirrorImage: they walk an object's
 * ancestry in its parent order. CallSites and PropertyUses first ask the corpus's trigram index
 * for candidate verbs, then scan each line of those verbs, handing ranges to a
 * MirrorSearch::Batches that groups them by line and sends them to the sink. Both return false
 * once the stop flag is seen or the sink refuses a batch.
 */
#include "MirrorReferences.h"

#include "VerbNames.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// The character's code as an unsigned number, so each template below reads corpus bytes and QChar
// alike; the uchar cast keeps bytes above 0x7F from turning negative.
unsigned Unit(char c) { return uchar(c); }
unsigned Unit(QChar c) { return c.unicode(); }

// Only ASCII letters, digits and the underscore count, so a Latin-1 letter such as 'é' ends a
// word.
template <typename Ch>
bool IsWord(Ch c)
{
    const auto u = Unit(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

template <typename Ch>
bool IsDigit(Ch c)
{
    return Unit(c) >= '0' && Unit(c) <= '9';
}

// Which characters of a line are inside a string literal (its quotes too).
template <typename Ch>
void MarkStrings(const Ch* p, qsizetype n, std::vector<bool>& inside)
{
    inside.assign(size_t(n), false);
    bool in = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (in) {
            inside[size_t(i)] = true;
            // A backslash marks the character after it as inside too, so an escaped quote does not
            // close the literal; a literal left open runs to the end of the line.
            if (Unit(p[i]) == '\\' && i + 1 < n)
                inside[size_t(++i)] = true;
            else if (Unit(p[i]) == '"')
                in = false;
        } else if (Unit(p[i]) == '"') {
            in = true;
            inside[size_t(i)] = true;
        }
    }
}

// The string literal starting at p[i] (a quote): its value, and *end just past it.
template <typename Ch>
bool ReadString(const Ch* p, qsizetype n, qsizetype i, QString& value, qsizetype* end)
{
    // The value keeps each escaped character and drops its backslash, so an escaped quote becomes
    // a plain quote; a literal with no closing quote on the line gives false and leaves *end
    // unchanged.
    if (i >= n || Unit(p[i]) != '"')
        return false;
    value.clear();
    for (++i; i < n; ++i) {
        if (Unit(p[i]) == '\\' && i + 1 < n) {
            value += QChar(Unit(p[++i]));
        } else if (Unit(p[i]) == '"') {
            *end = i + 1;
            return true;
        } else {
            value += QChar(Unit(p[i]));
        }
    }
    return false;
}

template <typename Ch>
qsizetype SkipBlanks(const Ch* p, qsizetype n, qsizetype i)
{
    while (i < n && (Unit(p[i]) == ' ' || Unit(p[i]) == '\t'))
        ++i;
    return i;
}

// The verb word after the colon at p[colon]: an identifier followed by "(",
// or a string literal in parentheses followed by "(". Its range in *start, *length.
template <typename Ch>
bool VerbAfterColon(const Ch* p, qsizetype n, qsizetype colon, QString& word, qsizetype* start, qsizetype* length)
{
    qsizetype i = SkipBlanks(p, n, colon + 1);
    // The identifier form: a word not starting with a digit, then only blanks before '('. For
    // x:foo (y) the word is foo, and the range starts at f and is three long.
    if (i < n && IsWord(p[i]) && !IsDigit(p[i])) {
        const qsizetype from = i;
        while (i < n && IsWord(p[i]))
            ++i;
        const qsizetype after = SkipBlanks(p, n, i);
        if (after >= n || Unit(p[after]) != '(')
            return false;
        word.clear();
        for (qsizetype k = from; k < i; ++k)
            word += QChar(Unit(p[k]));
        *start = from;
        *length = i - from;
        return true;
    }
    // The string form, as in #12:("get")(: word holds get without quotes, while the range starts
    // at the opening quote and ends just past the closing one.
    if (i < n && Unit(p[i]) == '(') {
        i = SkipBlanks(p, n, i + 1);
        qsizetype end = 0;
        const qsizetype from = i;
        if (!ReadString(p, n, i, word, &end))
            return false;
        i = SkipBlanks(p, n, end);
        if (i >= n || Unit(p[i]) != ')')
            return false;
        i = SkipBlanks(p, n, i + 1);
        if (i >= n || Unit(p[i]) != '(')
            return false;
        *start = from;
        *length = end - from;
        return true;
    }
    return false;
}

// The 'x' is looked for anywhere in perms; an empty perms string counts as not executable.
bool Executable(const MirrorVerb& v)
{
    return v.perms.contains(QLatin1Char('x'));
}

// Runs fn(verb, line, lineText, length) for each line of each candidate verb.
template <typename Fn>
bool ForEachLine(const MirrorCorpus& corpus, const std::vector<quint32>& verbs, const std::atomic<bool>* stop, Fn fn)
{
    // A line runs from its start to the next line's start, or to the verb's end for the last line;
    // the length passed drops the '\n' Build puts after every line. The stop flag is read once
    // every 64 verbs, and a false from fn or a stop ends the walk with false.
    const char* base = corpus.Text().constData();
    qsizetype count = 0;
    for (const quint32 v : verbs) {
        if (stop && (++count & 63) == 0 && stop->load())
            return false;
        const MirrorCorpus::Verb& verb = corpus.Verbs()[v];
        for (quint32 line = 0; line < verb.lineCount; ++line) {
            const quint32 start = corpus.LineStarts()[verb.firstLine + line];
            const quint32 end = line + 1 < verb.lineCount ? corpus.LineStarts()[verb.firstLine + line + 1]
                                                          : verb.offset + verb.length;
            if (!fn(verb, line, base + start, qsizetype(end - start) - 1))
                return false;
        }
    }
    return true;
}

// Candidates returns verb ids in ascending order, which set_union needs; a verb holding the
// trigrams of any one text is kept.
std::vector<quint32> Union(const MirrorCorpus& corpus, const QList<QByteArray>& texts)
{
    std::vector<quint32> all;
    for (const QByteArray& t : texts) {
        const std::vector<quint32> some = corpus.Candidates({t});
        std::vector<quint32> merged;
        merged.reserve(all.size() + some.size());
        std::set_union(all.begin(), all.end(), some.begin(), some.end(), std::back_inserter(merged));
        all.swap(merged);
    }
    return all;
}

} // namespace

namespace MirrorReferences {

// Every colon outside a string literal is tried from the left, and the first recognised call whose
// span covers column is returned. The span runs from the receiver's '#' or '$' to one past the
// verb word, so for #12:get( every column from 0 to 7 answers.
std::optional<MirrorCall> CallAt(QStringView line, qsizetype column)
{
    const QChar* p = line.data();
    const qsizetype n = line.size();
    std::vector<bool> inside;
    MarkStrings(p, n, inside);
    for (qsizetype colon = 0; colon < n; ++colon) {
        if (p[colon] != u':' || inside[size_t(colon)])
            continue;
        QString word;
        qsizetype wordStart = 0, wordLength = 0;
        if (!VerbAfterColon(p, n, colon, word, &wordStart, &wordLength))
            continue;
        // The receiver just before the colon.
        qsizetype from = colon;
        // The word characters before the colon are the receiver; in x.foo:bar( that is foo, which
        // none of the branches below accepts.
        while (from > 0 && IsWord(p[from - 1]))
            --from;
        const QStringView name = line.mid(from, colon - from);
        MirrorCall call;
        call.verb = word;
        bool known = false;
        // The span is widened to take in the '$'; a name starting with a digit is not read as a
        // $name.
        if (from > 0 && p[from - 1] == u'$' && !name.isEmpty() && !IsDigit(name[0])) {
            --from;
            call.receiver = MirrorCall::Receiver::SystemName;
            call.systemName = name.toString();
            known = true;
        } else if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return IsDigit(c); })) {
            // An all-digit receiver counts only after '#', with an optional minus between them:
            // #-1:foo( gives object -1, while 12:foo( is passed over.
            qsizetype hash = from;
            if (hash > 0 && p[hash - 1] == u'-')
                --hash;
            if (hash > 0 && p[hash - 1] == u'#') {
                bool ok = false;
                call.object = line.mid(hash, colon - hash).toLongLong(&ok);
                from = hash - 1;
                known = ok;
            }
        } else if (name == QLatin1String("this") && (from == 0 || (p[from - 1] != u'.' && p[from - 1] != u'$'))) {
            call.receiver = MirrorCall::Receiver::This;
            known = true;
        }
        if (known && column >= from && column <= wordStart + wordLength)
            return call;
    }
    return std::nullopt;
}

// An object missing from the image gives no definer and an uncertain answer; otherwise the answer
// starts certain and loses that only on what the walk cannot read.
MirrorDefinition DefinitionOf(const MirrorImage& image, qint64 object, const QString& verb)
{
    MirrorDefinition d;
    d.receiver = object;
    if (!image.objects.contains(object)) {
        d.why = QStringLiteral("#%1 is not in the mirror.").arg(object);
        d.certain = false;
        return d;
    }
    // As ToastStunt's find_callable_verbdef: the object, then a stack of
    // ancestors, each one's parents pushed in front in their order.
    std::deque<qint64> stack{object};
    QSet<qint64> seen;
    while (!stack.empty()) {
        const qint64 at = stack.front();
        stack.pop_front();
        if (seen.contains(at))
            continue;
        seen.insert(at);
        const auto it = image.objects.constFind(at);
        if (it == image.objects.constEnd()) {
            // Inside the crawled range an absent number is an invalid object; outside it the
            // mirror does not know what is there.
            if (at >= image.first && at <= image.last)
                continue; // no valid object there: the server passes it over too
            d.certain = false;
            continue;
        }
        for (const MirrorVerb& v : it->verbs) {
            // A verb with empty names cannot be matched; it makes the answer uncertain only when
            // the object's verb list itself was unreadable.
            if (v.names.isEmpty()) {
                if (!it->verbsListed)
                    d.certain = false; // a verb with names nobody may read
                continue;
            }
            if (!VerbNames::Matches(v.names, verb))
                continue;
            // A readable verb without 'x' is passed over; an unreadable one is taken as the answer
            // but marked uncertain.
            if (v.readable && !Executable(v))
                continue;
            if (!v.readable)
                d.certain = false; // whether it may be executed is not known
            d.object = at;
            d.index = v.index;
            d.names = v.names;
            d.verb = it->FileNameOf(v.index);
            return d;
        }
        const QList<qint64>& parents = it->parents;
        for (auto p = parents.crbegin(); p != parents.crend(); ++p)
            stack.push_front(*p);
    }
    // Reached only when nothing answers; certain may already be false from something unreadable or
    // missing on the way.
    d.why = QStringLiteral("No verb of #%1 or its ancestors answers to \"%2\".").arg(object).arg(verb);
    return d;
}

MirrorDefinition Define(const MirrorImage& image, const MirrorCall& call, qint64 thisObject)
{
    switch (call.receiver) {
    case MirrorCall::Receiver::Object:
        return DefinitionOf(image, call.object, call.verb);
    case MirrorCall::Receiver::This:
        return DefinitionOf(image, thisObject, call.verb);
    case MirrorCall::Receiver::SystemName:
        break;
    }
    // A $name receiver goes through #0's object-valued properties. With #0 absent or no such
    // property, the result has no receiver and no definer, and is uncertain.
    const auto system = image.objects.constFind(0);
    const std::optional<qint64> target =
        system == image.objects.constEnd() ? std::nullopt : system->ObjectValue(call.systemName);
    if (!target) {
        MirrorDefinition d;
        d.certain = false;
        d.why = QStringLiteral("$%1 is no object in the mirror of #0.").arg(call.systemName);
        return d;
    }
    return DefinitionOf(image, *target, call.verb);
}

// Each name gives the text before its star, which every word it reaches must begin with; for g*et
// that is g. A part shorter than three characters has no trigram, so every verb is scanned.
// Otherwise only verbs holding some part's trigrams are scanned. An empty names string finds
// nothing and returns true.
bool CallSites(const MirrorCorpus& corpus, const QString& names, const MirrorSearch::Sink& sink,
               const std::atomic<bool>* stop)
{
    // Every word a name reaches begins with the part before its star.
    QList<QByteArray> prefixes;
    bool everyVerb = false;
    for (const QString& name : VerbNames::Split(names)) {
        const QString fixed = name.left(name.indexOf(QLatin1Char('*')) < 0 ? name.size() : name.indexOf(QLatin1Char('*')));
        if (fixed.size() < 3)
            everyVerb = true;
        prefixes << fixed.toLatin1();
    }
    if (prefixes.isEmpty())
        return true;
    const std::vector<quint32> verbs = everyVerb ? corpus.Candidates({}) : Union(corpus, prefixes);
    MirrorSearch::Batches out(sink, stop);
    std::vector<bool> inside;
    const bool finished = ForEachLine(corpus, verbs, stop, [&](const MirrorCorpus::Verb& verb, quint32 line,
                                                               const char* p, qsizetype n) {
        // A line without a colon holds no call, so marking its strings is skipped.
        if (!std::memchr(p, ':', size_t(n)))
            return true;
        MarkStrings(p, n, inside);
        QString word;
        for (qsizetype colon = 0; colon < n; ++colon) {
            if (p[colon] != ':' || inside[size_t(colon)])
                continue;
            qsizetype start = 0, length = 0;
            // Every unquoted colon is tried, so two calls on one line give one hit with two
            // ranges.
            if (VerbAfterColon(p, n, colon, word, &start, &length) && VerbNames::Matches(names, word)
                && !out.Add(corpus, verb, line, int(start), int(length)))
                return false;
        }
        return true;
    });
    // Finish sends whatever is still held; the result is false if the walk was stopped or the sink
    // refused a batch.
    return out.Finish() && finished;
}

// The candidates come from the name's trigrams, which the index stores with letter case folded. A
// name shorter than three characters scans every verb, and an empty one finds nothing.
bool PropertyUses(const MirrorCorpus& corpus, const QString& property, bool systemProperty,
                  const MirrorSearch::Sink& sink, const std::atomic<bool>* stop)
{
    if (property.isEmpty())
        return true;
    const QByteArray wanted = property.toLatin1();
    const std::vector<quint32> verbs = corpus.Candidates({wanted});
    // Exact length, bytes compared ignoring case: .name matches .Name but not .names.
    const auto same = [&](const char* p, qsizetype n) {
        return n == wanted.size() && qstrnicmp(p, wanted.constData(), wanted.size()) == 0;
    };
    MirrorSearch::Batches out(sink, stop);
    std::vector<bool> inside;
    QString value;
    const bool finished = ForEachLine(corpus, verbs, stop, [&](const MirrorCorpus::Verb& verb, quint32 line,
                                                               const char* p, qsizetype n) {
        MarkStrings(p, n, inside);
        for (qsizetype i = 0; i < n; ++i) {
            const char c = p[i];
            if ((c != '.' && c != '$') || inside[size_t(i)] || (c == '$' && !systemProperty))
                continue;
            if (c == '.' && ((i > 0 && p[i - 1] == '.') || (i + 1 < n && p[i + 1] == '.')))
                continue; // the range operator ".."
            qsizetype from = i + 1, to = from;
            if (c == '.' && from < n && p[from] == '(') {
                // .("name")
                qsizetype end = 0;
                const qsizetype at = SkipBlanks(p, n, from + 1);
                // The literal must equal the name ignoring case and be closed by ')' after
                // optional blanks; the range covers the literal with its quotes.
                if (!ReadString(p, n, at, value, &end) || value.compare(property, Qt::CaseInsensitive) != 0)
                    continue;
                const qsizetype close = SkipBlanks(p, n, end);
                if (close >= n || p[close] != ')')
                    continue;
                if (!out.Add(corpus, verb, line, int(at), int(end - at)))
                    return false;
                continue;
            }
            // The word after '.' or '$' is taken whole; a digit first, as in 1.5, or no word at
            // all is no property.
            while (to < n && IsWord(p[to]))
                ++to;
            if (to == from || IsDigit(p[from]) || !same(p + from, to - from))
                continue;
            // The range covers the name only, not the '.' or '$' in front of it.
            if (!out.Add(corpus, verb, line, int(from), int(to - from)))
                return false;
        }
        return true;
    });
    return out.Finish() && finished;
}

} // namespace MirrorReferences

/*
 * Builds a MirrorImage of a MOO server's objects and verbs through a series of ";;" evaluations,
 * each of whose replies starts with the token it was sent with. One probe learns the highest
 * object, the hash the server offers and whether parents() exists. Surveys then walk the object
 * numbers in budget-sized replies, and code batches fetch each verb whose fingerprint does not
 * match its twin in the known image. Next, Take and Retry must be called in turn, with one request
 * awaited at a time. SaveState and Restore carry the whole position to another run.
 */
#include "MirrorCrawl.h"

#include "MooValue.h"

#include <QDataStream>
#include <QIODevice>
#include <QHash>

#include <algorithm>

namespace {

// A task that runs out of ticks or seconds dies with nothing said.
const QLatin1StringView kPause("if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif ");

// A code batch names its verbs in the command: keep the line short.
constexpr int kMostVerbsPerBatch = 200;
// An object whose verbs keep moving while it is read is taken as last seen.
constexpr int kMostResurveys = 2;

// Quoted as a MOO string, so the reply's first item is the token itself.
QString Tok(const QString& token) { return MooStringLiteral(token); }

// Joins the values of verb_args with spaces.
QString ArgsText(const MooValue& args)
{
    QStringList words;
    for (const MooValue& w : args.AsList())
        words << w.AsStr();
    return words.join(QLatin1Char(' '));
}

// A verb whose code is still to fetch. names lets the code reply show whether the place still
// holds the surveyed verb, and size fills batches up to the reply budget.
struct CodeRequest {
    qint64 object = -1;
    int index = 0;
    QString names;
    qint64 size = 0; // the length of the code's literal, as the survey gave it
};

} // namespace

// The whole crawl state. SaveState writes all of it except what is awaited.
struct MirrorCrawl::Impl {
    MirrorImage known;
    MirrorCrawlOptions options;
    State state = State::Running;
    QString error;

    // Which Take function the awaited reply goes to.
    enum class Asked { Nothing, Probe, Survey, Code };
    Asked asked = Asked::Nothing;
    QString awaited;
    bool probed = false;
    MirrorHash hash = MirrorHash::None;
    // The server has parents(), so surveys ask for the list of parents rather than {parent(o)}.
    bool parentsList = false;
    // The highest object number surveyed: options.last capped by max_object(), or max_object()
    // alone when options.last is negative.
    qint64 last = -1;

    // The survey: where the next reply starts, and up to where it goes.
    qint64 nextNumber = 0;
    // Verb places count from 1, as verb_info does.
    int nextIndex = 1;
    int nextProperty = 0; // the head's property names from here
    // The end of the current pass. During a resurvey it is the single object read again.
    qint64 surveyEnd = -1;
    // The position the awaited survey started from, checked against the reply so the crawl cannot
    // stand still.
    qint64 askedNumber = 0; // what the awaited survey was asked
    int askedIndex = 1;
    int askedProperty = 0;

    // Verbs whose code is to fetch, in survey order. inFlight holds the awaited batch, so Retry
    // can put it back in front.
    std::deque<CodeRequest> queue;
    QList<CodeRequest> inFlight;

    // Objects to survey again after the main pass, lowest first. resurveyed counts the times each
    // has been read again.
    std::set<qint64> resurvey;
    QHash<qint64, int> resurveyed;
    bool resurveying = false;

    MirrorImage image;
    QList<MirrorUnreadable> unreadable;
    // The places whose code this crawl fetched.
    QList<std::pair<qint64, int>> fetched;
    MirrorCrawlProgress progress;

    // Retry can turn a failure back into Running.
    void Fail(const QString& why)
    {
        state = State::Failed;
        error = why;
    }

    MirrorObject& ObjectAt(qint64 n)
    {
        auto it = image.objects.find(n);
        if (it == image.objects.end()) {
            it = image.objects.insert(n, MirrorObject{});
            it->number = n;
        }
        return *it;
    }

    // The known verb that stands where this one does: the same names, as
    // many of them before it. Places alone would pair the wrong verbs once
    // one is added or removed above them.
    const MirrorVerb* KnownTwin(const MirrorObject& o, const MirrorVerb& v) const
    {
        // o.verbs holds only the verbs placed before v, because PutVerb runs after this. Example:
        // for verbs "look", "get", "look", the third has one earlier "look", so the second known
        // "look" is returned.
        const auto it = known.objects.constFind(o.number);
        if (it == known.objects.constEnd())
            return nullptr;
        int before = 0;
        for (int i = 0; i + 1 < v.index && i < o.verbs.size(); ++i)
            if (o.verbs[i].names == v.names)
                ++before;
        for (const MirrorVerb& k : it->verbs)
            if (k.names == v.names && before-- == 0)
                return &k;
        return nullptr;
    }

    // Places that no row filled are given E_VERBNF entries, so verb n always sits at o.verbs[n -
    // 1]. Example: two verbs and v.index 5 adds places 3 and 4 as gaps, then appends v.
    static void PutVerb(MirrorObject& o, MirrorVerb v)
    {
        while (o.verbs.size() + 1 < v.index) {
            MirrorVerb gap;
            gap.index = int(o.verbs.size()) + 1;
            gap.error = QStringLiteral("E_VERBNF");
            o.verbs << gap;
        }
        if (v.index <= o.verbs.size())
            o.verbs[v.index - 1] = std::move(v);
        else
            o.verbs << std::move(v);
    }

    // The reply is {token, max_object(), the hash result or an error, whether parents() exists}. A
    // hash value that is not a string leaves MirrorHash::None, so surveys send no fingerprints and
    // every readable verb is fetched.
    bool TakeProbe(const MooValue::Items& items)
    {
        if (items.size() < 4 || !items[1].IsObj()) {
            Fail(QStringLiteral("The server's answer to the probe could not be read."));
            return false;
        }
        const qint64 max = items[1].AsObj();
        last = options.last < 0 ? max : std::min(options.last, max);
        hash = items[2].IsStr() ? MirrorHashOf(items[2].AsStr()) : MirrorHash::None;
        parentsList = items[3].AsInt() != 0;
        probed = true;
        nextNumber = options.first;
        nextIndex = 1;
        nextProperty = 0;
        surveyEnd = last;
        // Example: first 10 and last 300 gives 291 objects. A last below first gives 0.
        progress.objectsTotal = std::max<qint64>(0, last - options.first + 1);
        return true;
    }

    // The reply is {token, next object, next verb, next property chunk, rows}. Each row is
    // {object, first verb, whether verbs() was readable, head or 0, verbs}.
    bool TakeSurvey(const MooValue::Items& items)
    {
        if (items.size() != 5 || !items[1].IsInt() || !items[2].IsInt() || !items[3].IsInt() || !items[4].IsList()) {
            Fail(QStringLiteral("The server's answer to a survey could not be read."));
            return false;
        }
        const qint64 n = items[1].AsInt();
        // Clamped so that the value fits an int.
        const int i = int(std::clamp<qint64>(items[2].AsInt(), 1, 1 << 30));
        const int q = int(std::clamp<qint64>(items[3].AsInt(), 0, 1 << 30));
        // The reply's position must come after the one asked, compared object first, then verb,
        // then property chunk. Example: asked at (#5, 3, 0), a reply at (#5, 3, 0) fails rather
        // than asking the same part forever.
        if (n < askedNumber || (n == askedNumber && (i < askedIndex || (i == askedIndex && q <= askedProperty)))) {
            Fail(QStringLiteral("The survey made no progress at #%1.").arg(askedNumber));
            return false;
        }
        std::set<qint64> seen;
        for (const MooValue& rowValue : items[4].AsList()) {
            const MooValue::Items& row = rowValue.AsList();
            if (row.size() != 5 || !row[0].IsInt() || !row[1].IsInt() || !row[4].IsList()) {
                Fail(QStringLiteral("A row of the survey could not be read."));
                return false;
            }
            const qint64 number = row[0].AsInt();
            seen.insert(number);
            MirrorObject& o = ObjectAt(number);
            o.verbsListed = row[2].AsInt() != 0;
            // A row's first verb is at least 1.
            const int first = int(std::max<qint64>(1, row[1].AsInt()));
            const MooValue::Items& head = row[3].AsList();
            // Only a row that starts at the object's first verb has a five-item head, {name,
            // parents, property-name chunk, object values, chunk start}. Otherwise the head is 0.
            if (head.size() == 5) {
                // The object's head, or the next part of its property names.
                const bool start = head[4].AsInt() == 0;
                o.name = head[0].AsStr();
                o.parents.clear();
                if (head[1].IsList()) {
                    for (const MooValue& p : head[1].AsList())
                        if (p.IsObj())
                            o.parents << p.AsObj();
                } else if (head[1].IsObj()) {
                    o.parents << head[1].AsObj();
                }
                o.parents.removeAll(-1); // parent() of a root is #-1: no parent
                if (start) {
                    o.properties.clear();
                    o.propertiesError.clear();
                    o.objectValues.clear();
                    // A resurveyed object starts with no verbs, so no place keeps a verb from the
                    // earlier read.
                    o.verbs.clear(); // read again from its first verb
                }
                if (head[2].IsErr())
                    o.propertiesError = head[2].AsErr();
                for (const MooValue& p : head[2].AsList())
                    o.properties << p.AsStr();
                // The command gathers these pairs only for #0, in its first chunk.
                for (const MooValue& pair : head[3].AsList()) {
                    const MooValue::Items& pv = pair.AsList();
                    if (pv.size() == 2 && pv[0].IsStr() && pv[1].IsObj())
                        o.objectValues.append({pv[0].AsStr(), pv[1].AsObj()});
                }
            }
            // Verbs in a row take consecutive places from the row's first verb.
            int index = first;
            for (const MooValue& entryValue : row[4].AsList()) {
                const MooValue::Items& e = entryValue.AsList();
                if (e.size() != 4) {
                    Fail(QStringLiteral("A verb of #%1 in the survey could not be read.").arg(number));
                    return false;
                }
                MirrorVerb v;
                v.index = index++;
                v.names = e[0].AsStr();
                ++progress.verbsSeen;
                const MooValue::Items& info = e[1].AsList();
                const MooValue::Items& fp = e[3].AsList();
                // A verb the server would not describe comes as {name or 0, E_PERM, 0, 0}. It is
                // kept as unreadable with that error, or E_INVARG when the shape is short.
                if (e[1].IsErr() || e[3].IsErr() || info.size() < 2 || fp.size() < 2) {
                    v.error = e[1].IsErr() ? e[1].AsErr() : e[3].IsErr() ? e[3].AsErr() : QStringLiteral("E_INVARG");
                    ++progress.verbsUnreadable;
                    PutVerb(o, std::move(v));
                    continue;
                }
                v.readable = true;
                v.owner = info[0].AsObj();
                v.perms = info[1].AsStr();
                v.args = ArgsText(e[2]);
                const QString print = fp[0].IsStr() ? fp[0].AsStr() : QString();
                const qint64 size = fp[1].AsInt();
                const MirrorVerb* twin = KnownTwin(o, v);
                // Code is reused without fetching only when the server gave a fingerprint and it
                // matches the twin's code, ignoring case.
                if (!print.isEmpty() && twin && twin->readable
                    && MirrorFingerprint(hash, twin->code).compare(print, Qt::CaseInsensitive) == 0) {
                    v.code = twin->code;
                    ++progress.verbsUnchanged;
                } else {
                    queue.push_back(CodeRequest{number, v.index, v.names, size});
                }
                PutVerb(o, std::move(v));
            }
        }
        // Numbers passed over without a row are no valid objects (any more).
        for (auto it = image.objects.lowerBound(askedNumber); it != image.objects.end() && it.key() < n;) {
            if (!seen.count(it.key()))
                it = image.objects.erase(it);
            else
                ++it;
        }
        // The position moves only after the whole reply was read, so a failure above leaves it
        // where Retry asks again.
        nextNumber = n;
        nextIndex = i;
        nextProperty = q;
        return true;
    }

    // Rows pair with the awaited batch by position. Each row is {object, place, its names now or
    // an error, its code or an error}.
    bool TakeCode(const MooValue::Items& items)
    {
        if (items.size() != 2 || !items[1].IsList()) {
            Fail(QStringLiteral("The server's answer to a code batch could not be read."));
            return false;
        }
        const MooValue::Items& rows = items[1].AsList();
        QList<CodeRequest> asked = std::exchange(inFlight, {});
        for (qsizetype k = 0; k < asked.size(); ++k) {
            const CodeRequest& r = asked[k];
            // A missing row becomes empty and fails the shape check below.
            const MooValue::Items row = k < qsizetype(rows.size()) ? rows[size_t(k)].AsList() : MooValue::Items{};
            MirrorObject& o = ObjectAt(r.object);
            // A request whose place the image no longer holds is passed over.
            if (r.index > o.verbs.size())
                continue;
            MirrorVerb& v = o.verbs[r.index - 1];
            if (row.size() != 4 || row[0].AsInt() != r.object || row[1].AsInt() != r.index) {
                Fail(QStringLiteral("The server's answer to a code batch could not be read."));
                return false;
            }
            // The place holds another verb now. The object is surveyed again up to kMostResurveys
            // (2) times, and after that the verb is kept as unreadable.
            if (!row[2].IsStr() || row[2].AsStr() != r.names) {
                // The verbs of the object moved since the survey.
                if (resurveyed.value(r.object) < kMostResurveys) {
                    resurvey.insert(r.object);
                } else {
                    v.readable = false;
                    v.code.clear();
                    v.error = row[2].IsErr() ? row[2].AsErr() : QStringLiteral("E_VERBNF");
                    ++progress.verbsUnreadable;
                }
                continue;
            }
            // verb_code failed, for example without permission, so the verb is unreadable with the
            // server's error.
            if (!row[3].IsList()) {
                v.readable = false;
                v.error = row[3].IsErr() ? row[3].AsErr() : QStringLiteral("E_INVARG");
                ++progress.verbsUnreadable;
                continue;
            }
            v.code.clear();
            v.code.reserve(qsizetype(row[3].AsList().size()));
            for (const MooValue& line : row[3].AsList())
                v.code << line.AsStr();
            fetched.append({r.object, r.index});
            ++progress.verbsFetched;
        }
        return true;
    }

    // Done only when nothing is awaited, the main pass is over, and no code or resurvey remains.
    // The unreadable list and its count are rebuilt from the whole image.
    void FinishIfDone()
    {
        if (state != State::Running || !awaited.isEmpty() || !probed)
            return;
        if (nextNumber <= surveyEnd || !queue.empty() || !resurvey.empty())
            return;
        image.first = options.first;
        image.last = last;
        unreadable.clear();
        for (const MirrorObject& o : std::as_const(image.objects))
            for (const MirrorVerb& v : o.verbs)
                if (!v.readable)
                    unreadable.append(MirrorUnreadable{o.number, v.index, v.names, v.error});
        progress.verbsUnreadable = unreadable.size();
        progress.objectsDone = progress.objectsTotal;
        state = State::Done;
    }

    // objectsDone counts the objects before the first one still unfinished. Example: first 0, next
    // survey at #120 and queued code for #97 gives 97.
    void UpdateDone()
    {
        if (!probed)
            return;
        // Past the main pass only a few objects are read again.
        qint64 at = resurveying ? last + 1 : nextNumber;
        if (!inFlight.isEmpty())
            at = std::min(at, inFlight.first().object);
        if (!queue.empty())
            at = std::min(at, queue.front().object);
        progress.objectsDone = std::clamp<qint64>(at - options.first, 0, progress.objectsTotal);
    }
};

// first is at least 0 and replyBudget at least 1000.
MirrorCrawl::MirrorCrawl(MirrorImage known, MirrorCrawlOptions options) : d(std::make_unique<Impl>())
{
    d->known = std::move(known);
    d->options = options;
    d->options.first = std::max<qint64>(0, options.first);
    d->options.replyBudget = std::max(1000, options.replyBudget);
}

MirrorCrawl::~MirrorCrawl() = default;

// The reply is {token, max_object(), string_hash of a fixed string or its error, whether
// function_info knows "parents"}, or {token, error}.
QString MirrorCrawl::ProbeCommand(const QString& token)
{
    const QString t = Tok(token);
    return QStringLiteral(";;try return {") + t
        + QStringLiteral(", max_object(), `call_function(\"string_hash\", \"abc\") ! ANY', "
                         "`function_info(\"parents\") ! ANY' != E_INVARG}; except e (ANY) return {")
        + t + QStringLiteral(", e[1]}; endtry");
}

// Objects are read while the budget lasts: 100 plus the names' length for each readable verb, 40
// for each E_PERM verb, and the head literal's length. Each row gets at least one verb (i == s),
// so every reply moves forward. A verb_info error other than E_PERM ends the object's verbs. A
// head with property names still left makes a row without verbs and repeats the object at the next
// chunk. Example: budget 16000 gives chunks of 1000 names.
QString MirrorCrawl::SurveyCommand(const QString& token, qint64 number, int index, int properties, qint64 last,
                                   int budget, bool hash, bool parentsList)
{
    const QString t = Tok(token);
    const QString b = QString::number(budget);
    // Property names by the chunk: about as many as fit the budget.
    const QString chunk = QString::number(std::max(50, budget / 16));
    // Each reply: {token, next object, next verb, next property name,
    // {{object, first verb, verbs() readable, head or 0, verbs}, ...}}. The
    // head, when a row starts at the object's first verb: {name, parents, a
    // chunk of its own property names, (#0) {{property, object}, ...}, where
    // the chunk starts}. Each verb: {names, {owner, perms}, args,
    // {fingerprint, length of the code's literal}}, or {the name verbs()
    // gives or 0, E_PERM, 0, 0}.
    return QStringLiteral(";;try r = {}; b = 0; n = ") + QString::number(number) + QStringLiteral("; i = ")
        + QString::number(index) + QStringLiteral("; q = ") + QString::number(properties)
        + QStringLiteral("; m = min(") + QString::number(last)
        + QStringLiteral(", toint(max_object())); while (n <= m && b < ") + b + QStringLiteral(") ") + kPause
        + QStringLiteral("o = toobj(n); if (!valid(o)) n = n + 1; i = 1; q = 0; continue; endif "
                         "l = `verbs(o) ! ANY'; h = 0; if (i == 1) p = `properties(o) ! ANY'; "
                         "h = {`o.name ! ANY', ")
        + (parentsList ? QStringLiteral("`parents(o) ! ANY'") : QStringLiteral("{parent(o)}"))
        + QStringLiteral(", typeof(p) == LIST ? p[q + 1..min(length(p), q + ") + chunk
        + QStringLiteral(")] | p, 0, q}; if (n == 0 && q == 0 && typeof(p) == LIST) z = {}; for y in (p) ") + kPause
        + QStringLiteral("if (typeof(w = `o.(y) ! ANY') == OBJ) z = {@z, {y, w}}; endif endfor h[4] = z; endif "
                         "b = b + length(toliteral(h)); if (typeof(p) == LIST && q + ")
        + chunk + QStringLiteral(" < length(p)) r = {@r, {n, 1, typeof(l) == LIST, h, {}}}; q = q + ") + chunk
        + QStringLiteral("; continue; endif q = 0; endif s = i; v = {}; d = 0; while (b < ") + b
        + QStringLiteral(" || i == s) ") + kPause
        + QStringLiteral("x = `verb_info(o, i) ! ANY'; if (typeof(x) == LIST) t = `toliteral(verb_code(o, i)) ! ANY'; "
                         "v = {@v, {x[3], x[1..2], `verb_args(o, i) ! ANY', typeof(t) == STR ? {")
        + (hash ? QStringLiteral("string_hash(t)") : QStringLiteral("0"))
        + QStringLiteral(", length(t)} | t}}; b = b + 100 + length(x[3]); elseif (x == E_PERM) "
                         "v = {@v, {typeof(l) == LIST && i <= length(l) ? l[i] | 0, x, 0, 0}}; b = b + 40; "
                         "else d = 1; break; endif i = i + 1; endwhile r = {@r, {n, s, typeof(l) == LIST, h, v}}; "
                         "if (d) n = n + 1; i = 1; endif endwhile return {")
        + t + QStringLiteral(", n, i, q, r}; except e (ANY) return {") + t + QStringLiteral(", e[1]}; endtry");
}

// Errors of verb_info and verb_code come back in place of names and code, so one missing verb does
// not fail the batch.
QString MirrorCrawl::CodeCommand(const QString& token, const QList<std::pair<qint64, int>>& verbs)
{
    const QString t = Tok(token);
    QStringList pairs;
    pairs.reserve(verbs.size());
    for (const auto& [object, index] : verbs)
        pairs << QLatin1Char('{') + QString::number(object) + QStringLiteral(", ") + QString::number(index)
                + QLatin1Char('}');
    // {object, place, its names now, its code}: the names tell whether the
    // place still holds the verb surveyed.
    return QStringLiteral(";;try r = {}; for p in ({") + pairs.join(QStringLiteral(", ")) + QStringLiteral("}) ")
        + kPause
        + QStringLiteral("o = toobj(p[1]); x = `verb_info(o, p[2]) ! ANY'; "
                         "r = {@r, {@p, typeof(x) == LIST ? x[3] | x, `verb_code(o, p[2]) ! ANY'}}; endfor return {")
        + t + QStringLiteral(", r}; except e (ANY) return {") + t + QStringLiteral(", e[1]}; endtry");
}

// Nothing is asked while not Running, while a reply is awaited or with an empty token. After the
// probe, pending code goes before the next survey, then resurveys follow the main pass.
QString MirrorCrawl::Next(const QString& token)
{
    if (d->state != State::Running || !d->awaited.isEmpty() || token.isEmpty())
        return {};
    if (!d->probed) {
        d->asked = Impl::Asked::Probe;
        d->awaited = token;
        return ProbeCommand(token);
    }
    // The code of what was surveyed first: objects finish in order.
    if (!d->queue.empty()) {
        QList<std::pair<qint64, int>> verbs;
        qint64 size = 0;
        // A batch always takes one verb, however large, then stops at 200 verbs or before the
        // budget is passed. Example: budget 1000 and sizes 600, 300, 200 send the first two.
        while (!d->queue.empty() && verbs.size() < kMostVerbsPerBatch
               && (verbs.isEmpty() || size + d->queue.front().size <= d->options.replyBudget)) {
            const CodeRequest r = d->queue.front();
            d->queue.pop_front();
            size += r.size;
            verbs.append({r.object, r.index});
            d->inFlight.append(r);
        }
        d->asked = Impl::Asked::Code;
        d->awaited = token;
        return CodeCommand(token, verbs);
    }
    // A resurvey reads a single object from its first verb, with surveyEnd set to that object.
    if (d->nextNumber > d->surveyEnd && !d->resurvey.empty()) {
        const qint64 again = *d->resurvey.begin();
        d->resurvey.erase(d->resurvey.begin());
        ++d->resurveyed[again];
        d->resurveying = true;
        d->nextNumber = again;
        d->nextIndex = 1;
        d->nextProperty = 0;
        d->surveyEnd = again;
    }
    if (d->nextNumber > d->surveyEnd) {
        d->FinishIfDone();
        return {};
    }
    d->asked = Impl::Asked::Survey;
    d->awaited = token;
    // Kept so that TakeSurvey can check the reply moved past this position.
    d->askedNumber = d->nextNumber;
    d->askedIndex = d->nextIndex;
    d->askedProperty = d->nextProperty;
    return SurveyCommand(token, d->nextNumber, d->nextIndex, d->nextProperty, d->surveyEnd, d->options.replyBudget,
                         d->hash != MirrorHash::None, d->parentsList);
}

QString MirrorCrawl::Awaited() const
{
    return d->awaited;
}

MirrorCrawl::Reply MirrorCrawl::Take(const MooValue& reply)
{
    const MooValue::Items& items = reply.AsList();
    // A reply whose first item is not the awaited token is not this crawl's.
    if (d->awaited.isEmpty() || items.empty() || !items[0].IsStr() || items[0].AsStr() != d->awaited)
        return Reply::NotOurs;
    // A reply that comes after the crawl stopped running only frees the awaited slot.
    if (d->state != State::Running) {
        d->awaited.clear();
        return Reply::NotOurs;
    }
    d->awaited.clear();
    ++d->progress.evaluations;
    if (items.size() == 2 && items[1].IsErr()) {
        // Caught by the evaluation itself: nothing of it is taken; Retry asks again.
        d->Fail(QStringLiteral("The crawl's evaluation failed: %1").arg(items[1].AsErr()));
        return Reply::Failed;
    }
    bool ok = false;
    switch (d->asked) {
    case Impl::Asked::Probe:
        ok = d->TakeProbe(items);
        break;
    case Impl::Asked::Survey:
        ok = d->TakeSurvey(items);
        break;
    case Impl::Asked::Code:
        ok = d->TakeCode(items);
        break;
    case Impl::Asked::Nothing:
        break;
    }
    d->asked = Impl::Asked::Nothing;
    // A Take function that fails has already set Failed with its reason.
    if (!ok)
        return Reply::Failed;
    d->UpdateDone();
    // The last reply may leave nothing to ask: done now, not at the next call.
    if (d->queue.empty() && d->nextNumber > d->surveyEnd && d->resurvey.empty())
        d->FinishIfDone();
    return Reply::Taken;
}

// A failed crawl runs again with its error cleared. Otherwise only a running crawl with a reply
// due is freed. Done, Cancelled or nothing awaited answers false.
bool MirrorCrawl::Retry()
{
    if (d->state == State::Failed) {
        d->state = State::Running;
        d->error.clear();
    } else if (d->state != State::Running || d->awaited.isEmpty()) {
        return false;
    }
    d->awaited.clear();
    d->asked = Impl::Asked::Nothing;
    // The batch goes again as it was, in front of the rest.
    for (auto it = d->inFlight.crbegin(); it != d->inFlight.crend(); ++it)
        d->queue.push_front(*it);
    d->inFlight.clear();
    return true; // a survey not taken left the position where it was
}

void MirrorCrawl::Cancel()
{
    // A finished crawl stays Done.
    if (d->state == State::Running || d->state == State::Failed)
        d->state = State::Cancelled;
    d->awaited.clear();
}

MirrorCrawl::State MirrorCrawl::state() const
{
    return d->state;
}

QString MirrorCrawl::Error() const
{
    return d->error;
}

MirrorCrawlProgress MirrorCrawl::Progress() const
{
    return d->progress;
}

const QList<MirrorUnreadable>& MirrorCrawl::Unreadable() const
{
    return d->unreadable;
}

MirrorHash MirrorCrawl::Hash() const
{
    return d->hash;
}

bool MirrorCrawl::HasParentsList() const
{
    return d->parentsList;
}

const QList<std::pair<qint64, int>>& MirrorCrawl::Fetched() const
{
    return d->fetched;
}

// "TwMC" and a version: a state of another kind or age is refused.
static constexpr quint32 kStateMagic = 0x54774d43;
static constexpr quint32 kStateVersion = 1;

// Where Qt's container streaming finds them (beside the types).
static QDataStream& operator<<(QDataStream& out, const MirrorVerb& v)
{
    // The place is written as qint32 for a fixed width. Fields are read back in exactly this
    // order.
    return out << qint32(v.index) << v.names << v.readable << v.owner << v.perms << v.args << v.code << v.error;
}

static QDataStream& operator>>(QDataStream& in, MirrorVerb& v)
{
    qint32 index = 0;
    in >> index >> v.names >> v.readable >> v.owner >> v.perms >> v.args >> v.code >> v.error;
    v.index = index;
    return in;
}

static QDataStream& operator<<(QDataStream& out, const MirrorObject& o)
{
    // The count of object values goes first, so the reader knows how many pairs follow.
    out << o.number << o.name << o.parents << o.properties << o.propertiesError << o.verbsListed
        << qint32(o.objectValues.size());
    for (const auto& [name, value] : o.objectValues)
        out << name << value;
    return out << o.verbs;
}

static QDataStream& operator>>(QDataStream& in, MirrorObject& o)
{
    qint32 values = 0;
    in >> o.number >> o.name >> o.parents >> o.properties >> o.propertiesError >> o.verbsListed >> values;
    o.objectValues.clear();
    // Stops at the first stream error, so a damaged count cannot run on.
    for (qint32 k = 0; k < values && in.status() == QDataStream::Ok; ++k) {
        QString name;
        qint64 value = -1;
        in >> name >> value;
        o.objectValues.append({name, value});
    }
    return in >> o.verbs;
}

namespace {

QDataStream& operator<<(QDataStream& out, const CodeRequest& r)
{
    return out << r.object << qint32(r.index) << r.names << r.size;
}

QDataStream& operator>>(QDataStream& in, CodeRequest& r)
{
    qint32 index = 0;
    in >> r.object >> index >> r.names >> r.size;
    r.index = index;
    return in;
}

} // namespace

QByteArray MirrorCrawl::SaveState() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the bytes readable by Restore under any Qt 6 version.
    out.setVersion(QDataStream::Qt_6_0);
    const Impl& i = *d;
    // Nothing awaited is saved, so a restored crawl asks its next request afresh.
    out << kStateMagic << kStateVersion << i.options.first << i.options.last << qint32(i.options.replyBudget)
        << qint32(i.state) << i.error << i.probed << qint32(i.hash) << i.parentsList << i.last << i.nextNumber
        << qint32(i.nextIndex) << qint32(i.nextProperty) << i.surveyEnd << i.resurveying;
    // What was asked and not answered goes in front again, as Retry puts it.
    QList<CodeRequest> queue = i.inFlight;
    queue.append(QList<CodeRequest>(i.queue.begin(), i.queue.end()));
    out << queue << QList<qint64>(i.resurvey.begin(), i.resurvey.end()) << i.resurveyed;
    out << i.image.first << i.image.last << i.image.objects;
    out << qint32(i.fetched.size());
    for (const auto& [object, index] : i.fetched)
        out << object << qint32(index);
    const MirrorCrawlProgress& p = i.progress;
    // objectsTotal and objectsDone are not saved: Restore works them out again.
    out << p.verbsSeen << p.verbsFetched << p.verbsUnchanged << p.verbsUnreadable << qint32(p.evaluations);
    return bytes;
}

std::unique_ptr<MirrorCrawl> MirrorCrawl::Restore(const QByteArray& state, MirrorImage known, QString* error)
{
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    // A wrong magic or version is refused before any other field is read.
    if (magic != kStateMagic || version != kStateVersion) {
        if (error)
            *error = QStringLiteral("Not a saved crawl of this version.");
        return nullptr;
    }
    MirrorCrawlOptions options;
    qint32 budget = 0, stateValue = 0, hash = 0, nextIndex = 1, nextProperty = 0;
    in >> options.first >> options.last >> budget;
    options.replyBudget = budget;
    // The constructor applies the same limits to first and the budget as a new crawl.
    auto crawl = std::make_unique<MirrorCrawl>(std::move(known), options);
    Impl& i = *crawl->d;
    QList<CodeRequest> queue;
    QList<qint64> resurvey;
    qint32 fetched = 0;
    in >> stateValue >> i.error >> i.probed >> hash >> i.parentsList >> i.last >> i.nextNumber >> nextIndex
        >> nextProperty >> i.surveyEnd >> i.resurveying >> queue >> resurvey >> i.resurveyed >> i.image.first
        >> i.image.last >> i.image.objects >> fetched;
    for (qint32 k = 0; k < fetched && in.status() == QDataStream::Ok; ++k) {
        qint64 object = -1;
        qint32 index = 0;
        in >> object >> index;
        i.fetched.append({object, index});
    }
    MirrorCrawlProgress& p = i.progress;
    qint32 evaluations = 0;
    in >> p.verbsSeen >> p.verbsFetched >> p.verbsUnchanged >> p.verbsUnreadable >> evaluations;
    // Stream errors are checked once, after every field was read. A state outside the enum also
    // refuses the save.
    if (in.status() != QDataStream::Ok || stateValue < 0 || stateValue > int(State::Failed)) {
        if (error)
            *error = QStringLiteral("The saved crawl is damaged.");
        return nullptr;
    }
    i.state = State(stateValue);
    i.hash = MirrorHash(hash);
    i.nextIndex = nextIndex;
    i.nextProperty = nextProperty;
    i.queue.assign(queue.begin(), queue.end());
    i.resurvey.insert(resurvey.begin(), resurvey.end());
    p.evaluations = evaluations;
    // Worked out as TakeProbe does.
    if (i.probed)
        p.objectsTotal = std::max<qint64>(0, i.last - i.options.first + 1);
    i.UpdateDone();
    if (i.state == State::Done) {
        i.state = State::Running;
        i.FinishIfDone(); // the list of unreadable verbs again
    }
    return crawl;
}

// While the crawl runs, the image holds only what has been read so far.
const MirrorImage& MirrorCrawl::Image() const
{
    return d->image;
}

MirrorImage MirrorCrawl::TakeImage()
{
    // The image is moved out rather than copied.
    return std::move(d->image);
}

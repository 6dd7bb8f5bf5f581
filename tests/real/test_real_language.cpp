// The server as the judge of Tarnwick's reading of MOO code (MooSyntax,
// FormatLikeTheServer, MooBuiltins): every verb of LambdaCore reads without an
// error and is laid out as the server lists it; mutants of those verbs are
// refused or taken as the server's own compiler (set_verb_code()) refuses or
// takes them, at the line it names; the cases of
// tests/data/moo/language_cases.txt and function_info() are what the core
// tests hold Tarnwick to (TARNWICK_REGENERATE=1 writes them again; otherwise
// they must match). TARNWICK_LANGUAGE_MUTANTS=N judges N mutants instead of
// the usual 3,000.
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <iostream>

#include "../core/LanguageCases.h"
#include "MooBuiltins.h"
#include "MooFormat.h"
#include "MooSyntax.h"
#include "MooTokens.h"
#include "MooValue.h"
#include "RealServer.h"
#include "VerbFetch.h"

namespace {

// An evaluation's command line stays well below the 64 KB the server queues.
constexpr qsizetype kBatchBytes = 16000;
// The default number of mutants; a fixed seed makes the same mutants each run as long as the
// core's verbs stay the same.
constexpr int kMutants = 3000;
constexpr quint32 kMutantSeed = 4711;

// A verb of the core: its object number, its 1-based index among that object's verbs, and its code
// as verb_code() lists it.
struct Verb {
    qint64 object = -1;
    int index = 0;
    QStringList code;
};

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

QString listLiteral(const QStringList& lines)
{
    // A MOO list of string literals, for example {"a = 1;", "return a;"}, each line quoted by
    // MooStringLiteral.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += (i ? QStringLiteral(", ") : QString()) + MooStringLiteral(lines.at(i));
    return out + u'}';
}

QStringList strings(const MooValue& list)
{
    QStringList out;
    for (const MooValue& v : list.AsList())
        out << v.AsStr();
    return out;
}

// Only what the server keeps of a command line (printable ASCII and tab) goes
// back to it unchanged.
bool travels(const QStringList& code)
{
    // A tab passes; any other character outside 0x20..0x7E, an é for example, means the code is
    // not used.
    for (const QString& line : code)
        for (const QChar c : line)
            if (c != u'\t' && (c.unicode() < 0x20 || c.unicode() > 0x7E))
                return false;
    return true;
}

// The line numbers the server gives, in its order.
QList<int> serverLines(const QStringList& errors)
{
    // The line each error message names, in the order the server gave them.
    QList<int> out;
    for (const QString& e : errors)
        out << LanguageCases::ErrorLine(e);
    return out;
}
QList<int> ourLines(const MooSyntax& s)
{
    // Only problems with a positive server line take part, in the order Problems() gives them.
    QList<int> out;
    for (const MooProblem& p : s.Problems())
        if (p.serverLine > 0)
            out << p.serverLine;
    return out;
}

class RealLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dialect comes from the server's version; an unknown version fails the setup.
        dialect = DialectOfServerVersion(RealServer::Made().version);
        ASSERT_NE(dialect, MooDialect::Unknown) << RealServer::Made().version.toStdString();
        ASSERT_TRUE(session.Connect(RealServer::Port()));
        ASSERT_TRUE(session.Login());
        // A scratch verb to compile into. LambdaCore keeps its own quota and
        // gives the wizard none for create().
        const std::optional<MooValue> made = evaluate(QStringLiteral(
            "q = player.ownership_quota; player.ownership_quota = 1; r = create($thing); "
            "player.ownership_quota = q; r.name = \"Language probe\"; "
            "add_verb(r, {player, \"rxd\", \"scratch\"}, {\"this\", \"none\", \"this\"});"));
        ASSERT_TRUE(made.has_value() && made->IsObj());
        // The scratch object's MOO literal, used in every set_verb_code() and verb_code() call and
        // recycled in TearDown.
        probe = ToMooLiteral(*made);
    }

    void TearDown() override
    {
        // "r = 0;" gives r a value, since evaluate returns r after the statements.
        if (!probe.isEmpty())
            evaluate(QStringLiteral("recycle(%1); r = 0;").arg(probe));
        session.Quit();
    }

    // The value r that the statements leave: one evaluation, its reply named
    // by a token. Nothing (and a failure) when the evaluation raised an error
    // or no reply came.
    std::optional<MooValue> evaluate(const QString& statements)
    {
        // The counter is shared by all tests of the process, so every evaluation's token is new
        // and a late reply to an earlier one is never taken.
        static int asked = 0;
        const QString token = QStringLiteral("tw-language-%1").arg(++asked);
        const QString t = MooStringLiteral(token);
        const int from = int(session.Lines().size());
        // On success the reply is {token, r}; on an error it is {token, code, message}, three
        // elements, which the size check below turns into a failure.
        session.Send((QStringLiteral(";;try ") + statements + QStringLiteral(" return {") + t
                      + QStringLiteral(", r}; except e (ANY) return {") + t + QStringLiteral(", e[1], e[2]}; endtry\n"))
                         .toLatin1());
        // Only lines received after the command was sent are searched, for up to 60 seconds.
        const int at = session.WaitForLine(
            [&](const QString& l) { return !VerbFetch::TokenOf(l, token).isEmpty(); }, from, 60000);
        if (at < 0) {
            ADD_FAILURE() << "no reply to " << statements.left(300).toStdString();
            return std::nullopt;
        }
        const std::optional<MooValue> reply = ReadEvalReply(session.Lines().at(at));
        if (!reply || !reply->IsList() || reply->AsList().size() != 2) {
            ADD_FAILURE() << statements.left(300).toStdString() << "\n"
                          << session.Lines().at(at).left(1000).toStdString();
            return std::nullopt;
        }
        return reply->AsList()[1];
    }

    // set_verb_code() of each code in turn on the scratch verb, many to an
    // evaluation: the server's compile errors for each (none: it was stored).
    std::optional<QList<QStringList>> compile(const QList<QStringList>& codes)
    {
        QList<QStringList> out;
        qsizetype next = 0;
        while (next < codes.size()) {
            QString calls;
            const qsizetype first = next;
            // A batch always takes at least one code and keeps adding while the calls stay below
            // kBatchBytes, so the last one added may pass it: codes of 10000 characters go two to
            // a batch (10000, then 20000, stop).
            while (next < codes.size() && (next == first || calls.size() < kBatchBytes)) {
                calls += (next > first ? QStringLiteral(", ") : QString()) + QStringLiteral("set_verb_code(") + probe
                    + QStringLiteral(", \"scratch\", ") + listLiteral(codes.at(next)) + u')';
                ++next;
            }
            // Each set_verb_code() gives a list of error strings, empty when the code was stored.
            const std::optional<MooValue> v = evaluate(QStringLiteral("r = {") + calls + QStringLiteral("};"));
            // Fewer or more results than calls fail the whole compile.
            if (!v || !v->IsList() || qsizetype(v->AsList().size()) != next - first)
                return std::nullopt;
            for (const MooValue& errors : v->AsList())
                out << strings(errors);
        }
        return out;
    }

    // What the server lists for the scratch verb.
    std::optional<QStringList> listing()
    {
        const std::optional<MooValue> v = evaluate(QStringLiteral("r = verb_code(%1, \"scratch\");").arg(probe));
        if (!v || !v->IsList())
            return std::nullopt;
        return strings(*v);
    }

    // The server's built-in functions, as function_info() gives them.
    std::optional<MooBuiltins> serverBuiltins()
    {
        const std::optional<MooValue> info = evaluate(QStringLiteral("r = function_info();"));
        if (!info)
            return std::nullopt;
        QString why;
        // On failure why holds the reason, shown by the expectation below.
        std::optional<MooBuiltins> table = MooBuiltins::FromFunctionInfo(*info, &why);
        EXPECT_TRUE(table.has_value()) << why.toStdString();
        return table;
    }

    // Every verb of every object of the core, as verb_code() lists it: one
    // evaluation per object. The core is what stands below the suite's first
    // object, so a server used before gives the same verbs. Read once per run:
    // the core's verbs do not change.
    const QList<Verb>& coreVerbs()
    {
        // The cache lasts for the whole process; a failed read leaves it empty, so the next call
        // reads again.
        static QList<Verb> verbs;
        if (!verbs.isEmpty())
            return verbs;
        // Every valid object with verbs from #0 up to the object just below the suite's widget.
        const std::optional<MooValue> objects = evaluate(
            QStringLiteral("r = {}; for o in [#0..%1] if (valid(o) && verbs(o)) r = {@r, o}; endif endfor")
                .arg(QStringLiteral("toobj(toint(%1) - 1)").arg(RealServer::Made().widget)));
        if (!objects || !objects->IsList())
            return verbs;
        QList<Verb> read;
        for (const MooValue& o : objects->AsList()) {
            const std::optional<MooValue> codes = evaluate(
                QStringLiteral("r = {}; for i in [1..length(verbs(%1))] r = {@r, verb_code(%1, i)}; endfor")
                    .arg(ToMooLiteral(o)));
            // A failure midway drops everything read so far and returns the empty cache.
            if (!codes || !codes->IsList())
                return verbs;
            int index = 0;
            for (const MooValue& code : codes->AsList())
                read << Verb{o.AsObj(), ++index, strings(code)};
        }
        verbs = read;
        return verbs;
    }

    MooDialect dialect = MooDialect::Unknown;
    RealServer::Session session;
    QString probe;
};

TEST_F(RealLanguageTest, EveryVerbOfTheCoreReadsAndIsLaidOutAsTheServerListsIt)
{
    const std::optional<MooBuiltins> builtins = serverBuiltins();
    ASSERT_TRUE(builtins.has_value());
    const QList<Verb>& verbs = coreVerbs();
    // Far fewer verbs would mean the read stopped short.
    ASSERT_GT(verbs.size(), 1500);
    int lines = 0;
    for (const Verb& v : verbs) {
        lines += int(v.code.size());
        const MooSyntax syntax = MooSyntax::Parse(v.code, dialect, &*builtins);
        const QString where = QStringLiteral("#%1:%2").arg(v.object).arg(v.index);
        for (const MooProblem& p : syntax.Problems())
            if (p.severity == MooSeverity::Error)
                ADD_FAILURE() << where.toStdString() << " line " << p.range.line + 1 << ": " << p.message.toStdString();
        const std::optional<QStringList> listed = FormatLikeTheServer(syntax, &*builtins);
        // A refusal to lay out is shown as "(refused)" so the mismatch reads plainly.
        EXPECT_EQ(listed.value_or(QStringList{QStringLiteral("(refused)")}), v.code) << where.toStdString();
    }
    std::cout << "[ language ] " << verbs.size() << " verbs, " << lines << " lines read and laid out\n";
}

// Mutants of the core's verbs: one token deleted, doubled or swapped with the
// next, or one keyword dropped.
struct Mutant {
    const Verb* from = nullptr;
    QString how;
    QStringList code;
};

QList<Mutant> mutants(const QList<Verb>& verbs, MooDialect dialect, int count, quint32 seed)
{
    // Only non-empty verbs of at most 40 lines that travel to the server unchanged are mutated.
    QList<const Verb*> small;
    for (const Verb& v : verbs)
        if (!v.code.isEmpty() && v.code.size() <= 40 && travels(v.code))
            small << &v;
    QList<Mutant> out;
    QRandomGenerator random(seed);
    while (out.size() < count && !small.isEmpty()) {
        const Verb* v = small.at(random.bounded(int(small.size())));
        QList<MooToken> tokens = LexMoo(v->code, dialect);
        // Comments are removed so each mutation hits code.
        tokens.removeIf([](const MooToken& t) { return t.kind == MooToken::Comment; });
        if (tokens.size() < 2)
            continue;
        // The token's source text, taken from its line between its start and end columns.
        const auto text = [&](const MooToken& t) { return v->code.at(t.line).mid(t.start, t.end - t.start); };
        // 0 deletes a token, 1 doubles it, 2 swaps it with the next, 3 deletes a keyword.
        const int kind = random.bounded(4);
        int i = random.bounded(int(tokens.size()));
        if (kind == 3) {
            QList<int> keywords;
            // Names that are keywords of the dialect but not error names are the candidates for
            // kind 3.
            for (int j = 0; j < tokens.size(); ++j)
                if (tokens.at(j).kind == MooToken::Name && IsMooKeyword(tokens.at(j).text, dialect)
                    && !IsMooErrorName(tokens.at(j).text, dialect))
                    keywords << j;
            if (keywords.isEmpty())
                continue;
            i = keywords.at(random.bounded(int(keywords.size())));
        }
        const MooToken& t = tokens.at(i);
        Mutant m{v, QString(), v->code};
        switch (kind) {
        case 0:
        case 3:
            m.code[t.line].remove(t.start, t.end - t.start);
            m.how = QStringLiteral("%1 %2 deleted").arg(kind == 3 ? QStringLiteral("keyword") : QStringLiteral("token"),
                                                       text(t));
            break;
        case 1:
            // The copy goes right after the token with a space: doubling "=" in "x = 1;" gives "x
            // = = 1;".
            m.code[t.line].insert(t.end, u' ' + text(t));
            m.how = QStringLiteral("token %1 doubled").arg(text(t));
            break;
        default: {
            // A swap needs a following token, and two equal texts would leave the code unchanged,
            // so another verb is drawn.
            if (i + 1 >= tokens.size())
                continue;
            const MooToken& u = tokens.at(i + 1);
            const QString a = text(t), b = text(u);
            if (a == b)
                continue;
            // The later one first, so the earlier one's place still holds.
            m.code[u.line].replace(u.start, u.end - u.start, a);
            m.code[t.line].replace(t.start, t.end - t.start, b);
            m.how = QStringLiteral("tokens %1 and %2 swapped").arg(a, b);
        }
        }
        out << m;
    }
    return out;
}

TEST_F(RealLanguageTest, MutantsAreRefusedWhereTheServerRefusesThem)
{
    const std::optional<MooBuiltins> builtins = serverBuiltins();
    ASSERT_TRUE(builtins.has_value());
    const QList<Verb>& verbs = coreVerbs();
    ASSERT_GT(verbs.size(), 1500);
    // TARNWICK_LANGUAGE_MUTANTS overrides the count; a set but unreadable value gives 0.
    const int count = qEnvironmentVariableIsSet("TARNWICK_LANGUAGE_MUTANTS")
        ? qEnvironmentVariableIntValue("TARNWICK_LANGUAGE_MUTANTS")
        : kMutants;
    const QList<Mutant> all = mutants(verbs, dialect, count, kMutantSeed);
    // The generator must deliver exactly the count asked for.
    ASSERT_EQ(all.size(), count);
    QList<QStringList> codes;
    for (const Mutant& m : all)
        codes << m.code;
    const std::optional<QList<QStringList>> judged = compile(codes);
    ASSERT_TRUE(judged.has_value());
    ASSERT_EQ(judged->size(), all.size());

    int verdicts = 0, bothRefused = 0, lines = 0, refused = 0;
    QMap<QString, QList<int>> disagreements; // what kind -> the mutants
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QStringList& errors = judged->at(i);
        const MooSyntax syntax = MooSyntax::Parse(all.at(i).code, dialect, &*builtins);
        const bool serverRefuses = !errors.isEmpty();
        refused += serverRefuses;
        // The verdicts differ when the server refuses and Tarnwick compiles, or the server stores
        // and Tarnwick refuses.
        if (serverRefuses == syntax.Compiles()) {
            disagreements[serverRefuses ? QStringLiteral("the server refuses, Tarnwick takes")
                                        : QStringLiteral("the server takes, Tarnwick refuses")]
                << int(i);
            continue;
        }
        ++verdicts;
        if (!serverRefuses)
            continue;
        ++bothRefused;
        const QList<int> ours = ourLines(syntax);
        // Only the first error is compared: Tarnwick's first server line against the line of the
        // server's first message.
        if (!ours.isEmpty() && ours.first() == LanguageCases::ErrorLine(errors.first()))
            ++lines;
        else
            disagreements[QStringLiteral("the first error on another line")] << int(i);
    }

    const double verdictShare = 100.0 * verdicts / double(all.size());
    // With no mutant refused by both, the line share counts as 100 rather than dividing by zero.
    const double lineShare = bothRefused ? 100.0 * lines / bothRefused : 100.0;
    std::cout << "[ language ] " << all.size() << " mutants (" << refused << " refused by the server): verdict agrees on "
              << verdicts << " (" << verdictShare << "%), the first error's line on " << lines << " of " << bothRefused
              << " (" << lineShare << "%)\n";
    // QMap iterates its kinds in key order.
    for (auto it = disagreements.cbegin(); it != disagreements.cend(); ++it) {
        std::cout << "[ language ] " << it->size() << " mutants where " << it.key().toStdString() << "\n";
        // The first few of each kind, shortest first: the easiest to read.
        QList<int> shown = *it;
        std::stable_sort(shown.begin(), shown.end(),
                         [&](int a, int b) { return all.at(a).code.size() < all.at(b).code.size(); });
        for (const int i : shown.mid(0, 3)) {
            const MooSyntax syntax = MooSyntax::Parse(all.at(i).code, dialect, &*builtins);
            QString ours;
            for (const MooProblem& p : syntax.Problems())
                if (p.severity == MooSeverity::Error)
                    ours += QStringLiteral("%1 (server line %2); ").arg(p.message).arg(p.serverLine);
            std::cout << "  #" << all.at(i).from->object << ":" << all.at(i).from->index << " with "
                      << all.at(i).how.toStdString() << ":\n    "
                      << all.at(i).code.join(QStringLiteral("\n    ")).toStdString()
                      << "\n  server: " << judged->at(i).join(QStringLiteral(" | ")).toStdString()
                      << "\n  Tarnwick: " << ours.toStdString() << "\n";
        }
    }
    // The verdict must agree on at least 99.5% of mutants, the first error's line on 95% of those
    // both refuse.
    EXPECT_GE(verdictShare, 99.5);
    EXPECT_GE(lineShare, 95.0);
}

TEST_F(RealLanguageTest, TheCasesAreReadAndLaidOutAsTheServerDoes)
{
    const std::optional<MooBuiltins> builtins = serverBuiltins();
    ASSERT_TRUE(builtins.has_value());
    const std::optional<QList<LanguageCases::Case>> cases
        = LanguageCases::Read(QStringLiteral(TARNWICK_FIXTURES "/language_cases.txt"));
    ASSERT_TRUE(cases.has_value());
    ASSERT_GE(cases->size(), 40);

    QList<LanguageCases::Case> recorded;
    int compact = 0;
    for (const LanguageCases::Case& c : *cases) {
        // A case written for another dialect is left out, and so is left out of the recorded file.
        if (!c.For(dialect))
            continue;
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<QList<QStringList>> errors = compile({c.code});
        ASSERT_TRUE(errors.has_value());
        // The recorded case keeps the name and the server's errors; the listing is filled in only
        // when the code was stored.
        LanguageCases::Case r{c.name, QString(), {}, errors->first()};
        const MooSyntax syntax = MooSyntax::Parse(c.code, dialect, &*builtins);
        if (r.errors.isEmpty()) {
            const std::optional<QStringList> listed = listing();
            ASSERT_TRUE(listed.has_value());
            r.code = *listed;
            EXPECT_EQ(FormatLikeTheServer(syntax, &*builtins).value_or(QStringList{QStringLiteral("(refused)")}), r.code)
                << joined(c.code).toStdString();
            // Cases named "compact " that the server stored are counted; at least 20 must be.
            compact += c.name.startsWith(QLatin1String("compact "));
        } else {
            EXPECT_FALSE(syntax.Compiles()) << joined(c.code).toStdString();
            // For refused code every line the server names must match Tarnwick's, in the same
            // order.
            EXPECT_EQ(ourLines(syntax), serverLines(r.errors)) << r.errors.join(QLatin1Char('\n')).toStdString();
        }
        recorded << r;
    }
    EXPECT_GE(compact, 20);

    const QString name = dialect == MooDialect::ToastStunt ? QStringLiteral("toaststunt") : QStringLiteral("lambdamoo");
    const QString path = QStringLiteral(TARNWICK_FIXTURES "/language_printed_%1.txt").arg(name);
    // With TARNWICK_REGENERATE=1 the file is written and nothing is compared.
    if (qEnvironmentVariableIntValue("TARNWICK_REGENERATE") == 1) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString remark = QStringLiteral("# What %1 %2 with LambdaCore made of each verb of language_cases.txt:\n"
                                              "# its listing (verb_code()) once set_verb_code() stored it, or the\n"
                                              "# errors set_verb_code() gave. Written by test_real_language with\n"
                                              "# TARNWICK_REGENERATE=1.\n")
                                   .arg(dialect == MooDialect::ToastStunt ? QStringLiteral("ToastStunt")
                                                                          : QStringLiteral("LambdaMOO"),
                                        RealServer::Made().version);
        f.write(LanguageCases::Write(remark, recorded).toUtf8());
        return;
    }
    const std::optional<QList<LanguageCases::Case>> file = LanguageCases::Read(path);
    ASSERT_TRUE(file.has_value()) << "no " << path.toStdString() << " (TARNWICK_REGENERATE=1 writes it)";
    // The file and this run are compared case by case in the same order.
    ASSERT_EQ(file->size(), recorded.size()) << "TARNWICK_REGENERATE=1 writes it again";
    for (qsizetype i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(recorded.at(i).name.toStdString());
        EXPECT_EQ(file->at(i).name, recorded.at(i).name);
        EXPECT_EQ(file->at(i).code, recorded.at(i).code);
        EXPECT_EQ(file->at(i).errors, recorded.at(i).errors);
    }
}

TEST_F(RealLanguageTest, FunctionInfoIsTheTableOfTheServersSource)
{
    const std::optional<MooValue> info = evaluate(QStringLiteral("r = function_info();"));
    ASSERT_TRUE(info.has_value());
    const std::optional<MooBuiltins> table = MooBuiltins::FromFunctionInfo(*info);
    ASSERT_TRUE(table.has_value());

    const MooBuiltins& source = MooBuiltins::Default(dialect);
    // Same count, and every function the server reports is known with the same signature.
    EXPECT_EQ(table->All().size(), source.All().size());
    for (const MooBuiltin& f : table->All()) {
        const MooBuiltin* ours = source.Find(f.name);
        ASSERT_NE(ours, nullptr) << f.name.toStdString();
        EXPECT_EQ(ours->Signature(), f.Signature());
    }

    const QString name = dialect == MooDialect::ToastStunt ? QStringLiteral("toaststunt") : QStringLiteral("lambdamoo");
    const QString path = QStringLiteral(TARNWICK_FIXTURES "/function_info_%1.txt").arg(name);
    if (qEnvironmentVariableIntValue("TARNWICK_REGENERATE") == 1) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written as an evaluation reply, "=> " and the literal, so ReadEvalReply below reads it
        // back.
        f.write((QStringLiteral("=> ") + ToMooLiteral(*info)).toLatin1() + '\n');
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no " << path.toStdString() << " (TARNWICK_REGENERATE=1 writes it)";
    // trimmed() drops the newline written after the literal.
    const std::optional<MooValue> recorded = ReadEvalReply(QString::fromLatin1(f.readAll()).trimmed());
    ASSERT_TRUE(recorded.has_value());
    EXPECT_TRUE(*recorded == *info) << "TARNWICK_REGENERATE=1 writes it again";
}

} // namespace

// The server as the judge of CodeLayout::SameProgram: every verb of
// tests/data/moo/layout_cases.txt and its near miss are programmed on the real
// server and read back with verb_code(). The server's copy of each must be "the
// same" as what was uploaded, and not the same as the other one. What the server
// printed is kept in layout_printed_<server>.txt for the core tests
// (TARNWICK_REGENERATE=1 writes it again; otherwise it must match).
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "CodeLayout.h"
#include "LayoutCases.h"
#include "MooTokens.h"
#include "MooValue.h"
#include "RealServer.h"

namespace {

// Checks CodeLayout::SameProgram against the server itself. A fixture object gets one verb, and
// each layout case and its near miss are programmed into that verb in turn. The listing that
// verb_code() reads back must count as the same program as its own upload and as a different
// program from the other one. SetUp must create the probe and its verb before any program() call,
// and TearDown recycles the probe. The first test also reprograms each server copy to check it
// comes back unchanged, then either rewrites the per-server printout file or compares against it
// case by case. The second test relists a sample of the core's verbs joined onto one line with
// capitalised keywords, and changes one literal to get a near miss.
QString joined(const QStringList& code)
{
    return code.join(QLatin1Char('\n'));
}

// Each test gets its own session and probe object. program() always targets the same verb, so each
// call replaces the code that the previous call put there.
class RealLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.Connect(RealServer::Port()));
        ASSERT_TRUE(session.Login());
        // The reply lines are joined with spaces so the pattern finds "object number #N" wherever
        // it appears in the reply.
        const std::optional<QStringList> created = session.Converse({"@create $thing named Layout probe"});
        ASSERT_TRUE(created.has_value());
        static const QRegularExpression number(QStringLiteral("object number (#\\d+)"));
        const QRegularExpressionMatch m = number.match(created->join(QLatin1Char(' ')));
        ASSERT_TRUE(m.hasMatch()) << joined(*created).toStdString();
        probe = m.captured(1);
        // The reply must contain the exact line "Verb added (1).", otherwise SetUp stops the test
        // before anything is programmed.
        const std::optional<QStringList> added = session.Converse({"@verb " + probe.toLatin1() + ":probe this none this"});
        ASSERT_TRUE(added.has_value() && added->contains(QStringLiteral("Verb added (1).")));
    }

    void TearDown() override
    {
        // probe stays empty when SetUp failed before the object number was read, so nothing is
        // recycled then.
        if (!probe.isEmpty())
            session.Converse({";recycle(" + probe.toLatin1() + ")"});
        session.Quit();
    }

    // Programs the probe verb with the code, as an upload does; the server's copy,
    // or nothing (with the server's answer in *why) when it was not programmed.
    std::optional<QStringList> program(const QStringList& code, QString* why)
    {
        QList<QByteArray> lines{"@program " + probe.toLatin1() + ":probe"};
        // A code line that starts with '.' is sent with one more '.' in front, so it is not
        // confused with the lone '.' that ends the program; for example ".x" is sent as "..x".
        for (const QString& l : code)
            lines << (l.startsWith(QLatin1Char('.')) ? "." + l.toLatin1() : l.toLatin1());
        lines << ".";
        const std::optional<QStringList> reply = session.Converse(lines);
        // Any reply without the "Verb programmed." line, compile errors included, means not
        // programmed, and the whole reply becomes *why.
        if (!reply || !reply->contains(QStringLiteral("Verb programmed."))) {
            *why = reply ? joined(*reply) : QStringLiteral("no answer");
            return std::nullopt;
        }
        const std::optional<QStringList> listed = session.Converse({";verb_code(" + probe.toLatin1() + ", \"probe\")"});
        if (!listed) {
            *why = QStringLiteral("no answer to verb_code()");
            return std::nullopt;
        }
        // The first reply line that parses as a list is taken as the code; other lines are
        // skipped. If no line parses, the whole listing is reported in *why.
        for (const QString& line : *listed) {
            const std::optional<MooValue> v = ReadEvalReply(line);
            if (!v || !v->IsList())
                continue;
            QStringList copy;
            for (const MooValue& item : v->AsList())
                copy << item.AsStr();
            return copy;
        }
        *why = joined(*listed);
        return std::nullopt;
    }

    RealServer::Session session;
    // The object's literal as captured from the reply, such as "#123". It is empty until SetUp
    // reads it.
    QString probe;
};

TEST_F(RealLayoutTest, TheServersCopyIsTheSameProgramAndANearMissIsNot)
{
    // Unknown means the version string was not recognised, and the test stops there.
    const MooDialect dialect = DialectOfServerVersion(RealServer::Made().version);
    ASSERT_NE(dialect, MooDialect::Unknown) << RealServer::Made().version.toStdString();
    const std::optional<QList<LayoutCases::Case>> cases
        = LayoutCases::Read(QStringLiteral(TARNWICK_FIXTURES "/layout_cases.txt"));
    ASSERT_TRUE(cases.has_value());
    // A floor of 30 cases catches a fixture that was cut short or misread.
    ASSERT_GE(cases->size(), 30);

    QList<LayoutCases::Case> printed;
    for (const LayoutCases::Case& c : *cases) {
        // toastOnly cases are left out on other servers, so they are also absent from printed and
        // from that server's recorded file.
        if (c.toastOnly && dialect != MooDialect::ToastStunt)
            continue;
        SCOPED_TRACE(c.name.toStdString());
        QString why;
        const std::optional<QStringList> copy = program(c.code, &why);
        if (!copy) {
            ADD_FAILURE() << "not programmed:\n" << why.toStdString();
            continue;
        }
        const std::optional<QStringList> nearCopy = program(c.nearMiss, &why);
        if (!nearCopy) {
            ADD_FAILURE() << "near miss not programmed:\n" << why.toStdString();
            continue;
        }

        // The table's near miss is another program to the server too.
        EXPECT_NE(*copy, *nearCopy);
        const auto show = [&](const QStringList& a, const QStringList& b) {
            return ("uploaded:\n" + joined(a) + "\nserver:\n" + joined(b)).toStdString();
        };
        // Each pair of checks runs with the server's dialect and again with Unknown, so
        // SameProgram must reach the same verdicts without knowing the dialect.
        for (const MooDialect d : {dialect, MooDialect::Unknown}) {
            EXPECT_TRUE(CodeLayout::SameProgram(c.code, *copy, d)) << show(c.code, *copy);
            EXPECT_TRUE(CodeLayout::SameProgram(c.nearMiss, *nearCopy, d)) << show(c.nearMiss, *nearCopy);
            // The crossed pairs must differ: each copy must not match the other case's source.
            EXPECT_FALSE(CodeLayout::SameProgram(c.nearMiss, *copy, d)) << show(c.nearMiss, *copy);
            EXPECT_FALSE(CodeLayout::SameProgram(c.code, *nearCopy, d)) << show(c.code, *nearCopy);
        }
        // The server's copy is its own layout: programmed again it comes back unchanged.
        const std::optional<QStringList> again = program(*copy, &why);
        // When reprogramming fails, the comparison sees a one-line list holding the server's
        // answer, so the failure message shows why.
        EXPECT_EQ(again.value_or(QStringList{why}), *copy);

        // The server's copies are kept in place of the uploaded code, in case order, for writing
        // or comparing below.
        printed << LayoutCases::Case{c.name, c.toastOnly, *copy, *nearCopy};
    }

    const QString name = dialect == MooDialect::ToastStunt ? QStringLiteral("toaststunt") : QStringLiteral("lambdamoo");
    const QString path = QStringLiteral(TARNWICK_FIXTURES "/layout_printed_%1.txt").arg(name);
    // Only a value of exactly 1 rewrites the file and skips the comparison; any other value
    // compares.
    if (qEnvironmentVariableIntValue("TARNWICK_REGENERATE") == 1) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString remark = QStringLiteral(
                                   "# What %1 %2 with LambdaCore printed (verb_code()) for each verb of\n"
                                   "# layout_cases.txt and for its near miss. Written by test_real_layout with\n"
                                   "# TARNWICK_REGENERATE=1.\n")
                                   .arg(dialect == MooDialect::ToastStunt ? QStringLiteral("ToastStunt")
                                                                          : QStringLiteral("LambdaMOO"),
                                        RealServer::Made().version);
        f.write(LayoutCases::Write(remark, printed).toUtf8());
        return;
    }
    const std::optional<QList<LayoutCases::Case>> recorded = LayoutCases::Read(path);
    ASSERT_TRUE(recorded.has_value()) << "no " << path.toStdString() << " (TARNWICK_REGENERATE=1 writes it)";
    // The counts must match before the index-by-index loop, since that loop assumes both files
    // list the cases in the same order.
    ASSERT_EQ(recorded->size(), printed.size()) << "TARNWICK_REGENERATE=1 writes it again";
    for (qsizetype i = 0; i < printed.size(); ++i) {
        SCOPED_TRACE(printed.at(i).name.toStdString());
        EXPECT_EQ(recorded->at(i).name, printed.at(i).name);
        EXPECT_EQ(recorded->at(i).code, printed.at(i).code);
        EXPECT_EQ(recorded->at(i).nearMiss, printed.at(i).nearMiss);
    }
}

// LambdaCore's own verbs, as the server lists them, put on one line with the
// keywords in capitals: programmed again they come back as listed, and the rule
// calls them the same; with one literal changed it does not.
TEST_F(RealLayoutTest, TheCoresVerbsOnOneLineAreTheSameProgram)
{
    const MooDialect dialect = DialectOfServerVersion(RealServer::Made().version);
    // A single evaluation collects an {object, verb index} pair for every verb of every valid
    // object, and returns the list as one value line.
    const std::optional<QStringList> found = session.Converse(
        {";;r = {}; for o in [#0..max_object()] if (valid(o)) for i in [1..length(verbs(o))] "
         "r = {@r, {o, i}}; endfor endif endfor return r;"});
    ASSERT_TRUE(found.has_value());
    std::optional<MooValue> all;
    for (const QString& line : *found)
        if (!all)
            all = ReadEvalReply(line);
    ASSERT_TRUE(all.has_value() && all->IsList());
    // More than 1000 verbs confirms that a full core is loaded.
    ASSERT_GT(all->AsList().size(), 1000u);

    int checked = 0;
    // Every seventh verb: a few hundred, from every object of the core.
    for (std::size_t n = 0; n < all->AsList().size(); n += 7) {
        const MooValue::Items& at = all->AsList().at(n).AsList();
        // The argument pair for verb_code(): the object's literal, a comma, then the verb's index.
        const QByteArray ref = ToMooLiteral(at.at(0)).toLatin1() + ", " + QByteArray::number(at.at(1).AsInt());
        SCOPED_TRACE(ref.toStdString());
        const std::optional<QStringList> listed = session.Converse({";verb_code(" + ref + ")"});
        ASSERT_TRUE(listed.has_value());
        std::optional<MooValue> code;
        for (const QString& line : *listed)
            if (!code)
                code = ReadEvalReply(line);
        ASSERT_TRUE(code.has_value() && code->IsList());
        QStringList listing;
        for (const MooValue& l : code->AsList())
            listing << l.AsStr();
        // Verbs with no code are skipped and not counted in checked.
        if (listing.isEmpty())
            continue;

        // Joining with spaces puts the whole verb on one line; for example, "if (x)", "return 1;",
        // "endif" becomes "if (x) return 1; endif".
        QString line = listing.join(QLatin1Char(' '));
        QString nearMiss;
        const QList<MooToken> tokens = LexMoo({line}, dialect);
        // Replacing from the last token backwards keeps the offsets of earlier tokens valid even
        // if a replacement changed the length.
        for (auto t = tokens.crbegin(); t != tokens.crend(); ++t) {
            if (t->kind == MooToken::Name && IsMooKeyword(t->text, dialect))
                line.replace(t->start, t->end - t->start, t->text.toUpper());
        }
        // The capitalised line is lexed again, and the first integer or string literal, whichever
        // comes first, becomes the near miss.
        for (const MooToken& t : LexMoo({line}, dialect)) {
            // "7" becomes "17"; "abc" becomes "abc0".
            if (t.kind == MooToken::Integer) {
                nearMiss = line.left(t.start) + u'1' + line.mid(t.start);
                break;
            }
            if (t.kind == MooToken::String) {
                // t.end - 1 is the closing quote, so the '0' lands inside the string.
                nearMiss = line.left(t.end - 1) + u'0' + line.mid(t.end - 1);
                break;
            }
        }
        QString why;
        const std::optional<QStringList> copy = program({line}, &why);
        if (!copy) {
            ADD_FAILURE() << "not programmed:\n" << line.toStdString() << "\n" << why.toStdString();
            continue;
        }
        // The server lists the one-line, capitalised upload exactly as it listed the original
        // verb, so both layout and keyword case come from the server.
        EXPECT_EQ(*copy, listing);
        EXPECT_TRUE(CodeLayout::SameProgram({line}, *copy, dialect)) << line.toStdString();
        EXPECT_TRUE(CodeLayout::SameProgram({line}, *copy, MooDialect::Unknown)) << line.toStdString();
        // Verbs with no integer or string literal have no near miss and get only the positive
        // checks.
        if (!nearMiss.isEmpty()) {
            EXPECT_FALSE(CodeLayout::SameProgram({nearMiss}, *copy, dialect)) << nearMiss.toStdString();
        }
        ++checked;
    }
    // A floor of 150 catches a run where most sampled verbs were skipped or failed.
    EXPECT_GT(checked, 150);
}

} // namespace

// The server as the judge of ServerInput: the lines read() gets for odd bytes
// are those AsReceived() says, a string literal with a lost character compiles
// and holds less, and ToastStunt reads the chr() rewrite of WithEscapes() back
// as the very bytes the editor showed (LambdaMOO has no chr()).
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "CodeLayout.h"
#include "MooValue.h"
#include "RealServer.h"
#include "ServerInput.h"
#include "TextCodec.h"

namespace {

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

class RealServerInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialect = DialectOfServerVersion(RealServer::Made().version);
        ASSERT_NE(dialect, MooDialect::Unknown) << RealServer::Made().version.toStdString();
        ASSERT_TRUE(session.Connect(RealServer::Port()));
        ASSERT_TRUE(session.Login());
    }

    void TearDown() override
    {
        if (!probe.isEmpty())
            session.Converse({";recycle(" + probe.toLatin1() + ")"});
        session.Quit();
    }

    void makeProbe()
    {
        const std::optional<QStringList> created = session.Converse({"@create $thing named Input probe"});
        ASSERT_TRUE(created.has_value());
        static const QRegularExpression number(QStringLiteral("object number (#\\d+)"));
        const QRegularExpressionMatch m = number.match(joined(*created));
        ASSERT_TRUE(m.hasMatch()) << joined(*created).toStdString();
        probe = m.captured(1);
        const std::optional<QStringList> added = session.Converse({"@verb " + probe.toLatin1() + ":probe this none this"});
        ASSERT_TRUE(added.has_value() && added->contains(QStringLiteral("Verb added (1).")));
    }

    // An upload of the code as the program sends it (one byte per character);
    // the server's answer.
    QStringList program(const QStringList& code)
    {
        QList<QByteArray> lines{"@program " + probe.toLatin1() + ":probe"};
        for (const QString& l : code)
            lines << TextCodec::ToSingleByte(l);
        lines << ".";
        return session.Converse(lines).value_or(QStringList{QStringLiteral("no answer")});
    }

    // The value of an evaluation, or nothing.
    std::optional<MooValue> evaluate(const QByteArray& expression)
    {
        const std::optional<QStringList> reply = session.Converse({";" + expression});
        if (!reply)
            return std::nullopt;
        for (const QString& line : *reply)
            if (std::optional<MooValue> v = ReadEvalReply(line))
                return v;
        return std::nullopt;
    }

    RealServer::Session session;
    MooDialect dialect = MooDialect::Unknown;
    QString probe;
};

// The lines of a read() loop, each told back with toliteral().
TEST_F(RealServerInputTest, ReadGetsTheLinesAsReceivedSays)
{
    const QList<QStringList> sent{
        {QString::fromLatin1("caf\xc3\xa9 na\xefve"), QString::fromUtf8("dash \xe2\x80\x94 and \xe2\x9c\x93")},
        {QString::fromLatin1("ab\x08" "c\x7f" "d"), QString::fromLatin1("\x7f" "x")},
        {QString::fromLatin1("x\ry\ttab"), QString::fromLatin1("a\r")},
        {QStringLiteral("n") + QChar(0) + QString::fromLatin1("u\x01l\x1fl"), QString::fromLatin1("a\x1b[31mb")},
        {QString::fromLatin1("a\xff\xff" "b"), QString::fromLatin1("a\xff\xfb\x01" "bc")},
        {QString::fromLatin1("last\xff"), QStringLiteral("next")},
        {QString::fromLatin1("p\xff\xfaQRS"), QString::fromLatin1("T\xff\xf0U")},
    };
    for (const QStringList& lines : sent) {
        SCOPED_TRACE(joined(lines).toStdString());
        QString pending;
        const QStringList expected = ServerInput::AsReceived(lines, dialect, &pending);
        ASSERT_TRUE(pending.isEmpty());
        QList<QByteArray> commands{";;while (1) l = read(player); if (l == \".\") break; endif "
                                   "player:tell(toliteral(l)); endwhile"};
        for (const QString& l : lines)
            commands << TextCodec::ToSingleByte(l);
        commands << ".";
        const std::optional<QStringList> reply = session.Converse(commands);
        ASSERT_TRUE(reply.has_value());
        QStringList told;
        for (const QString& line : *reply) {
            qsizetype end = 0;
            const std::optional<MooValue> v = ReadMooValue(line, &end);
            if (line.startsWith(QLatin1Char('"')) && v && v->IsStr() && end == line.size())
                told << v->AsStr();
        }
        EXPECT_EQ(told, expected) << joined(*reply).toStdString();
        // Whatever arrives changed was reported as lost.
        ServerInput::Options options;
        options.code = false;
        options.dialect = dialect;
        EXPECT_EQ(ServerInput::Losses(lines, options).isEmpty(), expected == lines);
    }
}

// The texts a string literal is to hold, one byte per character as the editor shows them.
const QStringList kLiteralTexts{
    QString::fromLatin1("na\xefve caf\xe9"),
    QString::fromLatin1("\xe9t\xe9"),
    QString::fromLatin1("quote \" and backslash \\ then \xe0"),
    QString::fromLatin1("a\xfe\x7f\xa0\xb0"),
};

QString literal(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// Programmed as it stands, the literal compiles and holds only what the server received.
TEST_F(RealServerInputTest, ALiteralWithALostCharacterCompilesAndHoldsLess)
{
    makeProbe();
    for (const QString& text : kLiteralTexts) {
        SCOPED_TRACE(text.toStdString());
        const QStringList code{QStringLiteral("return ") + literal(text) + u';'};
        ServerInput::Options options;
        options.dialect = dialect;
        ASSERT_TRUE(ServerInput::FirstLoss(code, options).has_value());
        const QStringList answer = program(code);
        ASSERT_TRUE(answer.contains(QStringLiteral("Verb programmed."))) << joined(answer).toStdString();
        const std::optional<MooValue> value = evaluate(probe.toLatin1() + ":probe()");
        ASSERT_TRUE(value.has_value() && value->IsStr());
        EXPECT_NE(value->AsStr(), text);
        // What it holds is the literal of the line the server received.
        const QStringList received = ServerInput::AsReceived(code, dialect);
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(QStringLiteral("return ") + literal(value->AsStr()) + u';', received.first());
    }
}

TEST_F(RealServerInputTest, ChrRewriteIsReadBackByteForByte)
{
    makeProbe();
    if (dialect != MooDialect::ToastStunt) {
        // LambdaMOO has no way to make such a byte: no chr(), and the rewrite is not offered.
        const QStringList answer = program({QStringLiteral("return chr(233);")});
        EXPECT_TRUE(answer.contains(QStringLiteral("Line 1:  Unknown built-in function: chr"))) << joined(answer).toStdString();
        EXPECT_TRUE(answer.contains(QStringLiteral("Verb not programmed.")));
        ServerInput::Options options;
        options.dialect = dialect;
        EXPECT_FALSE(ServerInput::WithEscapes({QStringLiteral("return ") + literal(kLiteralTexts.first()) + u';'},
                                              options)
                         .has_value());
        return;
    }
    for (const bool wizard : {false, true}) {
        QStringList texts = kLiteralTexts;
        if (wizard)
            texts << QString::fromLatin1("\x1b[1mbold\x1b[0m \xff");
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString() + (wizard ? " (wizard)" : ""));
            ServerInput::Options options;
            options.dialect = dialect;
            options.wizard = wizard;
            const QStringList code{QStringLiteral("return ") + literal(text) + u';'};
            const std::optional<QStringList> rewritten = ServerInput::WithEscapes(code, options);
            ASSERT_TRUE(rewritten.has_value());
            ASSERT_FALSE(ServerInput::FirstLoss(*rewritten, options).has_value()) << joined(*rewritten).toStdString();
            // Without a wizard's rights chr() gives bytes 32 to 254 only: run it so.
            QStringList uploaded = *rewritten;
            if (!wizard)
                uploaded.prepend(QStringLiteral("set_task_perms(#-1);"));
            const QStringList answer = program(uploaded);
            ASSERT_TRUE(answer.contains(QStringLiteral("Verb programmed."))) << joined(answer).toStdString();
            const std::optional<MooValue> value = evaluate(probe.toLatin1() + ":probe()");
            ASSERT_TRUE(value.has_value() && value->IsStr());
            EXPECT_EQ(value->AsStr(), text);
            const std::optional<MooValue> copy = evaluate("verb_code(" + probe.toLatin1() + ", \"probe\")");
            ASSERT_TRUE(copy.has_value() && copy->IsList());
            QStringList serverCode;
            for (const MooValue& line : copy->AsList())
                serverCode << line.AsStr();
            EXPECT_TRUE(CodeLayout::SameProgram(uploaded, serverCode, dialect)) << joined(serverCode).toStdString();
        }
    }
    // The bytes offered to wizards only are refused to others.
    const QStringList answer = program({QStringLiteral("set_task_perms(#-1);"),
                                        QStringLiteral("return {`chr(27) ! ANY', `chr(255) ! ANY', `chr(31) ! ANY'};")});
    ASSERT_TRUE(answer.contains(QStringLiteral("Verb programmed.")));
    const std::optional<MooValue> refused = evaluate(probe.toLatin1() + ":probe()");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(ToMooLiteral(*refused), QStringLiteral("{E_INVARG, E_INVARG, E_INVARG}"));
}

} // namespace

// The test MOO peer against the real server: the same input bytes must get the
// same answer from both, so the peer's tests mean what they say.
#include <QStringList>
#include <gtest/gtest.h>

#include "RealServer.h"
#include "TestMooPeer.h"

namespace {

struct InputCase {
    const char* name;
    QByteArray bytes;
    QStringList answer;
};

// Sends each case's bytes and then "look", and returns the lines each case got
// before the room's description; nothing when an answer did not come.
std::optional<QList<QStringList>> answers(RealServer::Session& s, const QList<InputCase>& cases)
{
    const QString news = QStringLiteral("There is new news.  Type `news' to read all news or `news new' to read just new news.");
    s.Send("connect Wizard\n");
    int from = s.WaitForLine([&](const QString& l) { return l == news; });
    if (from < 0)
        return std::nullopt;
    QList<QStringList> out;
    for (const InputCase& c : cases) {
        s.Send(c.bytes + "look\n");
        const int end = s.WaitForLine([](const QString& l) { return l == QLatin1String("This is all there is right now."); }, from + 1);
        if (end < 1 || s.Lines().value(end - 1) != QLatin1String("The First Room"))
            return std::nullopt;
        out << s.Lines().mid(from + 1, end - 2 - from);
        from = end;
    }
    return out;
}

TEST(RealPeerTest, ThePeerReadsInputLinesAsTheServerDoes)
{
    const QStringList two{QStringLiteral("=> 2")};
    const QList<InputCase> cases = {
        {"LF", ";1+1\n", two},
        {"CR LF", ";1+1\r\n", two},
        {"bare CR between two commands", ";1+1\r;1+1\n", {"=> 2", "=> 2"}},
        {"LF CR, then LF", ";1+1\n\r\n", two},
        {"an empty line", "\n", {}},
        {"control byte dropped", ";1+\x01" "1\n", two},
        {"byte above ASCII dropped", ";1+1\xe9\n", two},
        {"DEL deletes the character before", ";1+2\x7f" "1\n", two},
        {"backspace deletes the character before", ";1+2\x08" "1\n", two},
    };

    RealServer::Session real;
    ASSERT_TRUE(real.Connect(RealServer::Port()));
    const std::optional<QList<QStringList>> fromServer = answers(real, cases);
    real.Quit();
    ASSERT_TRUE(fromServer.has_value()) << real.Lines().join(QLatin1Char('\n')).toStdString();

    TestMooPeer peer;
    RealServer::Session fake;
    ASSERT_TRUE(fake.Connect(peer.Port()));
    const std::optional<QList<QStringList>> fromPeer = answers(fake, cases);
    ASSERT_TRUE(fromPeer.has_value()) << fake.Lines().join(QLatin1Char('\n')).toStdString();

    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(fromServer->at(i), cases[i].answer);
        EXPECT_EQ(fromPeer->at(i), fromServer->at(i));
    }
}

} // namespace

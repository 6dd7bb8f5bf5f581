// LambdaCore's local editing: the reader of "#$# edit" texts and the upload
// that saves them, driven with the real server's transcript j_local_edit.
#include "LocalEdit.h"
#include "ReaderTestHelpers.h"
#include "Transcript.h"
#include "UploadBuilder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using readertest::Q;
using readertest::Std;

// The expected reading of one edit: the name and upload from its header, its text lines, and the
// answer and verb, if any, that LocalEditing derives.
struct Expected {
    const char* name;
    const char* upload;
    QStringList lines;
    LocalEditing::Answer answer;
    std::optional<std::pair<QString, QString>> verb;
};

// Every edit the server sent in j_local_edit, read as the client reads it;
// the lines outside edits pass on untouched.
TEST(LocalEditReader, RealServerTranscript)
{
    const QList<transcript::Event> events = transcript::Conversation(QStringLiteral("j_local_edit"));
    LocalEditReader reader;
    QList<LocalEdit> edits;
    QStringList passed;
    for (const transcript::Event& e : events) {
        if (e.sent)
            continue;
        // Each received line goes to the reader. NotMine lines would reach the terminal, Taken
        // lines belong to an open edit, and Finished closes one, which is then taken out.
        switch (reader.Feed(e.text)) {
        case LocalEditReader::Result::NotMine:
            passed << e.text;
            break;
        case LocalEditReader::Result::Taken:
            break;
        case LocalEditReader::Result::Finished:
            edits << reader.TakeEdit();
            break;
        }
    }
    // The reader not reading and ConnectionLost returning nothing show that every edit in the
    // transcript was closed by its ".".
    EXPECT_FALSE(reader.Reading());
    EXPECT_FALSE(reader.ConnectionLost().has_value());

    // Only the "@program" uploads name a verb; their text is the verb code the transcript carries.
    const std::pair<QString, QString> failer{QStringLiteral("#97"), QStringLiteral("failer")};
    const QStringList code = Q({"x = {1, 2};", "y = 1;", "return x[5];"});
    // Listed in the order the server sent them, since edits are compared by position.
    const Expected expected[] = {
        {"Widget:failer", "@program #97:failer", code, LocalEditing::Answer::Compile, failer},
        {"Widget.description", "@set-note-string #97.description", Q({"A small widget."}), LocalEditing::Answer::Line,
         std::nullopt},
        {"Memo", "@set-note-text #98", Q({"first", ".", ".x", "@abort", "?", "@edit", "", "last"}),
         LocalEditing::Answer::Line, std::nullopt},
        // the core drops the preposition "none" of "this none this"
        {"Widget:failer", "@program #97:failer this  this", code, LocalEditing::Answer::Compile, failer},
        // a subject holding " upload: ": the command is what follows the last one
        {"MOOMail(x upload: @program #97:failer)", "@@sendmail",
         Q({"To:       Wizard (#2)", "Subject:  x upload: @program #97:failer", ""}), LocalEditing::Answer::Line,
         std::nullopt},
    };
    ASSERT_EQ(edits.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < edits.size(); ++i) {
        const LocalEdit& got = edits.at(i);
        const Expected& want = expected[i];
        SCOPED_TRACE(want.upload);
        EXPECT_EQ(got.name.toStdString(), want.name);
        EXPECT_EQ(got.upload.toStdString(), want.upload);
        EXPECT_EQ(Std(got.lines), Std(want.lines));
        EXPECT_TRUE(got.complete);
        // The streamed message is the refusal text, shown only if an upload is refused.
        EXPECT_TRUE(got.uploadSafe) << got.refusal.toStdString();
        EXPECT_EQ(LocalEditing::AnswerOf(got), want.answer);
        EXPECT_EQ(LocalEditing::VerbOf(got), want.verb);
    }

    // No out-of-band line got past the reader, and each listed server line around the edits
    // reached the terminal.
    for (const QString& l : passed)
        EXPECT_FALSE(l.startsWith(QLatin1String("#$#"))) << l.toStdString();
    // what the server said around the edits reaches the terminal
    for (const char* line : {"+local              Ship text to client for local editing.", "Subject:",
                             "That object does not define that verb.", "Verb programmed.", "Line 1:  syntax error"})
        EXPECT_TRUE(passed.contains(QString::fromLatin1(line))) << line;
}

// The uploads built from those edits are the bytes the transcript sent, and
// the server stored the text as it was read (";#98.text" after the upload).
TEST(LocalEditUpload, RealServerTranscript)
{
    const QList<transcript::Event> events = transcript::Conversation(QStringLiteral("j_local_edit"));
    LocalEditReader reader;
    QList<LocalEdit> edits;
    for (const transcript::Event& e : events)
        if (!e.sent && reader.Feed(e.text) == LocalEditReader::Result::Finished)
            edits << reader.TakeEdit();
    ASSERT_EQ(edits.size(), 5);
    // The sent file holds the bytes the client wrote; each upload built below must appear in it.
    const QByteArray sent = transcript::ReadFile(FixturePath(QStringLiteral("j_local_edit.sent")));

    // Each case pairs an edit with the text uploaded for it. The first three use their text
    // unchanged; the later ones send edited texts for edits 0, 3 and 4.
    struct Case {
        int edit;
        QStringList text;
    } cases[] = {
        {0, edits.at(0).lines},
        {1, edits.at(1).lines},
        {2, edits.at(2).lines},
        {0, Q({"x = ;"})},
        {3, Q({"return 1;"})},
        {4, edits.at(4).lines + Q({"body"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(edits.at(c.edit).upload.toStdString() + " / " + c.text.join(QLatin1Char('|')).toStdString());
        // Starts non-empty so the check after the call shows that UploadBytes clears the refusal
        // when it accepts.
        QString refusal = QStringLiteral("not set");
        const QByteArray bytes = LocalEditing::UploadBytes(edits.at(c.edit), c.text, &refusal);
        EXPECT_TRUE(refusal.isEmpty());
        EXPECT_TRUE(sent.contains(bytes)) << bytes.toStdString();
    }

    // The note's special lines, quoted on the way out, came back as they were read.
    bool sawText = false;
    // i + 1 < size keeps the following event in range; the event after the ";#98.text" command is
    // the server's reply.
    for (qsizetype i = 0; i + 1 < events.size(); ++i) {
        if (events.at(i).sent && events.at(i).text == QLatin1String(";#98.text")) {
            EXPECT_EQ(events.at(i + 1).text.toStdString(),
                      "=> {\"first\", \".\", \".x\", \"@abort\", \"?\", \"@edit\", \"\", \"last\"}");
            sawText = true;
        }
    }
    // Fails if the ";#98.text" query never appears in the transcript.
    EXPECT_TRUE(sawText);
}

// What follows each upload: the line reader's prompt, then the answer.
TEST(LocalEditUpload, AnswersInTheTranscript)
{
    const QList<transcript::Event> events = transcript::Conversation(QStringLiteral("j_local_edit"));
    // Each case is an upload command and the received lines expected before the client's next sent
    // line.
    struct Case {
        const char* upload;
        QStringList answer; // the received lines before the next command
    } cases[] = {
        {"@set-note-string #97.description",
         Q({"[Type lines of input; `?' for help; end with `.', `@abort' or `@edit'.]",
            "Set description property of Widget (#97) via :set_description."})},
        {"@set-note-text #98",
         Q({"[Type lines of input; `?' for help; end with `.', `@abort' or `@edit'.]", "Set text of Memo (#98)."})},
        {"@set-note-text #97.nosuchprop",
         Q({"[Type lines of input; `?' for help; end with `.', `@abort' or `@edit'.]", "Error:  Property not found"})},
        {"@@sendmail", Q({"[Type lines of input; use `.' to end or `@abort' to abort the command.]", "Sending...",
                          "Mail actually went to Wizard (#2).", "You have new mail (1) from Wizard (#2).",
                          "Type `help mail' for info on reading it."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upload);
        qsizetype at = -1;
        // The first sent event equal to the command marks where the upload starts.
        for (qsizetype i = 0; i < events.size() && at < 0; ++i)
            if (events.at(i).sent && events.at(i).text == QLatin1String(c.upload))
                at = i;
        ASSERT_GE(at, 0);
        // the text lines and "." follow the command; then the server answers
        qsizetype first = at + 1;
        // Skips the sent lines after it, which are the text and the closing "."; the received
        // lines are then collected until the client sends again.
        while (first < events.size() && events.at(first).sent)
            ++first;
        QStringList got;
        for (qsizetype i = first; i < events.size() && !events.at(i).sent; ++i)
            got << events.at(i).text;
        EXPECT_EQ(Std(got), Std(c.answer));
        ASSERT_FALSE(got.isEmpty());
        // Only the first answer line is the line reader's prompt; the rest are the command's
        // result.
        EXPECT_TRUE(LocalEditing::IsInputPrompt(got.first()));
        for (qsizetype i = 1; i < got.size(); ++i)
            EXPECT_FALSE(LocalEditing::IsInputPrompt(got.at(i))) << got.at(i).toStdString();
    }
    // Text without the bracketed form is no prompt, while a bracketed variant with a line limit
    // still is.
    EXPECT_FALSE(LocalEditing::IsInputPrompt(u"Type lines of input"));
    EXPECT_TRUE(LocalEditing::IsInputPrompt(u"[Type up to 3 lines of input; use `.' to end or `@abort' to abort the command.]"));
}

TEST(LocalEditHeader, Parts)
{
    // header is whether ReadHeader accepts the line; name and upload are checked only when it
    // does.
    struct Case {
        const char* line;
        bool header;
        const char* name;
        const char* upload;
    } cases[] = {
        {"#$# edit name: Widget:failer upload: @program #97:failer", true, "Widget:failer", "@program #97:failer"},
        {"#$# edit name: Evil upload: @program #1:x upload: @set-note-text #98", true, "Evil upload: @program #1:x",
         "@set-note-text #98"},
        {"#$# edit name: A upload: B upload: C upload: @@sendmail", true, "A upload: B upload: C", "@@sendmail"},
        {"#$# edit name:  upload: @@sendmail", true, "", "@@sendmail"},
        {"#$# edit name: My  spaced   name upload: @set-note-text #98", true, "My  spaced   name",
         "@set-note-text #98"},
        {"#$# edit name: X upload: say hi", true, "X", "say hi"},
        // not headers: the decoder took the blank after an empty command
        {"#$# edit name: X upload:", false, "", ""},
        {"#$# edit name: X", false, "", ""},
        {"#$# edit name: Xupload: @@sendmail", false, "", ""},
        {"#$#edit name: X upload: @@sendmail", false, "", ""},
        {"#$# Edit name: X upload: @@sendmail", false, "", ""},
        {" #$# edit name: X upload: @@sendmail", false, "", ""},
        {"#$#mcp version: 2.1 to: 2.1", false, "", ""},
        {"", false, "", ""},
    };
    // The name runs up to the last " upload: ", so it may itself hold " upload: ". It may be empty
    // and keeps its inner blanks. The line must start with exactly "#$# edit name: ", and an empty
    // upload makes no header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<LocalEdit> h = LocalEditing::ReadHeader(QString::fromLatin1(c.line));
        ASSERT_EQ(h.has_value(), c.header);
        if (!h)
            continue;
        EXPECT_EQ(h->name.toStdString(), c.name);
        EXPECT_EQ(h->upload.toStdString(), c.upload);
        EXPECT_TRUE(h->lines.isEmpty());
        EXPECT_FALSE(h->complete);
        // A fresh header holds no lines and is not complete, and its safety flag agrees with
        // whether a refusal text was set.
        EXPECT_EQ(h->uploadSafe, h->refusal.isEmpty());
    }
}

// Only the commands the core's local editing makes may go out.
TEST(LocalEditHeader, SafeUploadCommands)
{
    // "@program" needs #number:verb with optional arguments after one blank. "@set-note-text" and
    // "@set-note-string" need #number or #number.property with nothing after. "@@sendmail" stands
    // alone. Letter case, doubled blanks and any control character all lead to refusal.
    struct Case {
        const char* upload;
        bool safe;
    } cases[] = {
        {"@program #97:failer", true},
        {"@program #97:failer this  this", true},
        {"@program #97:failer this none this", true},
        {"@program #-1:x", true},
        {"@program #97:fail*er", true},
        {"@set-note-text #98", true},
        {"@set-note-text #97.description", true},
        {"@set-note-string #97.description", true},
        {"@set-note-string #98", true},
        {"@@sendmail", true},
        {"", false},
        {"@program #97:failer\r@quit", false},
        {"@program #97:failer\x1b[1m", false},
        {"@program #97:failer\x7f", false},
        {"@set-note-text #98\n", false},
        {"@program Widget:failer", false},
        {"@program $thing:look", false},
        {"@program #97:", false},
        {"@program #97failer", false},
        {"@program  #97:failer", false},
        {"@program", false},
        {"@PROGRAM #97:failer", false},
        {"@set-note-text #97.", false},
        {"@set-note-text #97.a b", false},
        {"@set-note-text Memo", false},
        {"@set-note-text #98 extra", false},
        {"@set-note-string", false},
        {"@set-note-text", false},
        {"@@sendmail x", false},
        {"@sendmail", false},
        {"@quit", false},
        {"say hi", false},
        {"@program#97:failer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upload);
        const QString upload = QString::fromLatin1(c.upload);
        // An empty refusal means the command is accepted.
        const QString why = LocalEditing::UploadRefusal(upload);
        EXPECT_EQ(why.isEmpty(), c.safe) << why.toStdString();
        // a refusal is shown to the user: one printable line
        for (QChar ch : why)
            EXPECT_GE(ch.unicode(), 32);
        // When the same command makes a header, the header carries the same verdict and refusal
        // text.
        const std::optional<LocalEdit> h =
            LocalEditing::ReadHeader(QStringLiteral("#$# edit name: N upload: ") + upload);
        if (h) {
            EXPECT_EQ(h->uploadSafe, c.safe);
            EXPECT_EQ(h->refusal, why);
        }
    }
}

TEST(LocalEditHeader, VerbOfAnUpload)
{
    // obj and verb are the pair VerbOf should return.
    struct Case {
        const char* upload;
        const char* obj; // nullptr: none
        const char* verb;
    } cases[] = {
        {"@program #97:failer", "#97", "failer"},
        {"@program #97:failer this  this", "#97", "failer"},
        {"@program #97:failer this none this", "#97", "failer"},
        {"@program #97:fail*er", "#97", "failer"},
        {"@program #97:g*et", "#97", "get"},
        {"@program #97:*", "#97", "*"},
        {"@program #-1:x", "#-1", "x"},
        {"@set-note-text #98", nullptr, nullptr},
        {"@set-note-string #97.description", nullptr, nullptr},
        {"@@sendmail", nullptr, nullptr},
        {"@program Widget:failer", nullptr, nullptr},
        {"@program #97:failer\r@quit", nullptr, nullptr},
    };
    // A star in a verb name is dropped ("g*et" gives "get") unless the name is only "*". Arguments
    // after the verb are ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upload);
        const std::optional<LocalEdit> h =
            LocalEditing::ReadHeader(QStringLiteral("#$# edit name: N upload: ") + QString::fromLatin1(c.upload));
        ASSERT_TRUE(h.has_value());
        const auto v = LocalEditing::VerbOf(*h);
        ASSERT_EQ(v.has_value(), c.obj != nullptr);
        if (v) {
            EXPECT_EQ(v->first.toStdString(), c.obj);
            EXPECT_EQ(v->second.toStdString(), c.verb);
        }
        // Compile is chosen exactly for uploads starting with "@program ", even refused ones that
        // name no verb, such as "@program Widget:failer".
        EXPECT_EQ(LocalEditing::AnswerOf(*h) == LocalEditing::Answer::Compile,
                  QString::fromLatin1(c.upload).startsWith(QLatin1String("@program ")));
    }
}

// Feeds every line and returns the last result, or NotMine when lines is empty.
LocalEditReader::Result FeedAll(LocalEditReader& r, const QStringList& lines)
{
    LocalEditReader::Result last = LocalEditReader::Result::NotMine;
    for (const QString& l : lines)
        last = r.Feed(l);
    return last;
}

TEST(LocalEditReader, TextLines)
{
    // body is fed after the header; lines is what the finished edit must hold.
    struct Case {
        const char* what;
        QStringList body; // after the header, up to (without) the closing "."
        QStringList lines;
    } cases[] = {
        {"no text", {}, {}},
        {"one more dot taken off", Q({"..", "..x", ".@abort", "...", ". x"}), Q({".", ".x", "@abort", "..", " x"})},
        {"other lines as they are", Q({"?", "@edit", "", " .", "x."}), Q({"?", "@edit", "", " .", "x."})},
        {"a header inside a text is text", Q({"#$# edit name: A upload: @@sendmail", "#$#mcp version: 2.1 to: 2.1"}),
         Q({"#$# edit name: A upload: @@sendmail", "#$#mcp version: 2.1 to: 2.1"})},
    };
    // One leading dot is taken from each line starting with ".", so ".." gives "." and ". x" gives
    // " x". Other lines, headers included, are kept as they are.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalEditReader r;
        EXPECT_EQ(r.Feed(QStringLiteral("#$# edit name: M upload: @set-note-text #98")), LocalEditReader::Result::Taken);
        for (const QString& l : c.body)
            EXPECT_EQ(r.Feed(l), LocalEditReader::Result::Taken);
        EXPECT_TRUE(r.Reading());
        EXPECT_EQ(r.Feed(QStringLiteral(".")), LocalEditReader::Result::Finished);
        const LocalEdit e = r.TakeEdit();
        EXPECT_TRUE(e.complete);
        EXPECT_EQ(Std(e.lines), Std(c.lines));
        // after it, lines are not the reader's again
        EXPECT_EQ(r.Feed(QStringLiteral(".")), LocalEditReader::Result::NotMine);
        EXPECT_EQ(r.Feed(QStringLiteral("x")), LocalEditReader::Result::NotMine);
    }
}

TEST(LocalEditReader, ConnectionLostInAText)
{
    LocalEditReader r;
    EXPECT_FALSE(r.ConnectionLost().has_value());
    FeedAll(r, Q({"#$# edit name: Widget:failer upload: @program #97:failer", "x = 1;", "..y"}));
    // Losing the connection mid-text hands back the edit so far, marked incomplete, with the dot
    // already taken from "..y". The reader is then closed, and a second call gives nothing.
    const std::optional<LocalEdit> e = r.ConnectionLost();
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->complete);
    EXPECT_EQ(e->name.toStdString(), "Widget:failer");
    EXPECT_EQ(Std(e->lines), Std(Q({"x = 1;", ".y"})));
    EXPECT_TRUE(e->uploadSafe);
    EXPECT_FALSE(r.Reading());
    EXPECT_FALSE(r.ConnectionLost().has_value());
    // the next connection's lines are ordinary
    EXPECT_EQ(r.Feed(QStringLiteral(".")), LocalEditReader::Result::NotMine);
}

// A header another player printed, never closed, does not take the session.
TEST(LocalEditReader, TextTooLong)
{
    // lines is how many lines to feed, lineLength is the size of each, and kept is how many the
    // edit keeps when the reader gives up.
    struct Case {
        const char* what;
        int lines;
        qsizetype lineLength;
        int kept;
    } cases[] = {
        {"too many lines", LocalEditReader::kMaxLines + 1, 1, LocalEditReader::kMaxLines},
        {"too many characters", 3, LocalEditReader::kMaxChars / 2, 2},
        {"one huge line", 1, LocalEditReader::kMaxChars + 1, 0},
    };
    // kMaxLines + 1 lines keep kMaxLines. With three lines of kMaxChars / 2, the third would pass
    // kMaxChars, so two are kept. A single line longer than kMaxChars keeps none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalEditReader r;
        r.Feed(QStringLiteral("#$# edit name: X upload: @program #97:failer"));
        const QString line(c.lineLength, QLatin1Char('x'));
        LocalEditReader::Result last = LocalEditReader::Result::Taken;
        int fed = 0;
        // Feeding stops at the first result other than Taken; fed equal to lines shows that the
        // last line is the one that ends the edit.
        while (fed < c.lines && last == LocalEditReader::Result::Taken) {
            last = r.Feed(line);
            ++fed;
        }
        EXPECT_EQ(fed, c.lines);
        EXPECT_EQ(last, LocalEditReader::Result::Finished);
        const LocalEdit e = r.TakeEdit();
        // The edit given up is incomplete, and afterwards the reader takes no more lines, not even
        // ".".
        EXPECT_FALSE(e.complete);
        EXPECT_EQ(e.lines.size(), c.kept);
        EXPECT_FALSE(r.Reading());
        EXPECT_EQ(r.Feed(QStringLiteral("after")), LocalEditReader::Result::NotMine);
        EXPECT_EQ(r.Feed(QStringLiteral(".")), LocalEditReader::Result::NotMine);
    }
}

// Builds an edit from a header named N. The optional is dereferenced unchecked, so the upload must
// be one ReadHeader accepts.
LocalEdit Edit(const char* upload)
{
    return *LocalEditing::ReadHeader(QStringLiteral("#$# edit name: N upload: ") + QString::fromLatin1(upload));
}

// The upload quotes as the compile of a tab does: a tab holding the edit
// (TabLines) sent by UploadBuilder::Build gives the same bytes.
TEST(LocalEditUpload, QuotingAgreesWithTheTabUpload)
{
    // The texts cover dot lines, the line reader's special words in various cases and spacings,
    // empty lines, and non-ASCII and control characters.
    const QStringList texts[] = {
        {},
        Q({"x"}),
        Q({".", "..", ". ", ".x", " ."}),
        Q({"?", "? ", "@abort", "@ABORT  ", "@edit", "@Edit", "@abort;", "@editor"}),
        Q({"", "", "last"}),
        Q({"caf\u00e9", "\u4e00?", "\x7f?", "x\x08."}),
        Q({"first", ".", ".x", "@abort", "?", "@edit", "", "last"}),
    };
    for (const char* upload : {"@program #97:failer", "@set-note-text #98", "@@sendmail"}) {
        LocalEdit e = Edit(upload);
        for (const QStringList& text : texts) {
            SCOPED_TRACE(std::string(upload) + " / " + text.join(QLatin1Char('|')).toStdString());
            // UploadLines gives the command, then each text line with a dot put in front where
            // UploadBuilder::NeedsDot asks, then ".".
            const QStringList lines = LocalEditing::UploadLines(e, text);
            ASSERT_EQ(lines.size(), text.size() + 2);
            EXPECT_EQ(lines.first(), e.upload);
            EXPECT_EQ(lines.last().toStdString(), ".");
            for (qsizetype i = 0; i < text.size(); ++i)
                EXPECT_EQ(lines.at(i + 1), UploadBuilder::NeedsDot(text.at(i)) ? QLatin1Char('.') + text.at(i) : text.at(i));
            // TabLines reads the edit itself, so its lines are set to the text first; the bytes
            // must equal the tab's compiled upload.
            e.lines = text;
            EXPECT_EQ(LocalEditing::UploadBytes(e, text), UploadBuilder::Build(LocalEditing::TabLines(e)));
        }
    }
}

TEST(LocalEditUpload, Refused)
{
    // refusal is a part expected in the message: the problem with the command, or the number of
    // the refused text line.
    struct Case {
        const char* what;
        const char* upload;
        QStringList text;
        const char* refusal; // a part of it
    } cases[] = {
        {"an unknown command", "@quit", Q({"x"}), "\"@quit\" is not a command"},
        {"a command with a CR", "@program #97:failer\r@quit", Q({"x"}), "control character"},
        {"a text line with a CR", "@set-note-text #98", Q({"a", "b\r@quit"}), "Line 2 "},
        {"a text line with an LF", "@program #97:failer", Q({"a\n@quit"}), "Line 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LocalEdit e = Edit(c.upload);
        QString why;
        // A refused upload yields no lines and no bytes, and both calls report the reason.
        EXPECT_TRUE(LocalEditing::UploadLines(e, c.text, &why).isEmpty());
        EXPECT_TRUE(why.contains(QLatin1String(c.refusal))) << why.toStdString();
        EXPECT_TRUE(LocalEditing::UploadBytes(e, c.text, &why).isEmpty());
        EXPECT_TRUE(why.contains(QLatin1String(c.refusal))) << why.toStdString();
    }
    // an edit marked unsafe by whoever holds it stays refused
    LocalEdit e = Edit("@@sendmail");
    e.uploadSafe = false;
    e.refusal = QStringLiteral("held back");
    QString why;
    EXPECT_TRUE(LocalEditing::UploadLines(e, Q({"x"}), &why).isEmpty());
    EXPECT_EQ(why.toStdString(), "held back");
}

} // namespace

/*
 * Checks CommandText::Lines, which cuts typed text into commands: LF, a lone CR and CR LF each end
 * one line, LF followed by CR counts as two breaks, a final break starts no command, and empty
 * text still yields one empty command.
 */
#include "CommandText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row: a label, the text, and the commands expected.
struct Row {
    const char* name;
    QString text;
    QStringList lines;
};

TEST(CommandTextLines, Table)
{
    const Row rows[] = {
        {"one line", "look", {"look"}},
        {"empty text is one empty command", "", {""}},
        {"blanks are kept", "  say hi  ", {"  say hi  "}},
        {"LF", "say a\nsay b", {"say a", "say b"}},
        {"CR alone ends a line too", "say a\rsay b", {"say a", "say b"}},
        {"CR LF is one break", "say a\r\nsay b", {"say a", "say b"}},
        {"LF CR is two breaks", "say a\n\rsay b", {"say a", "", "say b"}},
        {"empty line between is an empty command", "a\n\nb", {"a", "", "b"}},
        {"final break starts no command", "look\n", {"look"}},
        {"final CR LF starts no command", "look\r\n", {"look"}},
        {"two final breaks leave one empty command", "look\n\n", {"look", ""}},
        {"a lone break is one empty command", "\n", {""}},
        {"leading break", "\nlook", {"", "look"}},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row it came from.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommandText::Lines(row.text), row.lines);
    }
}

} // namespace

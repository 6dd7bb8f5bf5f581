#!/usr/bin/env python3
"""Records j_local_edit: LambdaCore's local editing (`@edit-o +local`), in the
form of this folder (see record.py, whose Session it uses).

    record_local_edit.py PORT OUTDIR

The server must be fresh (../../../../shared/moo-server/run-server start DIR PORT):
the script makes its own objects first (#97 Widget with the verb failer, #98 Memo).
"""
import sys

from record import Session


def setup(port):
    s = Session(port)
    s.send("connect Wizard")
    s.send("@create $thing named Widget")
    s.send("@verb #97:failer this none this")
    s.send("@program #97:failer", "x = {1, 2};", "y = 1;", "return x[5];", ".")
    s.send("@describe #97 as A small widget.")
    s.send("@create $note named Memo")
    s.send(';#98:set_text({"first", ".", ".x", "@abort", "?", "@edit", "", "last"})')
    s.send("@quit")


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    setup(port)

    s = Session(port)
    s.send("connect Wizard")
    s.send("@edit-o +local")
    s.send("@edit #97:failer")
    s.send("@edit #97.description")
    s.send("@notedit #98")
    s.send("@edit #97:failer this none this")
    s.send("@send Wizard")
    s.send("x upload: @program #97:failer")
    s.send("@edit #97:nosuchverb")
    # the uploads a client sends back
    s.send("@program #97:failer", "x = {1, 2};", "y = 1;", "return x[5];", ".")
    s.send("@program #97:failer", "x = ;", ".")
    s.send("@set-note-string #97.description", "A small widget.", ".")
    s.send("@set-note-text #98", "first", "..", "..x", ".@abort", ".?", ".@edit", "", "last", ".")
    s.send(";#98.text")
    s.send("@set-note-text #97.nosuchprop", "x", ".")
    s.send("@program #97:failer this  this", "return 1;", ".")
    s.send("@@sendmail", "To:       Wizard (#2)", "Subject:  x upload: @program #97:failer", "", "body", ".")
    s.send("@quit")
    s.save(outdir, "j_local_edit",
           ["LambdaCore's local editing: `@edit-o +local`, then `@edit` of a verb, of a string property, `@notedit` of a",
            "note whose text has lines '.', '.x', '@abort', '?', '@edit', '' (the core doubles the '.' of the first three",
            "kinds only), `@edit` of a verb with its arguments (the core drops the preposition 'none': 'this  this'), `@send`",
            "whose subject (read on the next line) holds ' upload: ', and a verb that does not exist (no edit).",
            "Then the uploads a client sends back and the server's answers: @program (programmed; a compile error),",
            "@set-note-string, @set-note-text with the special lines quoted with one more '.' (stored as sent, as",
            "';#98.text' shows), a property that does not exist, the 'this  this' form (refused: not a preposition),",
            "and @@sendmail."])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Records what a real MOO server (LambdaMOO or ToastStunt with LambdaCore)
keeps of the bytes it is sent, and which string escapes it reads back, in the
form of record.py: s_server_input.raw, .sent and .note.txt.

    record_server_input.py PORT OUTDIR [PREFIX]

The server must be fresh (../../../../shared/moo-server/run-server start DIR PORT
or run-toast): the script makes its own object first.
"""
import re
import sys

from record import Session

READ_LOOP = (';;while (1) l = read(player); if (l == ".") break; endif '
             'player:tell(toliteral(l)); endwhile')

# Each a line sent as it is (bytes as latin-1 characters), then a line feed.
ODD_LINES = [
    "caf\xc3\xa9 na\xefve",  # UTF-8 and ISO 8859-1 letters
    "ab\x08c\x7fd",  # backspace and DEL
    "x\ry\ttab",  # a carriage return inside a line, a tab
    "n\x00u\x01l\x1fl",  # NUL and other control characters
    "a\x1b[31mb",  # ESC
    "a\xff\xffb",  # IAC IAC
    "a\xff\xfb\x01bc",  # IAC WILL ECHO
    "last\xff",  # IAC, then the line feed
    "next",
    "p\xff\xfaQRS",  # IAC SB ... up to IAC SE on the next line
    "T\xff\xf0U",
]


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""
    s = Session(port)
    s.send("connect Wizard")
    s.send(READ_LOOP, *ODD_LINES, ".", quiet=1.5)

    got = s.send("@create $thing named Probe").decode("latin-1")
    obj = re.search(r"object number (#\d+)", got).group(1)
    s.send(f"@verb {obj}:t this none this")
    s.send(f"@program {obj}:t", 'return "caf\xc3\xa9 na\xefve\tand a tab";', ".")
    s.send(f';verb_code({obj}, "t")', f";{obj}:t()")
    s.send(";chr(233)", ';encode_binary("caf", 233)', ';decode_binary("caf~E9")')
    s.send(f"@program {obj}:t", 'return chr("na", 239, "ve caf", 233);', ".")
    s.send(f';verb_code({obj}, "t")', f";{obj}:t()", f";length({obj}:t())")
    s.send(f';set_verb_code({obj}, "t", {{"return \\"caf" + chr(233) + "\\";"}})')
    s.send(f';verb_code({obj}, "t")', f";{obj}:t()")
    s.send(";{chr(27), chr(255), chr(0), chr(31), chr(\"a\", {98, \"c\"})}")
    s.send(f"@program {obj}:t", "set_task_perms(#-1);",
           "return {chr(233), chr(254), chr(127), `chr(31) ! ANY', `chr(255) ! ANY', `chr(27) ! ANY'};", ".")
    s.send(f";{obj}:t()")
    s.send("@quit")
    s.save(outdir, prefix + "s_server_input", [
        "What the server keeps of odd input bytes, and the escapes it reads back.",
        "1) An evaluation reads lines with read() and tells each back with toliteral(): the lines",
        "   sent were " + ", ".join(ascii(l) for l in ODD_LINES) + ", then '.'.",
        "2) A verb programmed with a string holding UTF-8 and ISO 8859-1 letters and a tab: verb_code() and its value.",
        "3) chr(233), encode_binary(), decode_binary() evaluated.",
        "4) A verb programmed with return chr(\"na\", 239, \"ve caf\", 233): verb_code(), its value and length.",
        "5) set_verb_code() with a literal holding byte e9 (made by chr()): verb_code() and the value.",
        "6) chr() of bytes below 32, 255 and 0 as the wizard; then in a verb with set_task_perms(#-1),",
        "   that is with a programmer's rights: 233, 254, 127, and 31, 255, 27 (caught).",
    ])


if __name__ == "__main__":
    main()

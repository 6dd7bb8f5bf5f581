#!/usr/bin/env python3
"""Records the code editor's quiet questions about the language on a real MOO
server (LambdaMOO or ToastStunt with LambdaCore), in the form of record.py:
language_queries.raw, .sent and .note.txt.

    record_language.py PORT OUTDIR [PREFIX]

The server must be fresh (../../../../shared/moo-server/run-server start DIR PORT).
"""
import sys

from record import TOKEN, Session, lit
from record_objects import describe


def functions(n):
    """LanguageQueries::FunctionsCommand."""
    return ";{" + lit(TOKEN + str(n)) + ", server_version(), `function_info() ! ANY'}"


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""
    s = Session(port)
    s.send("connect Wizard")
    s.send(functions(1), quiet=2)
    s.send(describe("#0", 2), quiet=3)
    s.send(describe("#20", 3), quiet=3)
    s.send("@quit")
    s.save(outdir, prefix + "language_queries",
           ["The code editor's questions, each one evaluation answered by one line `=> {token, ...}`:",
            "the built-in functions with server_version() ({token, version, function_info()}), then the",
            "object browser's description of #0 (whose properties name $string_utils and the other",
            "utilities) and of #20 ($string_utils), read for the checks and completions of verb code."])


if __name__ == "__main__":
    main()

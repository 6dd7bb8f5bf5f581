#!/usr/bin/env python3
"""Records transcripts of a real MOO server (LambdaMOO or ToastStunt with LambdaCore)
in the form of this folder: NAME.raw (bytes received), NAME.sent (bytes sent),
NAME.note.txt (what and why, then an interleaved escaped view).

    record.py PORT OUTDIR [PREFIX]

The server must be fresh (../../../../shared/moo-server/run-server start DIR PORT):
the script makes its own objects first (#97 Widget, a programmer Bob).
"""
import re
import socket
import sys
import time

TOKEN = "tw-0000abcd-"
PAUSE = "if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif "


def lit(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def fetch(obj, verb, n):
    """The program's fetch of obj:verb, as VerbFetch::Command builds it."""
    start = obj if re.fullmatch(r"#-?\d+", obj) else "player:my_match_object(" + lit(obj) + ")"
    t = lit(TOKEN + str(n))
    return (";;try o = " + start + "; v = " + lit(verb) + "; if (!valid(o)) return {" + t + ", E_INVIND}; endif "
            "b = !index(v, \" \"); w = \" \" + v + \" \"; s = {}; "
            "while (valid(o)) l = `verbs(o) ! ANY'; if (typeof(l) != LIST) l = {}; j = 0; "
            "while (typeof(x = `verb_info(o, j = j + 1) ! ANY') == LIST || x == E_PERM) " + PAUSE
            + "l = {@l, typeof(x) == LIST ? x[3] | 0}; endwhile endif i = 0; k = 7; "
            "for j in [1..length(l)] " + PAUSE + "if (typeof(n = l[j]) == STR) "
            "m = n == v ? (equal(n, v) ? 1 | 4) | (b && index(t = \" \" + n + \" \", w) ? "
            "(index(t, w, 1) ? 2 | 5) | (b && index(t = \" \" + strsub(n, \"*\", \"\") + \" \", w) ? "
            "(index(t, w, 1) ? 3 | 6) | 7)); if (m < k) i = j; k = m; endif endif endfor "
            "if (i) return {" + t + ", o, i, `verb_info(o, i) ! ANY', `verb_code(o, i) ! ANY', l}; endif "
            "s = {@s, {o, l}}; o = parent(o); endwhile "
            "for p in (s) if ((x = `verb_info(p[1], v) ! ANY') != E_VERBNF) return {" + t
            + ", p[1], typeof(x) == LIST ? (x[3] in p[2]) | 0, x, `verb_code(p[1], v) ! ANY', p[2]}; "
            "endif endfor return {" + t + ", E_VERBNF}; except e (ANY) return {" + t + ", e[1]}; endtry")


class Session:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port))
        self.s.settimeout(0.2)
        self.raw = b""
        self.sent = b""
        self.events = []  # (">>", bytes) or ("<<", bytes)
        self.drain()

    def drain(self, quiet=0.8):
        end = time.time() + quiet
        got = b""
        while time.time() < end:
            try:
                d = self.s.recv(1 << 20)
            except socket.timeout:
                continue
            if not d:
                break
            got += d
            end = time.time() + quiet
        if got:
            self.raw += got
            self.events.append(("<<", got))
        return got

    def send(self, *lines, quiet=0.8):
        data = b"".join(l.encode("latin-1") + b"\n" for l in lines)
        self.s.sendall(data)
        self.sent += data
        self.events.append((">>", data))
        return self.drain(quiet)

    def save(self, outdir, name, about):
        open(f"{outdir}/{name}.raw", "wb").write(self.raw)
        open(f"{outdir}/{name}.sent", "wb").write(self.sent)
        with open(f"{outdir}/{name}.note.txt", "w") as f:
            f.write(f"# scenario: {name}\n")
            for line in about:
                f.write(f"# {line}\n")
            f.write("# '>> ' = bytes sent (escaped), '<< ' = bytes received (escaped, one line per LF)\n")
            f.write("# non-printables shown as \\xNN, backslash as \\\\\n\n")
            partial = b""
            for kind, data in self.events:
                if kind == ">>":
                    f.write(">> " + esc(data) + "\n")
                    continue
                partial += data
                while b"\n" in partial:
                    line, partial = partial.split(b"\n", 1)
                    f.write("<< " + esc(line + b"\n") + "\n")
            if partial:
                f.write("<< " + esc(partial) + "\n")


def esc(b):
    out = ""
    for c in b:
        if c == 0x5C:
            out += "\\\\"
        elif 32 <= c < 127:
            out += chr(c)
        else:
            out += "\\x%02x" % c
    return out


def setup(port):
    s = Session(port)
    s.send("connect Wizard")
    s.send("@create $thing named Widget")
    for verb, code in [
        ("failer", ['"failer: raises E_RANGE on line 3";', 'y = "a\\\\b\\"c";', "return {1}[5];"]),
        ("marker", ['player:tell("***finished***");', "return 1;"]),
    ]:
        s.send(f"@verb #97:{verb} this none this")
        s.send(f"@program #97:{verb}", *code, ".")
    s.send("@verb #97:empty this none this")
    s.send("@verb #97:huge this none this")
    s.send(';;c = {"x = 0;"}; for i in [1..5999] c = {@c, "x = x + 1;"}; endfor c = {@c, "return x;"}; '
           'set_verb_code(#97, "huge", c);', quiet=2)
    s.send("@make-player Bob bob@example.com")
    s.send("@programmer Bob", "yes")
    s.send("@newpassword Bob is secret", "no")
    s.send("@quit")


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""
    setup(port)

    s = Session(port)
    s.send("connect Wizard")
    cases = [("#97", "failer"), ("#97", "huge"), ("#97", "marker"), ("#97", "empty"), ("#97", "look_self"),
             ("#97", "nosuchverb"), ("#99999", "foo"), ("Widget", "failer"), ("$thing", "g"),
             ("nothing", "x"), ("#1", "eject")]
    for n, (obj, verb) in enumerate(cases, 1):
        s.send(fetch(obj, verb, n), quiet=1.5)
    s.send("@quit")
    s.save(outdir, prefix + "c4_fetch_eval",
           ["The program's verb fetch: one evaluation per verb, answered by one line",
            "`=> {token, definer, place, info, code, names of the definer's verbs}`.",
            "Fetched: #97:failer (escapes in its code), #97:huge (6,001 lines, one reply line), #97:marker (code holding",
            "***finished***), #97:empty (never programmed), #97:look_self (inherited from #1), #97:nosuchverb,",
            "#99999:foo, Widget:failer (a name), $thing:g (a corified name, verb 'g*et t*ake', no exact name: the",
            "server's own match), nothing:x, #1:eject (one of three names)."])

    s = Session(port)
    s.send("connect Wizard")
    s.send("@program #97:failer", '"failer: raises E_RANGE on line 3";', 'y = "a\\\\b\\"c";', "return {1}[5];", ".")
    s.send("@program #97:failer", "x = ;", ".")
    s.send("@program #97:nosuchverb", "return 1;", ".")
    s.send("@program #99999:foo", "return 1;", ".")
    s.send("@program nothing:foo", "return 1;", ".")
    s.send("@quit")
    s.save(outdir, prefix + "e5_verdicts",
           ["Every verdict form of @program: programmed; an error ('Line 1:  syntax error', 'Verb not programmed.');",
            "a verb the object does not define, an object that does not exist and a name that matches nothing",
            "(each: the reason, 'Now ignoring code for ...', the prompt, 'Verb code ignored.')."])

    s = Session(port)
    s.send("connect Bob secret")
    s.send("@program #97:failer", "return 1;", ".")
    s.send("@quit")
    s.save(outdir, prefix + "e6_verdict_permission",
           ["A programmer (Bob) programs a verb of the wizard's: 'Permission denied' before and after",
            "'Now programming ...', then 'Verb not programmed.' with no error line."])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Records the object browser's evaluations on a real MOO server (LambdaMOO or
ToastStunt with LambdaCore), in the form of record.py: objects_describe.raw,
.sent and .note.txt.

    record_objects.py PORT OUTDIR [PREFIX]

The server must be fresh (../../../../shared/moo-server/run-server start DIR PORT):
the script makes its own objects first (#97 Widget, #98 Gadget, a programmer Bob #99).
"""
import re
import sys

from record import TOKEN, Session, lit

MAX_CHILDREN = 500
PAUSE = "if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif "


def start(obj):
    return obj if re.fullmatch(r"#-?\d+", obj) else "player:my_match_object(" + lit(obj) + ")"


def describe(obj, n):
    """The program's description of obj, as ObjectBrowse::DescribeCommand builds it."""
    t = lit(TOKEN + str(n))
    return (";;try o = " + start(obj) + "; if (!valid(o)) return {" + t + ", E_INVIND, o}; endif "
            "an = {o}; up = {}; p = parent(o); while (valid(p)) an = {@an, p}; up = {@up, {p, `p.name ! ANY'}}; "
            "p = parent(p); endwhile k = children(o); ch = {}; for c in (k[1..min(length(k), %d)]) " % MAX_CHILDREN
            + PAUSE + "ch = {@ch, {c, `c.name ! ANY'}}; endfor ps = {}; vs = {}; for a in (an) "
            "r = `properties(a) ! ANY'; if (typeof(r) == LIST) q = {}; for n in (r) " + PAUSE
            + "q = {@q, {n, `property_info(o, n) ! ANY', `{o.(n)} ! ANY'}}; endfor r = q; endif "
            "ps = {@ps, {a, r}}; r = `verbs(a) ! ANY'; if (typeof(r) == LIST) q = {}; for i in [1..length(r)] " + PAUSE
            + "q = {@q, {r[i], `verb_info(a, i)[1..2] ! ANY', `verb_args(a, i) ! ANY'}}; endfor r = q; endif "
            "vs = {@vs, {a, r}}; endfor return {" + t + ", o, o.name, o.owner, o.location, "
            "{is_player(o), o.programmer, o.wizard, o.r, o.w, o.f}, up, length(k), ch, ps, vs}; "
            "except e (ANY) return {" + t + ", e[1]}; endtry")


def children(obj, n):
    """ObjectBrowse::ChildrenCommand."""
    t = lit(TOKEN + str(n))
    return (";;try o = " + obj + "; if (!valid(o)) return {" + t + ", E_INVIND, o}; endif k = children(o); ch = {}; "
            "for c in (k[1..min(length(k), %d)]) " % MAX_CHILDREN + PAUSE
            + "ch = {@ch, {c, `c.name ! ANY'}}; endfor return {" + t + ", o, length(k), ch}; "
            "except e (ANY) return {" + t + ", e[1]}; endtry")


def set_property(obj, name, literal, n):
    """ObjectBrowse::SetPropertyCommand with a token."""
    t = lit(TOKEN + str(n))
    return (";;try " + obj + ".(" + lit(name) + ") = " + literal + "; return {" + t + ", 0}; "
            "except e (ANY) return {" + t + ", e[1]}; endtry")


def setup(port):
    s = Session(port)
    s.send("connect Wizard")
    s.send("@create $thing named Widget")
    s.send("@verb #97:testverb this none this")
    s.send('@property #97.color "blue"')
    s.send('@property #97.secret "hidden" ""')
    s.send("@chmod #97 +r")
    s.send("@create #97 named Gadget")
    s.send("@verb #98:gadgetverb this none this")
    s.send("@chmod #97:testverb -r")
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
    n = 0
    for obj in ["#1", "#97", "Widget", "$thing", "#99999", "nothing"]:
        n += 1
        s.send(describe(obj, n), quiet=1.5)
    n += 1
    s.send(children("#97", n), quiet=1.5)
    n += 1
    s.send(children("#99999", n), quiet=1.5)
    n += 1
    s.send(set_property("#98", "color", '{"a\\\\b\\"c", {1, 2.5, #-1, E_PERM, {}}, ""}', n), quiet=1.5)
    n += 1
    s.send(describe("#98", n), quiet=1.5)
    n += 1
    s.send(set_property("#1", "nosuchprop", "1", n), quiet=1.5)
    s.send('@quit')
    bob = Session(port)
    bob.send("connect Bob secret")
    n += 1
    bob.send(describe("#98", n), quiet=1.5)
    n += 1
    bob.send(set_property("#97", "color", '"red"', n), quiet=1.5)
    bob.send("@quit")
    s.raw += bob.raw
    s.sent += bob.sent
    s.events += bob.events
    s.save(outdir, prefix + "objects_describe",
           ["The object browser: one evaluation per object, answered by one line `=> {token, ...}`.",
            "Made first: #97 Widget ($thing's child, +r) with verb testverb (-r), properties color (\"blue\") and",
            "secret (perms \"\"); #98 Gadget (#97's child, not readable) with verb gadgetverb; Bob #99, a programmer.",
            "As Wizard: described #1, #97, Widget, $thing (names matched by player:my_match_object), #99999 (E_INVIND),",
            "nothing (E_INVIND, #-3); children of #97 and #99999; #98.color set to a value with quotes, a backslash",
            "and nested lists, read back by describing #98; a property that does not exist (E_PROPNF).",
            "Then as Bob (a second connection, from `connect Bob secret` on): #98 described (its own lists E_PERM;",
            "of #97: secret's info and value E_PERM, testverb's info and args E_PERM) and #97.color set (E_PERM)."])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Records how a real MOO server (LambdaMOO or ToastStunt with LambdaCore) treats verbs with
unusual names, in the form of record.py: v1_verbnames_make, v2_verbnames_match,
v3_verbnames_program and v4_verbnames_fetch (.raw, .sent, .note.txt).

    record_verbnames.py PORT OUTDIR [PREFIX]

The server must be fresh (../../../../shared/moo-server/run-server start DIR PORT): the script
makes its own objects (#97 Pusher, #98 Starry, #99 Scratch).
"""
import sys

from record import Session, fetch, lit


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""

    s = Session(port)
    s.send("connect Wizard")
    s.send("@create $thing named Pusher")
    s.send("@create $thing named Starry")
    s.send("@create $thing named Scratch")
    # As a programmer types them.
    s.send("@verb #97:pu*sh this none this")
    s.send("@verb #97:p*ut this none this")
    s.send("@verb #97:*foo this none this")
    s.send('@verb #97:"r s" this none this')
    s.send("@verb #98:* this none this")
    s.send('@verb #98:q\\"uote this none this')
    s.send('@verb #98:"a b c" this none this')
    # The command parser's quote: this makes one verb named "quote this none this".
    s.send('@verb #99:q"uote this none this')
    # add_verb takes any string.
    s.send(';add_verb(#99, {player, "rxd", "x\\\\y"}, {"this", "none", "this"})')
    s.send(';add_verb(#99, {player, "rxd", "k,l m"}, {"this", "none", "this"})')
    for obj, n, code in [("#97", 1, '"push";'), ("#97", 2, "return 1 / 0;"), ("#97", 3, '"foo";'),
                         ("#97", 4, "return 2 / 0;"), ("#98", 1, '"star";'), ("#98", 2, '"quote";'),
                         ("#98", 3, '"abc";')]:
        s.send(";set_verb_code(%s, %d, {%s})" % (obj, n, lit(code)))
    s.send("@verbs #97", "@verbs #98", "@verbs #99", ";verbs(#98)")
    s.send("@quit")
    s.save(outdir, prefix + "v1_verbnames_make",
           ["Verbs with unusual names made as a programmer makes them. #97 Pusher: @verb pu*sh, p*ut, *foo and",
            "\"r s\" (two names). #98 Starry: @verb * first, then q\\\"uote (the backslash keeps the quote: the verb",
            "q\"uote) and \"a b c\" (three names); each @verb after * warns 'already defined' for every name, since",
            "* answers to every word. #99 Scratch: @verb #99:q\"uote this none this makes ONE verb named",
            "'quote this none this' (the command parser's quotes group words); add_verb() takes any string",
            "(x\\y, 'k,l m'). Each verb gets its code by its place (set_verb_code(o, N, ...)). @verbs and verbs()",
            "list every verb's names as a MOO value: q\\\"uote, x\\\\y escaped, 'k,l m' holding a comma."])

    s = Session(port)
    s.send("connect Wizard")
    for word in ["pu", "push", "p", "put", "pu*sh", "foo", "*foo", "r", "r s"]:
        s.send(";verb_info(#97, %s)" % lit(word))
    for word in ["*", 'q"uote', "a", "b", "a b c", "zzz", ""]:
        s.send(";verb_info(#98, %s)" % lit(word))
    s.send(";verb_info(#98, 2)", ";verb_code(#98, 3)", ";verb_code(#98, \"a\")", ";verb_info(#98, 4)")
    s.send("@list #97:push", "@list #97:pu*sh", '@list #98:"q\\"uote"', "@list# #98:2", "@list# #98:3")
    s.send(";#97:put()")
    s.send(";#97:r()")
    s.send("@dump #97", quiet=1.5)
    s.send("@dump #98", quiet=1.5)
    s.send("@quit")
    s.save(outdir, prefix + "v2_verbnames_match",
           ["The server's own match of a verb descriptor (verb_info/verb_code with a string): the first verb of the",
            "object whose names match, '*' in a name marking where abbreviations stop; 'pu' reaches pu*sh, 'p' p*ut,",
            "and on #98 every word (also 'q\"uote', 'a b c' and '') reaches the verb '*', which comes first. An",
            "integer descriptor is the verb's place (verb_info(#98, 2) is q\"uote; 4 is E_VERBNF). @list by a name",
            "gives the first match too (@list #98:\"q\\\"uote\" lists *), @list# by place lists the verb itself",
            "(#98:q\"uote, #98:\"a b c\": names with a blank written as a literal, a quote not). Tracebacks name the",
            "verb by all its names (#97:p*ut, #97:r s). @dump writes @args #97:\"<names>\" (quotes not escaped) and",
            "@program #97:<first name without its stars, kept when it begins with one> (push, *foo, r); on #98 it",
            "stops after the verb '*' (LambdaCore: the rest are 'invisible')."])

    s = Session(port)
    s.send("connect Wizard")
    codes = ";{verb_code(#97, 1), verb_code(#97, 2), verb_code(#97, 3), verb_code(#98, 1), verb_code(#98, 2), " \
            "verb_code(#98, 3)}"
    for header, code in [("@program #97:pu", '"pu reaches pu*sh";'),
                         ("@program #97:pu*sh", '"pu*sh is push";'),
                         ("@program #97:p*ut", '"p*ut is put";'),
                         ("@program #97:*foo", '"*foo as it is";'),
                         ("@program #97:foo", '"foo reaches *foo";'),
                         ("@program #98:*", '"star";'),
                         ('@program #98:"q\\"uote"', '"q-quote by name";'),
                         ("@program #98:a", '"a by name";'),
                         ("@program# #98:2", '"q-quote by place";'),
                         ("@program# #98:3", '"abc by place";'),
                         ('@program #98:"q\\"uote" (2)', '"the header with its place";'),
                         ("@program# #98:9", '"out of range";')]:
        s.send(header, code, ".")
        s.send(codes)
    s.send("@quit")
    s.save(outdir, prefix + "v3_verbnames_program",
           ["LambdaCore's @program <obj>:<word>: the word is read by the command parser (quotes group, a backslash",
            "keeps the next character), every '*' is taken out when the first is not its first character, and the",
            "verb is the first of the object's own verbs that the server matches with it. After each upload all six",
            "codes are listed to show which verb changed. pu, pu*sh (read as push) reach pu*sh; p*ut reaches p*ut;",
            "*foo (kept as it is) reaches no verb ('That object does not have that verb definition.', the code",
            "ignored) while foo reaches *foo; on #98 the name forms of q\"uote and a b c program '*' (the first",
            "match) and only @program# <obj>:<place> reaches them ('Now programming Starry:q\"uote(2).'). The",
            "header with its place sent as it stands is refused before any verb is looked up ('\"(2)\" is not a",
            "valid direct object specifier.', the code ignored); @program# with a place past the end: 'Verb number",
            "out of range.'."])

    s = Session(port)
    s.send("connect Wizard")
    s.send("@verbs #97")
    s.send("@verbs #98")
    cases = [("#97", "pu*sh"), ("#97", "push"), ("#97", "pu"), ("#97", "p*ut"), ("#97", "*foo"), ("#97", "foo"),
             ("#97", "r s"), ("#97", "s"), ("#98", "*"), ("#98", 'q"uote'), ("#98", 'Q"UOTE'), ("#98", "a b c"),
             ("#98", "b"), ("#98", "zzz"), ("#99", "x\\y"), ("#99", "k,l m"), ("#99", "quote"), ("$thing", "get"),
             ("#97", "look_self")]
    for n, (obj, verb) in enumerate(cases, 1):
        s.send(fetch(obj, verb, n), quiet=1.5)
    s.send("@quit")
    s.save(outdir, prefix + "v4_verbnames_fetch",
           ["The program's verb fetch (VerbFetch::Command) of verbs with unusual names: it finds the verb by its",
            "exact names (the names string, one name, one name without its stars; case first counting), on the",
            "object and then its ancestors, and only then by the server's own match; the answer is",
            "{token, definer, place, info, code, names of the definer's verbs}. pu*sh, push -> #97 verb 1; pu (no",
            "exact name) -> the server's match, pu*sh; *foo and foo -> verb 3; 'r s' and s -> verb 4; on #98 *, q\"uote",
            "(also Q\"UOTE) and 'a b c', b each their own verb, zzz -> '*' by the server's match; #99 x\\y, 'k,l m',",
            "quote -> 'quote this none this'; $thing get -> g*et t*ake on #5 (verb 1); look_self -> #1 (verb 11)."])


if __name__ == "__main__":
    main()

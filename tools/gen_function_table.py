#!/usr/bin/env python3
"""Generates the guest function table and guest_functions.h from the
declarations in the guest sources.

    GUEST_FN(module, 0xADDRESS, ARM|THUMB, code_name) { ... }   a body
    GUEST_EXTERN(module, 0xADDRESS, ARM|THUMB, code_name);      no body yet
    GUEST_ALIAS(other_name, code_name);                         a second name

The table has one record per body, in module order and then address order.
guest_functions.h has, for every declared name, the prototype and
`name__sym` (address, mode, host function, next declared entry of the
module), so that calls name their callee once. Sizes, first words, CRC-32
and overlay signatures are completed at boot from the cartridge image.

Checks: unknown modules, odd addresses, two declarations of one address or
one name that disagree, an extern line for a name that has a body, aliases
of unknown names, and return addresses written at call sites that lie
outside their function (before its entry or at or past the next declared
entry of its module).
"""
import argparse
import os
import re
import sys

MODULES = ["main", "itcm", "dtcm"] + ["ov%03d" % i for i in range(62)]
NUM = r"(0x[0-9A-Fa-f]+|\d+)"
DECL = re.compile(r"\b(GUEST_FN|GUEST_EXTERN)\(\s*(\w+)\s*,\s*" + NUM + r"\s*,\s*(ARM|THUMB)\s*,\s*(\w+)\s*\)")
ALIAS = re.compile(r"\bGUEST_ALIAS\(\s*(\w+)\s*,\s*(\w+)\s*\)")
# Call forms whose last argument, when it is a plain number, is a return
# address (or a branch address) inside the calling function.
SITE_MACROS = {
    "CALL": 2,         # CALL(callee, ret)
    "CALL_REG": 2,     # CALL_REG(target, ret)
    "IRQ_DISABLE": 1,  # IRQ_DISABLE(ret)
    "IRQ_RESTORE": 2,  # IRQ_RESTORE(state, ret)
    "RETURN_TO": 2,    # RETURN_TO(target, from)
    "POP_RETURN": 1,   # POP_RETURN(from)
}
SITE_CALL = re.compile(r"\b(" + "|".join(SITE_MACROS) + r")\s*\(")
LITERAL = re.compile(r"^\s*(0x[0-9A-Fa-f]+|\d+)u?\s*(\|\s*1u?\s*)?$")


def strip_comments(text):
    """Blanks comments and string/char literals, keeping line breaks."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_args(text, start):
    """Arguments of the call whose '(' is at text[start]; None if unclosed."""
    depth, args, cur = 0, [], []
    for i in range(start, len(text)):
        c = text[i]
        if c == "(":
            depth += 1
            if depth == 1:
                continue
        elif c == ")":
            depth -= 1
            if depth == 0:
                args.append("".join(cur))
                return args
        elif c == "," and depth == 1:
            args.append("".join(cur))
            cur = []
            continue
        cur.append(c)
    return None


def body_span(text, pos):
    """The span of the brace block that starts after pos, or None."""
    i = text.find("{", pos)
    if i < 0:
        return None
    semi = text.find(";", pos)
    if 0 <= semi < i:
        return None
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "{":
            depth += 1
        elif text[j] == "}":
            depth -= 1
            if depth == 0:
                return (i, j)
    return None


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def collect(paths):
    decls, aliases, bodies, errors = [], [], [], []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            raw = f.read()
        text = strip_comments(raw)
        for m in DECL.finditer(text):
            kind, module, addr, mode, name = m.groups()
            where = "%s:%d" % (path, line_of(text, m.start()))
            if module not in MODULES:
                errors.append("%s: unknown module %s" % (where, module))
                continue
            address = int(addr, 0)
            if address & 1 or address > 0xFFFFFFFF:
                errors.append("%s: bad guest address %s" % (where, addr))
                continue
            body = kind == "GUEST_FN"
            decls.append({"module": MODULES.index(module), "address": address, "thumb": mode == "THUMB",
                          "name": name, "where": where, "body": body})
            if body:
                span = body_span(text, m.end())
                if span:
                    bodies.append((name, path, text, span))
        for m in ALIAS.finditer(text):
            aliases.append((m.group(1), m.group(2), "%s:%d" % (path, line_of(text, m.start()))))
    return decls, aliases, bodies, errors


def resolve(decls, aliases, errors):
    """One symbol per name; checks that every declaration of it agrees."""
    syms, by_key = {}, {}
    for d in decls:
        key = (d["module"], d["address"])
        other = by_key.get(key)
        if other and other["name"] != d["name"]:
            errors.append("%s: %s %08x is %s here and %s at %s (one address, one name: use GUEST_ALIAS)"
                          % (d["where"], MODULES[d["module"]], d["address"], d["name"], other["name"], other["where"]))
            continue
        by_key.setdefault(key, d)
        s = syms.get(d["name"])
        if s is None:
            syms[d["name"]] = dict(d)
            continue
        if (s["module"], s["address"], s["thumb"]) != (d["module"], d["address"], d["thumb"]):
            errors.append("%s: %s is declared as %s %08x %s here and as %s %08x %s at %s"
                          % (d["where"], d["name"], MODULES[d["module"]], d["address"], "THUMB" if d["thumb"] else "ARM",
                             MODULES[s["module"]], s["address"], "THUMB" if s["thumb"] else "ARM", s["where"]))
        elif s["body"] and d["body"]:
            errors.append("%s: %s has a second body (first at %s)" % (d["where"], d["name"], s["where"]))
        elif s["body"] or d["body"]:
            body, ext = (s, d) if s["body"] else (d, s)
            errors.append("%s: %s has its body at %s: delete this extern line" % (ext["where"], d["name"], body["where"]))
            syms[d["name"]] = dict(body)
    alias_syms = {}
    for alias, name, where in aliases:
        if name not in syms:
            errors.append("%s: alias %s of unknown name %s" % (where, alias, name))
        elif alias in syms or (alias in alias_syms and alias_syms[alias] != name):
            errors.append("%s: alias %s is already a name" % (where, alias))
        else:
            alias_syms[alias] = name
    # The next declared entry of each module bounds a function's range.
    per_module = {}
    for s in syms.values():
        per_module.setdefault(s["module"], set()).add(s["address"])
    for s in syms.values():
        later = [a for a in per_module[s["module"]] if a > s["address"]]
        s["limit"] = min(later) if later else 0xFFFFFFFF
    return syms, alias_syms


def check_sites(syms, bodies, errors):
    for name, path, text, (start, end) in bodies:
        s = syms.get(name)
        if not s:
            continue
        entry, limit = s["address"], s["limit"]
        for m in SITE_CALL.finditer(text, start, end):
            args = split_args(text, m.end() - 1)
            want = SITE_MACROS[m.group(1)]
            if not args or len(args) != want:
                continue
            lit = LITERAL.match(args[-1])
            if not lit:
                continue
            value = int(lit.group(1), 0) & ~1
            if not (entry < value < limit) and not (m.group(1) in ("RETURN_TO", "POP_RETURN") and value == entry):
                errors.append("%s:%d: %s in %s at %08x names %08x, outside the function (%08x..%08x)"
                              % (path, line_of(text, m.start()), m.group(1), name, entry, value, entry,
                                 limit))


def render_table(syms):
    records = sorted((s for s in syms.values() if s["body"]), key=lambda s: (s["module"], s["address"]))
    out = ["// Generated by tools/gen_function_table.py. Do not edit.",
           '#include "dispatch.h"', ""]
    for r in records:
        out.append("void %s(CpuContext *ctx);" % r["name"])
    out.append("")
    out.append("static GuestFunctionRecord records[] = {")
    for r in records:
        out.append("    {%d, 0x%08X, 0, %d, %s, {0, 0, 0, 0}, 0}," % (r["module"], r["address"], 1 if r["thumb"] else 0,
                                                                    r["name"]))
    if not records:
        out.append("    {0, 0, 0, 0, nullptr, {0, 0, 0, 0}, 0},")
    out.append("};")
    out.append("")
    out.append("FunctionTable guest_function_table = {")
    out.append("    0,")
    out.append('    "QMLE",')
    out.append("    {" + ", ".join('"%s"' % m for m in MODULES) + "},")
    out.append("    %d," % len(MODULES))
    out.append("    {},")
    out.append("    {},")
    out.append("    0,")
    out.append("    nullptr,")
    out.append("    %d," % len(records))
    out.append("    records,")
    out.append("};")
    return "\n".join(out) + "\n"


def render_header(syms, alias_syms):
    out = ["// Generated by tools/gen_function_table.py from the guest declarations. Do not edit.",
           "// Every guest function the program names: its prototype and name__sym.",
           "// Functions without a body are weak, so calls to them reach the dispatcher.",
           "#pragma once", ""]
    for s in sorted(syms.values(), key=lambda s: (s["module"], s["address"])):
        weak = "" if s["body"] else " __attribute__((weak))"
        out.append("void %s(CpuContext *ctx)%s;" % (s["name"], weak))
        out.append("inline constexpr GuestSym %s__sym = {0x%08X, %d, %s, 0x%08X};"
                   % (s["name"], s["address"], 1 if s["thumb"] else 0, s["name"], s["limit"]))
    for alias in sorted(alias_syms):
        out.append("inline constexpr GuestSym %s__sym = %s__sym;" % (alias, alias_syms[alias]))
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sources", required=True, help="file listing the guest sources, one a line")
    ap.add_argument("--out", help="the function table (C++)")
    ap.add_argument("--header", help="guest_functions.h")
    args = ap.parse_args()
    with open(args.sources, encoding="utf-8") as f:
        paths = [line.strip() for line in f if line.strip()]
    decls, aliases, bodies, errors = collect(paths)
    syms, alias_syms = resolve(decls, aliases, errors)
    check_sites(syms, bodies, errors)
    if errors:
        for e in errors:
            print("gen_function_table: " + e, file=sys.stderr)
        return 1
    if args.out:
        write_if_changed(args.out, render_table(syms))
    if args.header:
        write_if_changed(args.header, render_header(syms, alias_syms))
    return 0


if __name__ == "__main__":
    sys.exit(main())

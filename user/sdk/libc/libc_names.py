#!/usr/bin/env python3
"""The C library's public names, read from its headers (include/), so that a
public function is its header line and its source, and nothing else names it
by hand.

The headers are run through the C preprocessor (the compiler's own, so every
#if and macro reads as a program's compile reads it) and the declarations at
their top level are read: function prototypes, extern objects, typedefs and
struct definitions. math.h's names belong to libm, the rest to libc. What the
headers cannot say is in name_exceptions.tsv: the names declared on purpose
without a definition, and the names the library defines without any header
declaring them that the host's own libraries define too (a compiler's calls,
newlib's internals).

From them come the host build's renames (each public name NAME becomes
vl_NAME) and the host tests' declarations of the vl_ forms (the build runs
"libc_names.py host-names DIR"), the list of names in docs/programs.md
(tools/gen-docs) and the names test libc.host_names checks against the built
library.

  libc_names.py [--cc COMPILER] host-names DIR
"""
import argparse
import glob
import os
import re
import subprocess
import sys

LIBC = os.path.dirname(os.path.abspath(__file__))
INCLUDE = os.path.join(LIBC, "include")
EXCEPTIONS = os.path.join(LIBC, "name_exceptions.tsv")

IDENT = re.compile(r"[A-Za-z_]\w*")
# The attributes the host tests' declarations keep: they change the code a
# call makes. The rest (format checks) would only warn at the tests' calls,
# which pass bad formats on purpose.
KEPT_ATTRIBUTES = ("noreturn", "returns_twice")
STRUCT_TAG = re.compile(r"\b(struct|union|enum)\s+([A-Za-z_]\w*)")


class Declaration:
    """A name a header declares at its top level: kind is "function" or
    "object"; text the declaration as the preprocessor leaves it, on one line,
    without its semicolon and without the attributes the host tests drop; lib
    "libm" for math.h's names, else "libc"."""

    def __init__(self, header, kind, name, text):
        self.header, self.kind, self.name, self.text = header, kind, name, text
        self.lib = "libm" if header == "math.h" else "libc"


class Type:
    """A typedef or a struct, union or enum definition of a header: names are
    the typedef names it declares, tag its tag (or None)."""

    def __init__(self, header, text, names, tag):
        self.header, self.text, self.names, self.tag = header, text, names, tag
        self.lib = "libm" if header == "math.h" else "libc"


class Headers:
    """Everything the headers declare, as one view of them (host: as the host
    build's sources see them, with VORN_LIBC_HOST defined)."""

    def __init__(self, declarations, types):
        self.declarations, self.types = declarations, types

    def names(self):
        return [d.name for d in self.declarations]

    def type_names(self):
        return {n for t in self.types for n in t.names}

    def tags(self):
        return {t.tag for t in self.types if t.tag}


def headers():
    """The public headers' names, in order (the build's dependencies glob the
    same files)."""
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(INCLUDE, "*.h")))


def compiler_include(cc):
    out = subprocess.run([cc, "-print-resource-dir"], capture_output=True, text=True,
                         check=True).stdout.strip()
    return os.path.join(out, "include")


def preprocessed(cc, host):
    """The headers preprocessed as one C translation unit, with line markers."""
    unit = "".join("#include <%s>\n" % h for h in headers())
    command = [cc, "-E", "-x", "c", "-std=c11", "-ffreestanding", "-nostdinc",
               "-isystem", INCLUDE, "-isystem", compiler_include(cc), "-"]
    if host:
        command.insert(-1, "-DVORN_LIBC_HOST=1")
    return subprocess.run(command, input=unit, capture_output=True, text=True,
                          check=True).stdout


def statements(text):
    """The top-level statements (up to a ';' outside braces) of each of our
    headers, as (header, statement) pairs in order."""
    include = os.path.realpath(INCLUDE)
    marker = re.compile(r'^# \d+ "(.*)"')
    out = []
    pending = {}
    current = None
    for line in text.splitlines():
        m = marker.match(line)
        if m:
            path = os.path.realpath(m.group(1)) if not m.group(1).startswith("<") else ""
            current = os.path.relpath(path, include) if path.startswith(include + os.sep) else None
            continue
        if current is None:
            continue
        buf = pending.get(current, "") + " " + line
        while True:
            end, following = statement_end(buf)
            if end < 0:
                break
            statement = " ".join(buf[:end].split())
            if statement:
                out.append((current, statement))
            buf = buf[following:]
        pending[current] = buf
    for header, rest in pending.items():
        if rest.strip():
            raise ValueError("%s: a declaration without its ';': %s" % (header, rest.strip()))
    return out


def statement_end(text):
    """Where the first statement ends and the next starts: at the first ';'
    outside braces and parentheses (left out), or after the '}' that ends a
    function's body (read refuses that statement); -1, -1 for none yet."""
    depth = 0
    opened = 0
    for i, c in enumerate(text):
        if c in "({[":
            if depth == 0:
                opened = i
            depth += 1
        elif c in ")}]":
            depth -= 1
            head = text[:opened]
            if (c == "}" and depth == 0 and head.rstrip().endswith(")")
                    and not re.search(r"\b(typedef|struct|union|enum)\b", head)):
                return i + 1, i + 1
        elif c == ";" and depth == 0:
            return i, i + 1
    return -1, -1


def closing(text, start):
    """The index just past the bracket that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] in "({[":
            depth += 1
        elif text[i] in ")}]":
            depth -= 1
            if depth == 0:
                return i + 1
    raise ValueError("unbalanced: " + text)


def attributes(text, keep):
    """text with each __attribute__((...)) removed, except those whose
    content is one of keep."""
    out = ""
    rest = text
    while True:
        at = rest.find("__attribute__")
        if at < 0:
            return " ".join((out + rest).split())
        start = rest.index("(", at)
        end = closing(rest, start)
        inner = rest[start + 2:end - 2].strip()
        out += rest[:at] + (rest[at:end] if inner in keep else "")
        rest = rest[end:]


def without_bodies(text):
    """text with every {...} left out (a struct's members)."""
    while "{" in text:
        start = text.index("{")
        text = text[:start] + text[closing(text, start):]
    return text


def read(header, statement):
    """A Declaration or a Type for one statement; ValueError for anything
    else (a header's top level holds only these)."""
    bare = attributes(statement, ())
    words = IDENT.findall(without_bodies(bare))
    if words and words[0] == "typedef":
        outer = without_bodies(bare)
        pointer = re.search(r"\(\s*\*\s*([A-Za-z_]\w*)\s*\)", outer)
        names = [pointer.group(1)] if pointer else [
            IDENT.findall(re.sub(r"\[[^]]*\]", "", part))[-1] for part in outer.split(",")]
        tag = STRUCT_TAG.search(outer)
        return Type(header, statement, names, tag.group(2) if tag and "{" in bare else None)
    if "{" in bare:
        tag = STRUCT_TAG.match(bare)
        if tag and bare.endswith("}"):
            return Type(header, statement, [], tag.group(2))
        raise ValueError("%s: only declarations belong in a public header: %s"
                         % (header, statement))
    paren = bare.find("(")
    if paren >= 0:
        name = IDENT.findall(bare[:paren])
        if not name:
            raise ValueError("%s: cannot find the function's name: %s" % (header, statement))
        return Declaration(header, "function", name[-1], attributes(statement, KEPT_ATTRIBUTES))
    if words and words[0] == "extern":
        return Declaration(header, "object", words[-1], statement)
    raise ValueError("%s: neither a prototype nor an extern object: %s" % (header, statement))


def read_headers(cc="clang", host=False):
    declarations, types, seen = [], [], set()
    for header, statement in statements(preprocessed(cc, host)):
        item = read(header, statement)
        if isinstance(item, Type):
            types.append(item)
        elif item.name not in seen:
            seen.add(item.name)
            declarations.append(item)
    return Headers(declarations, types)


def exceptions(path=EXCEPTIONS):
    """name_exceptions.tsv: (declared_only, undeclared): the names declared
    without a definition, in order, and the undeclared ones by name, each
    with its declaration for the host tests ("-": none)."""
    declared_only, undeclared = [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "declared-only" and len(fields) == 2:
                declared_only.append(fields[1])
            elif fields[0] == "undeclared" and len(fields) == 3:
                undeclared[fields[1]] = fields[2]
            else:
                raise ValueError("%s:%d: expected declared-only NAME or undeclared NAME "
                                 "DECLARATION" % (path, number))
    return declared_only, undeclared


def vl_form(text, name, type_names, tags):
    """A declaration with its name and the headers' own types under vl_
    names: the host tests' view of it."""
    text = STRUCT_TAG.sub(lambda m: m.group(1) + " " + ("vl_" if m.group(2) in tags else "")
                          + m.group(2), text)
    text = re.sub(r"\b([A-Za-z_]\w*)\b",
                  lambda m: "vl_" + m.group(1) if m.group(1) in type_names else m.group(1), text)
    if name is not None:
        bare = attributes(text, ())
        paren = bare.find("(")
        head = bare[:paren] if paren >= 0 else bare
        # The declared name is the last word before the parameters (the last
        # word of an object's declaration); rename that occurrence only.
        at = [m for m in IDENT.finditer(text) if m.group(0) == name]
        if not at or name not in IDENT.findall(head):
            raise ValueError("cannot find %s in %s" % (name, text))
        first = at[0] if paren >= 0 else at[-1]
        text = text[:first.start()] + "vl_" + name + text[first.end():]
    return text


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


FROM = "Generated from the headers of user/sdk/libc/include by user/sdk/libc/libc_names.py; " \
       "do not edit."


def host_names(cc, out):
    """Writes the host build's renames (host_names.h, libm_host_names.h) and
    the host tests' declarations (vl.hpp, vl_math.hpp) into out."""
    view = read_headers(cc, host=True)
    declared_only, undeclared = exceptions()
    type_names, tags = view.type_names(), view.tags()
    renames = {"libc": [], "libm": []}
    declared = {"libc": [], "libm": []}
    types = {"libc": [], "libm": []}
    for d in view.declarations:
        renames[d.lib].append("#define %s vl_%s\n" % (d.name, d.name))
        if d.name not in declared_only:
            declared[d.lib].append(vl_form(d.text, d.name, type_names, tags) + ";\n")
    for name, text in undeclared.items():
        renames["libc"].append("#define %s vl_%s\n" % (name, name))
        if text != "-":
            declared["libc"].append(vl_form(text, name, type_names, tags) + ";\n")
    for t in view.types:
        types[t.lib].append(vl_form(t.text, None, type_names, tags) + ";\n")
    write_if_changed(os.path.join(out, "host_names.h"), """/* %s
 * Included first in every source of the C library's host build (tests/libc):
 * its public names get a vl_ prefix, so the test program holds them beside
 * the host's own C library and compares the two. */
#ifndef VORN_LIBC_HOST_NAMES_H
#define VORN_LIBC_HOST_NAMES_H

%s
#endif
""" % (FROM, "".join(renames["libc"])))
    write_if_changed(os.path.join(out, "libm_host_names.h"), """/* %s
 * Included first, after the C library's renames, in every source of the host
 * build of math.h's functions: their names get a vl_ prefix too. */
#ifndef VORN_LIBM_HOST_NAMES_H
#define VORN_LIBM_HOST_NAMES_H

%s
#endif
""" % (FROM, "".join(renames["libm"])))
    write_if_changed(os.path.join(out, "vl.hpp"), """// %s
// The SDK's C library as the host tests see it: its public functions and
// types under their vl_ names, beside the host's own C library.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "heap.h"

extern "C" {

%s
%s
} // extern "C"
""" % (FROM, "".join(types["libc"]), "".join(declared["libc"])))
    write_if_changed(os.path.join(out, "vl_math.hpp"), """// %s
// math.h's functions as the host tests see them: under their vl_ names,
// beside the host's own libm.
#pragma once

extern "C" {

%s
%s
} // extern "C"
""" % (FROM, "".join(types["libm"]), "".join(declared["libm"])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cc", default="clang", help="the C compiler whose preprocessor reads "
                        "the headers (default clang)")
    parser.add_argument("what", choices=["host-names"])
    parser.add_argument("dir")
    args = parser.parse_args()
    try:
        host_names(args.cc, args.dir)
    except (ValueError, subprocess.CalledProcessError) as e:
        sys.exit("libc_names.py: %s" % (e.stderr if hasattr(e, "stderr") and e.stderr else e))


if __name__ == "__main__":
    main()

"""The kernel's start-up stages as the stage table (kernel/orik/kelt/stages.tsv)
lists them, for the tools that need them besides the build: tools/gen-docs
(docs/architecture.md's stage table), ./vorn profile (the stages' functions)
and the tests (the lines a boot shows, in order).

  python3 -m vornctl.stages lines FIRST LAST
      the lines the default boot shows from stage FIRST through stage LAST,
      one extended regular expression a line (tests/qemu/lib.sh's
      stage_lines)
"""
import os
import re
import sys

from vornctl import messages, tables

TABLE = os.path.join(tables.ROOT, "kernel", "orik", "kelt", "stages.tsv")

# The varying parts of a boot line: {x} a number in hex, {N} a decimal
# number, {WORD} any other text.
PART = re.compile(r"\{(x|[A-Z]+)\}")
MORE = "…"
SEPARATOR = " ¶ "


class Stage:
    """One row: name, function, line, hook, boot lines, calls, note ("-" is
    none; boot lines as a list)."""

    def __init__(self, name, function, line, hook, boot_lines, calls, note):
        self.name, self.function, self.line, self.hook = name, function, line, hook
        self.boot_lines = [] if boot_lines == "-" else boot_lines.split(SEPARATOR)
        self.calls, self.note = calls, note

    def shown(self):
        """What the stage prints in the default boot, in order: its
        function's lines, then its own line from the book."""
        own = [] if self.line == "-" else list(messages.lines(self.line))
        if self.boot_lines[-1:] == [MORE]:
            return self.boot_lines[:-1] + own + [MORE]
        return self.boot_lines + own


def read_table(path=TABLE):
    """The stages in order. A malformed row raises ValueError."""
    return [Stage(*fields) for _, fields in tables.rows(path, 7)]


STAGES = read_table()


def stage(name):
    for s in STAGES:
        if s.name == name:
            return s
    raise KeyError("no stage named %r in %s" % (name, TABLE))


def pattern(text):
    """A boot line as an extended regular expression matching the whole line."""
    out = ""
    for i, piece in enumerate(PART.split(text)):
        if i % 2 == 0:
            out += messages.ere_escape(piece)
        elif piece == "x":
            out += "0x[0-9a-f]{16}"
        elif piece == "N":
            out += "[0-9]+"
        else:
            out += ".+"
    return out


def lines_between(first, last):
    """The patterns of the lines the default boot shows from stage `first`
    through stage `last`, in order. Only the last stage may end in more lines
    than the table spells."""
    a, b = STAGES.index(stage(first)), STAGES.index(stage(last))
    if a > b:
        raise ValueError("%s comes after %s" % (first, last))
    out = []
    for s in STAGES[a:b + 1]:
        shown = s.shown()
        if MORE in shown and s is not STAGES[b]:
            raise ValueError("%s prints more lines than the table spells" % s.name)
        out += [pattern(t) for t in shown if t != MORE]
    return out


def docs_text(text):
    """A boot line as the docs show it: the hex parts as "…", the others by
    their word."""
    return PART.sub(lambda m: "…" if m.group(1) == "x" else m.group(1), text)


def docs_table():
    """docs/architecture.md's table of the stages."""
    out = ["| stage | function | calls (module) | prints |", "|---|---|---|---|"]
    for s in STAGES:
        shown = ", ".join("`%s`" % docs_text(t) for t in s.shown() if t != MORE)
        note = "" if s.note == "-" else s.note
        prints = (shown + " " + note if shown and note else shown or note or "—")
        function = "—" if s.function == "-" else "`%s`" % s.function
        out.append("| %s | %s | %s | %s |" % (s.name, function, s.calls,
                                              prints.replace("|", "\\|")))
    return "\n".join(out) + "\n"


def main(args):
    if len(args) == 3 and args[0] == "lines":
        for p in lines_between(args[1], args[2]):
            print(p)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

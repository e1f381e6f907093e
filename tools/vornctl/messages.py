"""The lines the runner watches for, read from the book of the system's
messages (lib/messages.tsv), so no text is typed twice.

Each is the text a program prints (the kernel's and the boot programs' own,
which stay as they are printed, Chinese included) or the firmware prints, with
what the runner makes of it. Matching is on one serial line, without its line
end.

  python3 -m vornctl.messages ere NAME [VALUE...]
      the row's line as one extended regular expression (tests/qemu/lib.sh's
      book_line): each VALUE (itself an extended regular expression) stands
      for the next varying part, the parts after them match any value
"""
import os
import re
import sys

from vornctl import tables

BOOK = os.path.join(tables.ROOT, "lib", "messages.tsv")

# A varying part of a text, as in lib/fmt.hpp.
PLACEHOLDER = re.compile(r"\{[xh]?\}")


class Message:
    """One row of the book: NAME, kind, in, text, meaning, what to do."""

    def __init__(self, name, kind, where, text, meaning, action):
        self.name, self.kind, self.where, self.text = name, kind, where, text
        self.meaning, self.action = meaning, action


def read_book(path=BOOK):
    """The book's rows in order, by name. A malformed row raises ValueError."""
    book = {}
    for n, fields in tables.rows(path, 6):
        if fields[0] in book:
            raise ValueError("%s:%d: %s listed twice" % (path, n, fields[0]))
        book[fields[0]] = Message(*fields)
    return book


MESSAGES = read_book()
TAGS = tuple(m.text for m in MESSAGES.values() if m.kind == "tag")


def lines(name):
    """The line or lines a row prints: a boot program's shared line once
    after each program's tag."""
    m = MESSAGES[name]
    if m.where == "boot":
        return tuple("%s %s" % (tag, m.text) for tag in TAGS)
    return (m.text,)


def prefix(name):
    """What a row's line starts with, up to its first varying part."""
    return PLACEHOLDER.split(lines(name)[0])[0]


def fill(name, *values):
    """A row's line with its first varying parts filled in by values, cut
    where the first unfilled one starts: fill("TASK_EXITED", 1) is the line's
    start up to and with "tid=1 exited code="."""
    pieces = PLACEHOLDER.split(lines(name)[0])
    if len(values) >= len(pieces):
        raise ValueError("%s has %d varying parts" % (name, len(pieces) - 1))
    out = pieces[0]
    for value, piece in zip(values, pieces[1:]):
        out += str(value) + piece
    return out


def _expression(name, values, escape, value, any_value):
    """A row's line as a regular expression: its text through `escape`, the
    first varying parts given by `value` of each of `values`, every later
    part as `any_value` has it for the part's kind."""
    line = lines(name)[0]
    pieces, parts = PLACEHOLDER.split(line), PLACEHOLDER.findall(line)
    if len(values) > len(parts):
        raise ValueError("%s has %d varying parts" % (name, len(parts)))
    out = escape(pieces[0])
    for i, (part, piece) in enumerate(zip(parts, pieces[1:])):
        out += value(values[i]) if i < len(values) else any_value[part]
        out += escape(piece)
    return out


# What each varying part matches in a printed line, as a group: {} a number
# or a word, {x} and {h} the digits after "0x".
_VALUE = {"{}": r"(\S+)", "{x}": r"0x([0-9a-f]{16})", "{h}": r"0x([0-9a-f]+)"}


def pattern(name, *values):
    """A regular expression for a row's line: the parts given in values are
    fixed (as in fill), every later one is a group."""
    return _expression(name, values, re.escape, lambda v: re.escape(str(v)), _VALUE)


_ERE_VALUE = {"{}": "[^ ]+", "{x}": "0x[0-9a-f]{16}", "{h}": "0x[0-9a-f]+"}


def ere_escape(text):
    """Text as an extended regular expression that matches it literally."""
    return re.sub(r"([][\\.*^$+?(){}|])", r"\\\1", text)


def ere(name, *values):
    """A row's line as an extended regular expression, for grep -E and bash:
    the parts given in values are those expressions, every later part any
    value."""
    return _expression(name, values, ere_escape, lambda v: v, _ERE_VALUE)


def sentence(text):
    """A book's sentence as a part of the runner's line: lower-case first
    letter, no full stop."""
    return (text[:1].lower() + text[1:]).rstrip(".")


# What the runner calls a stop, by who prints it.
STOP_KINDS = {"orik": "kernel panic", "initvorn": "loader stopped",
              "vornboot": "boot manager stopped", "firmware": "firmware exception"}


def _stops():
    """(kind, text) for each stop line: a line both boot programs print
    once for each program's tag, its text up to the first varying part."""
    for m in MESSAGES.values():
        if m.kind != "stop":
            continue
        printers = [tag.strip("[]") for tag in TAGS] if m.where == "boot" else [m.where]
        for printer, line in zip(printers, lines(m.name)):
            kind = "kernel exception" if m.name == "KERNEL_EXCEPTION" else STOP_KINDS[printer]
            yield kind, PLACEHOLDER.split(line)[0]


# A stop: the machine has halted or will do nothing more. (kind, text); the
# text may appear anywhere in the line.
STOPS = tuple(_stops())

# The firmware's own dead ends: it found nothing to boot, or it went where no
# boot program runs. (text, reason, hint).
DEAD_ENDS = tuple((m.text, sentence(m.meaning), sentence(m.action))
                  for m in MESSAGES.values() if m.kind == "deadend")

# The first line of a boot program: from here on typing reaches the system,
# not the firmware.
BOOT_PROGRAM_TAGS = tuple(tag + " " for tag in TAGS)

# Events of the start-up that tell when to type: a program was spawned
# (its pid the pattern's first group), one exited (its tid the first group),
# the first program was loaded, or there is no ramdisk to load one from.
SPAWNED = re.compile(pattern("PROC_SPAWNED"))
EXITED = re.compile(pattern("TASK_EXITED"))
LOADED = prefix("PROC_LOADED")
NO_RAMDISK = prefix("INITRD_MISSING")

# The monitor's answer to reboot, the line just before the reset.
REBOOTING = MESSAGES["MONITOR_REBOOTING"].text


def stop_reason(line):
    """The runner's one-line reason for a stop line, or None."""
    for kind, text in STOPS:
        if text in line:
            return "%s: %s" % (kind, line)
    for text, reason, hint in DEAD_ENDS:
        if text in line:
            return "%s: %s; %s" % (reason, plain(line), hint)
    return None


def exit_code(text, tid):
    """The code the first exit line of task `tid` in `text` gives (as the
    kernel prints it, an unsigned 64-bit number), or None without one."""
    m = re.search(pattern("TASK_EXITED", tid), text)
    return int(m.group(1)) if m and m.group(1).isdigit() else None


def plain(line):
    """The line without the terminal's escape sequences and blanks at its ends."""
    return re.sub(r"\x1b\[[0-9;=?]*[A-Za-z]", "", line).strip()


def is_boot_program_line(line):
    return any(tag in line for tag in BOOT_PROGRAM_TAGS)


def main(args):
    if len(args) >= 2 and args[0] == "ere" and args[1] in MESSAGES:
        print(ere(args[1], *args[2:]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

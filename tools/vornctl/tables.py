"""The tree's tab-separated tables (the book, the stage table, the monitor's
commands, the call table), as the tools read them."""
import os

# The tree this package is part of (tools/vornctl/ lies two folders below it).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def rows(path, width=None):
    """The rows of the table at path, as (line number, fields), blank lines
    and # comments left out. With `width`, a row of another number of fields,
    or with an empty one, raises ValueError."""
    out = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("\t")
            if width is not None and (len(fields) != width or not all(fields)):
                raise ValueError("%s:%d: expected %d fields" % (path, n, width))
            out.append((n, fields))
    return out

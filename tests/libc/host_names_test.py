"""The host build of the C library keeps whole: every public function of it
(a name declared in user/sdk/libc/include that the host-built objects
define) carries its vl_ prefix, so it is listed in user/sdk/libc/host_names.tsv
(missing, it would clash with the host's own C library in the test program,
or the tests would call the host's by mistake), and every row of the list
names a function or object the host build defines (no stale rows) and one
docs/programs.md names (itself, or its double form for a float one, or the
form without v for a va_list one).
Run as: host_names_test.py BUILD_DIR."""
import glob
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
LIST = os.path.join(ROOT, "user", "sdk", "libc", "host_names.tsv")


def rows():
    with open(LIST, encoding="utf-8") as f:
        return [line.split("\t")[:2] for line in f
                if line.strip() and not line.lstrip().startswith("#")]


def listed():
    return [name for _, name in rows()]


def documented():
    """The words in docs/programs.md's code spans."""
    with open(os.path.join(ROOT, "docs", "programs.md"), encoding="utf-8") as f:
        spans = " ".join(re.findall(r"`([^`]*)`", f.read()))
    return set(re.findall(r"[A-Za-z_]\w*", spans))


def public_names():
    """Every name a public header declares as a function or an object."""
    names = set()
    for path in glob.glob(os.path.join(ROOT, "user", "sdk", "libc", "include", "**", "*.h"),
                          recursive=True):
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
        names.update(re.findall(r"\b([A-Za-z_]\w*)\s*\(", text))
        names.update(re.findall(r"\bextern\b[^;(]*?\b([A-Za-z_]\w*)\s*;", text))
    return names


def defined():
    objects = glob.glob(os.path.join(BUILD, "tests", "libc", "CMakeFiles", "vorn_lib*_host.dir",
                                     "**", "*.o"), recursive=True)
    if not objects:
        raise unittest.SkipTest("no host-built C library in %s (build vorn_tests)" % BUILD)
    out = subprocess.run(["nm", "-g", "--defined-only"] + objects, capture_output=True,
                         text=True, check=True).stdout
    return {fields[2] for fields in (line.split() for line in out.splitlines())
            if len(fields) == 3}


class HostNames(unittest.TestCase):
    def test_every_public_function_is_renamed(self):
        unrenamed = sorted((defined() & public_names()) - {"main"})
        self.assertEqual(unrenamed, [], "add these to user/sdk/libc/host_names.tsv")

    def test_every_row_names_what_the_host_build_defines(self):
        symbols = defined()
        stale = [name for name in listed() if "vl_" + name not in symbols]
        self.assertEqual(stale, [], "rows of user/sdk/libc/host_names.tsv nothing defines")

    def test_every_row_is_in_the_docs_list(self):
        words = documented()
        undocumented = [name for lib, name in rows()
                        if name not in words and not name.startswith("__")
                        and not (lib == "libm" and name.endswith("f") and name[:-1] in words)
                        and not (name.startswith("v") and name[1:] in words)]
        self.assertEqual(undocumented, [], "name these in docs/programs.md's C library")


if __name__ == "__main__":
    unittest.main()

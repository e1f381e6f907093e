"""The C library's names stay whole. Its public names are the ones the headers
of user/sdk/libc/include declare (user/sdk/libc/libc_names.py reads them), with
the exceptions of user/sdk/libc/name_exceptions.tsv:

- every global name the host build defines is the vl_ form of a public name
  (renamed from the headers), or a name of the library's own (__*, vorn_*,
  heap_*) that the host's libraries do not define: a public function no
  header declares would keep its name and clash with the host's C library in
  the test program (or the tests would call the host's by mistake);
- every name the headers declare is defined by the library (both toolchains'
  archives; the host-only declarations by the host build), but for the
  declared-only exceptions;
- every exception is one still: a declared-only name is declared and defined
  nowhere, an undeclared one is declared by no header and defined.
Run as: host_names_test.py BUILD_DIR."""
import glob
import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
sys.path.insert(0, os.path.join(ROOT, "user", "sdk", "libc"))

import libc_names  # noqa: E402

# Prefixes of the library's own global names: reserved to the implementation
# (__), or the library's (vorn_, and heap_ of malloc's helpers).
INTERNAL = ("__", "vorn_", "heap_")
HOST_LIBRARIES = ("libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1")


def defined(paths):
    out = subprocess.run(["nm", "-g", "--defined-only"] + paths, capture_output=True,
                         text=True, check=True).stdout
    return {fields[2] for fields in (line.split() for line in out.splitlines())
            if len(fields) == 3}


def host_build():
    """The names the host build's objects define (tests/libc/CMakeLists.txt
    lists them)."""
    with open(os.path.join(BUILD, "tests", "libc", "host_objects.txt"), encoding="utf-8") as f:
        objects = [line.strip() for line in f if line.strip()]
    if not all(os.path.exists(o) for o in objects):
        raise unittest.SkipTest("no host-built C library in %s (build vorn_tests)" % BUILD)
    return defined(objects)


def archives():
    paths = sorted(glob.glob(os.path.join(BUILD, "user", "*", "sdk", "libvornc.a")))
    if not paths:
        raise unittest.SkipTest("no C library archive in %s/user (build vorn_tests)" % BUILD)
    return {os.path.basename(os.path.dirname(os.path.dirname(p))): defined([p]) for p in paths}


def host_exports():
    """The names the host's own C and C++ libraries define."""
    names = set()
    for library in HOST_LIBRARIES:
        path = subprocess.run(["clang++", "-print-file-name=" + library], capture_output=True,
                              text=True, check=True).stdout.strip()
        out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True,
                             text=True, check=True).stdout
        names.update(line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip())
    return names


class Names(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = libc_names.read_headers()
        cls.host = libc_names.read_headers(host=True)
        cls.declared_only, cls.undeclared = libc_names.exceptions()

    def test_every_public_name_of_the_host_build_is_declared(self):
        public = set(self.host.names()) | set(self.undeclared)
        symbols = host_build() - {"main"}
        exports = host_exports()
        strays = sorted(s for s in symbols if s.startswith("vl_") and s[3:] not in public)
        self.assertEqual(strays, [], "vl_ names of no public name")
        undeclared = sorted(s for s in symbols if not s.startswith("vl_")
                            and (not s.startswith(INTERNAL) or s in exports))
        self.assertEqual(undeclared, [], "defined by the host build and declared by no header "
                         "of user/sdk/libc/include (or the host's libraries define it too)")

    def test_every_declared_name_is_defined(self):
        for toolchain, symbols in archives().items():
            missing = [n for n in self.user.names()
                       if n not in symbols and n not in self.declared_only]
            self.assertEqual(missing, [], "declared and not defined by the %s build's "
                             "libvornc.a" % toolchain)
        symbols = host_build()
        host_only = [n for n in self.host.names() if n not in self.user.names()]
        self.assertEqual([n for n in host_only if "vl_" + n not in symbols], [],
                         "declared for the host build and not defined by it")

    def test_every_exception_is_one(self):
        declared = set(self.user.names()) | set(self.host.names())
        somewhere = set().union(host_build(), *archives().values())
        self.assertEqual([n for n in self.declared_only if n not in declared], [],
                         "declared-only names that no header declares")
        self.assertEqual([n for n in self.declared_only
                          if n in somewhere or "vl_" + n in somewhere], [],
                         "declared-only names the library defines")
        self.assertEqual([n for n in self.undeclared if n in declared], [],
                         "undeclared names a header declares")
        self.assertEqual([n for n in self.undeclared if n not in somewhere], [],
                         "undeclared names the library does not define")


if __name__ == "__main__":
    unittest.main()

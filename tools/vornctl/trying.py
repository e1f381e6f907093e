"""./vorn try: source files built with the SDK into one program (and
libraries), booted as the initd of a ramdisk of their own; what the program
prints is shown and its exit code becomes the command's.

The program is built in a scratch CMake project (build/try) that includes the
SDK's recipes, configured once; runs take turns through a lock on it.
"""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile

from vornctl import debug, elf, messages, options, session

# The exit status when the program did not run to its end: it did not build,
# or the boot stopped (a panic, an exception, the time limit) first.
TRY_FAILED = 125

# The frames the kernel has for programs, from the guest's memory: the
# loader's direct map and identity map take 1/256 of it in page tables, and
# the firmware's own memory, the kernel, its ramdisk and what the kernel
# allocates for itself before the first program about 44 MiB at any size
# (measured from the kernel's "pmm: N pages free" line with the default
# ramdisk, 128 MiB to 8 GiB): 48 MiB is kept as the margin.
RESERVED_PAGES = 12288
STACK_PAGES = 16  # the 64 KiB user stack


class Failed(Exception):
    """The program did not run to its end: "vorn try: MESSAGE", status 125."""


class Request:
    def __init__(self):
        self.toolchain = "llvm"
        self.kind = ""
        self.heap = ""
        self.verbose = False
        self.sources = []
        self.libs = {}  # name -> [sources], in the order given
        self.boot = []  # boot options
        self.log = ""
        self.cflags = []
        self.gdb_port = ""
        self.interactive = False
        self.mem = "256M"


def parse(args):
    """A Request from ./vorn try's arguments; UsageError for a wrong use."""
    r = Request()
    lib = None
    i = 0

    def value(what):
        if i + 1 >= len(args) or args[i + 1] == "":
            raise options.UsageError(what)
        return args[i + 1]

    while i < len(args):
        a = args[i]
        step = 2
        if a == "--toolchain":
            r.toolchain = value("try: --toolchain needs llvm or gnu")
        elif a == "--kind":
            r.kind = value("try: --kind needs static or pie")
        elif a == "--heap":
            r.heap = value("try: --heap needs a size (bytes, or with K or M)")
        elif a == "--debug":
            r.cflags += ["-O0", "-g"]
            step = 1
        elif a == "--cflags":
            r.cflags += value("try: --cflags needs the flags (one argument: --cflags "
                              "'-DN=3 -Wshadow')").split()
        elif a == "--gdb":
            r.gdb_port = args[i + 1] if i + 1 < len(args) else ""
            if not re.fullmatch(r"[0-9]+", r.gdb_port):
                raise options.UsageError("try: --gdb needs a port number")
            r.boot += ["--gdb", r.gdb_port]
        elif a == "--mem":
            r.mem = value("try: --mem needs a size")
            r.boot += [a, r.mem]
        elif a == "--interactive":
            r.interactive = True
            r.boot.append(a)
            step = 1
        elif a == "--lib":
            if i + 1 >= len(args):
                raise options.UsageError("try: --lib needs a NAME and its files")
            lib = args[i + 1]
            if not re.fullmatch(r"[A-Za-z0-9_][A-Za-z0-9_.-]*", lib):
                raise options.UsageError("try: '%s' is not a library name" % lib)
            if lib in r.libs:
                raise options.UsageError("try: library %s given twice" % lib)
            r.libs[lib] = []
        elif a in ("-v", "--verbose"):
            r.verbose = True
            step = 1
        elif a == "--log":
            r.log = value("try: --log needs a file")
        elif a in ("--initrd", "--no-initrd", "--image"):
            raise options.UsageError("try: %s: the program's own ramdisk is booted" % a)
        elif re.search(r"\.(c|cc|cpp)$", a):
            if not os.path.isfile(a):
                raise options.UsageError("try: no such file: %s" % a)
            (r.libs[lib] if lib is not None else r.sources).append(a)
            step = 1
        else:
            lib = None
            r.boot.append(a)
            step = 1
        i += step
    check(r)
    return r


def check(r):
    if not r.sources:
        raise options.UsageError("try: no program source (FILE.c or FILE.cpp)")
    if r.toolchain not in ("llvm", "gnu"):
        raise options.UsageError("try: unknown toolchain '%s' (llvm or gnu)" % r.toolchain)
    for name, files in r.libs.items():
        if not files:
            raise options.UsageError("try: library %s has no source files" % name)
    if r.libs:
        if r.kind not in ("", "pie"):
            raise options.UsageError("try: a program with libraries is position-independent "
                                     "(--kind pie)")
        r.kind = "pie"
    r.kind = r.kind or "static"
    if r.kind not in ("static", "pie"):
        raise options.UsageError("try: unknown kind '%s' (static or pie)" % r.kind)
    if r.heap and not re.fullmatch(r"[0-9]+[KkMm]?", r.heap):
        raise options.UsageError("try: --heap '%s' is not a size: bytes, or a number with K or M "
                                 "(65536, 64K, 2M)" % r.heap)


def bracket(text):
    """TEXT as a CMake bracket argument (taken as it is)."""
    return "[==[%s]==]" % text


def recipe(r, sdk_cmake):
    """The scratch project's CMakeLists.txt: the program "try" and each
    library made by the SDK's own recipe."""
    opts = (" COMPILE_OPTIONS" + "".join(" " + bracket(w) for w in r.cflags)) if r.cflags else ""
    out = ["cmake_minimum_required(VERSION 3.20)", "project(vorn_try C CXX)",
           "include(%s)" % bracket(sdk_cmake)]
    for name, files in r.libs.items():
        out.append("vorn_user_library(%s TOOLCHAIN %s SOURCES%s%s)" % (
            name, r.toolchain, "".join(" " + bracket(os.path.realpath(f)) for f in files), opts))
    line = "vorn_user_program(try KIND %s TOOLCHAIN %s SOURCES%s" % (
        r.kind, r.toolchain, "".join(" " + bracket(os.path.realpath(f)) for f in r.sources))
    if r.libs:
        line += " LIBS " + " ".join(r.libs)
    if r.heap:
        line += " HEAP_SIZE " + r.heap
    out.append(line + opts + ")")
    return "\n".join(out) + "\n"


def compiler_messages(log):
    """A ninja log without ninja's own lines (progress, the failed target and
    its command line) and CMake's (a new recipe configures again): what the
    compilers and linkers said."""
    out, command = [], False
    for line in log.splitlines():
        if re.match(r"\[[0-9]+/[0-9]+\] ", line) or line.startswith("-- ") or \
                line.startswith("Re-running CMake"):
            continue
        if line.startswith("FAILED: "):
            command = True
            continue
        if command:
            command = False
            continue
        if line.startswith("ninja: "):
            continue
        out.append(line)
    return "".join(l + "\n" for l in out)


def build(r, root, build_dir, stage):
    """Builds the program and its libraries in build/try and copies them into
    STAGE as a ramdisk's initd and lib/libNAME.so."""
    d = os.path.join(build_dir, "try")
    os.makedirs(os.path.join(d, "src"), exist_ok=True)
    os.makedirs(os.path.join(stage, "lib"), exist_ok=True)
    text = recipe(r, os.path.join(root, "user", "sdk", "vorn_user.cmake"))
    with open(os.path.join(d, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lists = os.path.join(d, "src", "CMakeLists.txt")
        if not os.path.exists(lists) or open(lists).read() != text:
            with open(lists, "w") as f:
                f.write(text)
        if not os.path.isfile(os.path.join(d, "build", "build.ninja")):
            c = subprocess.run(["cmake", "-S", os.path.join(d, "src"), "-B", os.path.join(d, "build"),
                                "-G", "Ninja", "-DCMAKE_C_COMPILER=clang",
                                "-DCMAKE_CXX_COMPILER=clang++"], capture_output=True, text=True)
            if c.returncode != 0:
                sys.stderr.write(c.stdout + c.stderr)
                raise Failed("the scratch project in %s did not configure" % d)
        # The program's own objects are compiled on every run, so its warnings
        # show every time (the C library stays built).
        objs = os.path.join(d, "build", "user", r.toolchain, "obj")
        for name in ["try"] + ["lib" + n for n in r.libs]:
            shutil.rmtree(os.path.join(objs, name), ignore_errors=True)
        n = subprocess.run(["ninja", "-C", os.path.join(d, "build"), "user.%s.try" % r.toolchain],
                           capture_output=True, text=True)
        sys.stderr.write(compiler_messages(n.stdout + n.stderr))
        if n.returncode != 0:
            raise Failed("the program did not build")
        out = os.path.join(d, "build", "user", r.toolchain)
        shutil.copy(os.path.join(out, "bin", "try"), os.path.join(stage, "initd"))
        for name in r.libs:
            shutil.copy(os.path.join(out, "lib", "lib%s.so" % name), os.path.join(stage, "lib"))


def symbol_size(path, name):
    """The size of the symbol `name` the ELF file defines (0 without one)."""
    return next((size for _, size, _, sym in elf.symbols(path) if sym == name), 0)


def mem_pages(size):
    """QEMU's -m SIZE (as --mem takes it) in 4 KiB pages; None when SIZE is
    not a size."""
    b = options.mem_bytes(size)
    return None if b is None else b // 4096


def mib(b):
    return "%.1f MiB" % (b / 1048576)


def fits(image_pages, ramdisk_bytes, mem):
    """None when a program of IMAGE_PAGES (its and its libraries' loadable
    pages) fits beside the ramdisk in what the kernel has free with MEM of
    guest memory; else (pages needed, pages free)."""
    total = mem_pages(mem)
    if total is None:
        return None
    tables = (image_pages + STACK_PAGES) // 512 + 8
    pages = image_pages + STACK_PAGES + tables + (ramdisk_bytes + 4095) // 4096
    free = total - total // 256 - RESERVED_PAGES
    return None if pages <= free else (pages, free)


def exit_code(log_text):
    """The program's exit status (the low 8 bits of the code the kernel
    printed as an unsigned 64-bit number: exit(-1) is 18446744073709551615),
    or None when it did not exit."""
    code = messages.exit_code(log_text, 1)
    return None if code is None else code % 256


class Shown:
    """What ./vorn try shows of the serial stream: the lines after the
    kernel's first, without the kernel's own lines; a kernel line that ends a
    line the program left open leaves that line's text, unended. Every serial
    line ends in CR LF (the kernel's lines so, and the C library writes each
    '\\n' as "\\r\\n"): that one CR is dropped, so the program's own CRs come
    through as written; a terminal in raw mode (interactive) gets it too, as a
    terminal needs it. VERBOSE: every line."""

    def __init__(self, out, verbose=False, interactive=False):
        self.out, self.verbose, self.interactive = out, verbose, interactive
        self.partial = b""
        self.started = False

    def write(self, data):
        self.partial += data
        while b"\n" in self.partial:
            line, self.partial = self.partial.split(b"\n", 1)
            self.line(line)

    def flush(self):
        self.out.flush()

    def line(self, line):
        if not self.interactive and line.endswith(b"\r"):
            line = line[:-1]
        if self.verbose:
            self.out.write(line + b"\n")
        elif line.startswith(b"[orik] ") or line.startswith(b"[sched] "):
            self.started = True
        elif b"[orik] " in line:
            if self.started:
                self.out.write(line[:line.index(b"[orik] ")])
        elif self.started:
            self.out.write(line + b"\n")


def gdb_note(r, root, build_dir, stage):
    """Keeps the program in build/try/debug and says how gdb attaches."""
    d = os.path.join(build_dir, "try", "debug")
    shutil.rmtree(os.path.join(d, "ramdisk"), ignore_errors=True)
    os.makedirs(d, exist_ok=True)
    shutil.copytree(stage, os.path.join(d, "ramdisk"))
    sys.stderr.write(debug.gdb_note(
        "vorn try", r.gdb_port,
        ["source %s/tools/gdb/vorn.py" % root, "symbol-file %s/keltkrnl.elf" % build_dir,
         "target remote :%s" % r.gdb_port, "vorn ramdisk %s/ramdisk" % d, "vorn break initd main"],
        "it stops at the program's main with the program's symbols; the program is "
        "%s/ramdisk/initd" % d))


def run(r, root, build_dir):
    """Builds and boots the program of Request R: its exit status."""
    work = tempfile.mkdtemp(prefix="vorn-try.", dir=os.environ.get("TMPDIR"))
    try:
        stage = os.path.join(work, "root")
        build(r, root, build_dir, stage)
        initrd = os.path.join(work, "initrd.ustar")
        subprocess.run([os.path.join(root, "tools", "mkinitrd"), "-o", initrd, "--first", "initd",
                        stage], check=True, stdout=subprocess.DEVNULL)
        image = elf.load_pages(os.path.join(stage, "initd"))
        libdir = os.path.join(stage, "lib")
        image += sum(elf.load_pages(os.path.join(libdir, f)) for f in os.listdir(libdir)
                     if f.endswith(".so"))
        refused = fits(image, os.path.getsize(initrd), r.mem)
        if refused:
            pages, free = refused
            heap = symbol_size(os.path.join(stage, "initd"), "__vorn_heap")
            raise Failed(
                "the program needs %s (its image %s, of which the heap %s; the 64 KiB stack; page "
                "tables; the ramdisk), but with --mem %s the kernel has about %s for programs: use "
                "a smaller --heap or a larger --mem" % (
                    mib(pages * 4096), mib(image * 4096), mib(heap), r.mem,
                    mib(max(free, 0) * 4096)))
        boot = list(r.boot)
        if r.gdb_port:
            gdb_note(r, root, build_dir, stage)
            boot = ["--timeout", "0"] + boot  # no time limit while someone debugs
        log = os.path.join(work, "serial.log")
        o = options.parse(["--initrd", initrd, "--log", log, "--until",
                           messages.fill("TASK_EXITED", 1)] + boot, build_dir)
        shown = Shown(sys.stdout.buffer, r.verbose, r.interactive)
        session.boot(o, root, build_dir, shown)
        shown.flush()
        if r.log:
            shutil.copy(log, r.log)
        text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
        code = exit_code(text)
        if code is None:
            tail = [l.rstrip("\r") for l in text.splitlines()[-30:]]
            sys.stderr.write("vorn try: the program did not exit; the serial log ends:\n" +
                             "".join(l + "\n" for l in tail))
            return TRY_FAILED
        return code
    except Failed as e:
        sys.stderr.write("vorn try: %s\n" % e)
        return TRY_FAILED
    finally:
        shutil.rmtree(work, ignore_errors=True)

"""./vorn profile: where the guest's instructions go, counted exactly.

One boot under -icount with the plugin tools/profile/vornprof.c, which counts
every translation block each time it runs. The blocks are then resolved
through the symbols: the kernel's (keltkrnl.elf), the user programs' (their
ELF files in the build's ramdisk tree, at the bases the kernel's log gives)
and the boot programs' (initvorn, vornboot: the map lld-link writes beside
each .efi, at the address the firmware loaded it, which the plugin finds by
the entry point's first bytes).

The start-up's timeline: the stages of the stage table
(kernel/orik/kelt/stages.tsv), each under its stage's name, and within each
stage the calls its function makes, with the calls kmain and the ramdisk's
stage (kelt::startInitrd) make. The plugin notes the instruction count when
each call runs and when it returns, so every row is inclusive (its callees and
the interrupts taken meanwhile), nested as the calls nest, and each caller's
own code between them is a row of its own: the rows of one level add up to
their caller's figure, the top level to the span from the kernel's entry to
the first user instruction.

The table goes to the terminal; build/profile/ gets profile.svg (the top
functions as a sorted bar chart, and the stage timeline), profile.txt (the
same table) and the raw counts.

Instructions only: under -icount the guest's clock also runs while the
processor halts (the idle loop waiting for the next tick), so a span that
holds a halt takes more virtual time than it executes instructions. The
plugin notes each halt; with the stamp builds (their TSC lines, and the
instructions the plugin counts between the two reads) the time halted is
known too, and the timeline gives it beside the instructions.
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

from vornctl import bench, elf, messages, options, pe, routes, session, stages

USER_LIMIT = 1 << 47
# The functions whose calls are rows of the timeline, besides the stages'
# own functions; the runner calls each stage's function through STAGE_CALL,
# one call site that runs once per stage that has a function.
STAGE_CALLERS = ("kmain", "kelt::startInitrd")
RUNNER = "kelt::runStages"
STAGE_CALL = "kelt::(anonymous namespace)::runStage"
TABLE = "the stage table's call"
# Calls that are a log line's or a check's pieces, not stages: they count in
# their caller's own row.
HELPERS = ("fmt::", "check::", "klog::Whole", "klog::print", "klog::panic", "errorName",
           "memcpy", "memset")
NEVER = 2 ** 64 - 1
UNDNAME = "llvm-undname-14"
OBJDUMP = "llvm-objdump-14"


class Symbols:
    """The functions of one ELF file, at `base` (0 for a file linked where it
    runs); or, with `path` None, `functions`: (start, end, name) at `base`."""

    def __init__(self, path, base=0, label="", functions=None):
        self.label = label
        self.addrs, self.names, self.ends = [], [], []
        self.linker = {}  # readable name without its parameters -> linker name
        if path is None:
            for start, end, name in sorted(functions):
                self.addrs.append(start + base)
                self.names.append(name)
                self.ends.append(end + base)
            return
        # nm's names as the linker has them, made readable by one c++filt:
        # the readable ones to name blocks, the linker's to disassemble by.
        found = [(a + base, size, sym) for a, size, kind, sym in elf.symbols(path)
                 if kind.lower() in ("t", "w")]
        readable = subprocess.run(["c++filt"], input="\n".join(n for _, _, n in found),
                                  capture_output=True, text=True, check=True).stdout.splitlines()
        for (start, size, sym), name in zip(found, readable):
            self.addrs.append(start)
            self.names.append(name)
            self.ends.append(start + size)
            self.linker.setdefault(name.split("(")[0], sym)

    def find(self, addr):
        """The name of the function holding `addr`, or None."""
        i = bisect.bisect_right(self.addrs, addr) - 1
        if i < 0:
            return None
        if self.ends[i] > self.addrs[i] and addr >= self.ends[i]:
            return None
        return self.names[i]


def stage_names():
    """The stages that have a function, in the order the runner calls them:
    "NAME (FUNCTION)"."""
    return ["%s (%s)" % (st.name, st.function) for st in stages.STAGES if st.function != "-"]


def call_sites(kernel, syms):
    """The start-up's calls: (call address, return address, callee's name,
    caller) of each direct call in STAGE_CALLERS, the runner and the stages'
    functions but a log line's or a check's pieces, caller by caller. The
    runner's calls of STAGE_CALL have the callee TABLE. The callers are
    disassembled by one run of the disassembler."""
    callers = STAGE_CALLERS + (RUNNER,) + tuple(n.split(" (")[1][:-1] for n in stage_names())
    callers = {syms.linker.get(c, c): c for c in callers}  # by linker name, in order
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn",
                          "--disassemble-symbols=" + ",".join(callers), kernel],
                         capture_output=True, text=True).stdout
    # Each function's instructions follow its "ADDRESS <NAME>:" line.
    bodies = {}
    for head, body in re.findall(r"^[0-9a-f]+ <(.+)>:\n((?:.+\n?)*)", out, re.M):
        if head in callers:
            bodies[callers[head]] = body
    sites = []
    for caller in callers.values():
        insns = re.findall(r"^\s*([0-9a-f]+):\s+(\S+)[ \t]*(.*)$", bodies.get(caller, ""), re.M)
        for k, (at, op, operand) in enumerate(insns):
            m = re.match(r"0x([0-9a-f]+) <", operand)
            if not op.startswith("call") or not m:
                continue
            at = int(at, 16)
            ret = int(insns[k + 1][0], 16) if k + 1 < len(insns) else at + 5
            name = syms.find(int(m.group(1), 16)) or m.group(1)
            if name.startswith(STAGE_CALL + "("):
                sites.append((at, ret, TABLE, caller))
            elif not (name.startswith(HELPERS) or name.split("(")[0] == RUNNER
                      or caller == RUNNER):
                sites.append((at, ret, name, caller))
    return sites


def read_counts(path):
    counts = {"blocks": [], "calls": [], "halts": [], "images": []}
    with open(path) as f:
        for line in f:
            w = line.split()
            if w[0] == "tb":
                counts["blocks"].append((int(w[1], 16), int(w[2]), int(w[3]), int(w[4])))
            elif w[0] == "call":
                counts["calls"].append((int(w[1]), int(w[2]), int(w[3])))
            elif w[0] == "halt":
                counts["halts"].append(int(w[1]))
            elif w[0] == "image":
                counts["images"].append((int(w[1]), int(w[2], 16)))
            else:
                counts[w[0]] = int(w[1])
    return counts


# What the plugin could not note once its tables were full: (its count's
# name, what went unnoted, what it leaves short).
LOSSES = (("overflowed", "translation blocks had no counter", "the figures by function"),
          ("runs_lost", "calls were not noted", "the timeline"),
          ("halts_lost", "halts were not noted", "the timeline's halts"))


def losses(counts):
    """A line for each kind of thing the plugin lost (none when it lost nothing)."""
    return ["%d %s (the plugin's table was full): %s fall short" % (counts[key], what, short)
            for key, what, short in LOSSES if counts.get(key)]


def user_objects(text, root_dir, program):
    """(Symbols, range) of each user object the serial log `text` shows
    loaded: `program` as initd at the base its entry line gives, and its
    libraries at theirs."""
    objs = []
    path = os.path.join(root_dir, "initd")
    m = re.search(messages.pattern("PROC_SPAWNED", 1), text)
    if m and os.path.isfile(path):
        base = int(m.group(1), 16) - elf.entry(path)
        objs.append((Symbols(path, base, program), elf.load_range(path, base)))
    for m in re.finditer(messages.pattern("DYNLINK_LIB"), text):
        lib = os.path.join(root_dir, "lib", m.group(1))
        if os.path.isfile(lib):
            base = int(m.group(2), 16)
            objs.append((Symbols(lib, base, m.group(1)), elf.load_range(lib, base)))
    return objs


def boot_programs(o, build_dir):
    """(name, .efi path) of the boot programs the boot runs, in order: the
    route's boot program, then the one it chain-loads."""
    r = routes.files(o.via, o.loader, build_dir)
    paths = [r.boot_program] + ([r.chained] if r.chained else [])
    return [(os.path.splitext(os.path.basename(p))[0], p) for p in paths]


def demangle(names):
    """Readable forms of MSVC-decorated names (llvm-undname); others as given."""
    decorated = [n for n in names if n.startswith("?")]
    out = {n: n for n in names}
    if decorated and shutil.which(UNDNAME):
        text = subprocess.run([UNDNAME] + decorated, capture_output=True, text=True).stdout
        lines = text.split("\n")
        for i in range(0, len(lines) - 1, 3):
            if lines[i] in out and lines[i + 1] and not lines[i + 1].startswith("error"):
                out[lines[i]] = pe.readable(lines[i + 1])
    return out


class BootProgram:
    """A boot program: its image's entry and extent, and its functions from
    its map (None when the map is missing)."""

    def __init__(self, name, path):
        self.name, self.path = name, path
        with open(path, "rb") as f:
            data = f.read()
        self.image = pe.image(data)
        self.signature = pe.entry_bytes(data, self.image)
        self.map = os.path.splitext(path)[0] + ".map"
        self.functions = None
        if os.path.isfile(self.map):
            functions = pe.map_functions(open(self.map, encoding="utf-8",
                                              errors="replace").read())
            names = demangle([n for _, _, n in functions])
            self.functions = [(a, e, names[n]) for a, e, n in functions]

    def plugin_arg(self):
        return "image=%x:%s" % (self.image.entry, self.signature.hex())

    def at(self, base):
        """(Symbols, range) of the program loaded at `base`."""
        syms = Symbols(None, base, self.name, self.functions or [])
        return syms, (base, base + self.image.size)


def boot_objects(counts, programs):
    """(Symbols, range) of each boot program where the plugin saw its entry run."""
    return [programs[i].at(base) for i, base in counts["images"] if i < len(programs)]


FIRMWARE = "firmware (no symbols)"


def attribute(counts, kernel_syms, users, boots=()):
    """Instructions per function label. The blocks translated before the
    kernel's entry are the firmware's and the boot programs'; after it, the
    kernel's and the user programs'."""
    per = {}
    for vaddr, n, runs, after_entry in counts["blocks"]:
        insns = n * runs
        if vaddr >= USER_LIMIT:
            name = kernel_syms.find(vaddr)
            label = "kernel: " + name if name else "kernel: (outside its functions)"
        else:
            label = None
            for syms, (lo, hi) in (users if after_entry else boots):
                if lo <= vaddr < hi:
                    fn = syms.find(vaddr)
                    label = "%s: %s" % (syms.label, fn or "(outside its functions)")
                    break
            if label is None:
                label = ("user programs (several share these addresses: --program NAME)"
                         if after_entry and 0x200000 <= vaddr < 0x1000000 and not users
                         else FIRMWARE)
        per[label] = per.get(label, 0) + insns
    return sorted(per.items(), key=lambda kv: -kv[1])


class Stage:
    def __init__(self, name, caller):
        self.name, self.caller = name, caller
        self.runs = []  # (start, end) within the span
        self.children = []
        self.halts = 0
        self.halted = None  # virtual time / 128 spent halted, when known

    @property
    def start(self):
        return self.runs[0][0]

    @property
    def insns(self):
        return sum(e - s for s, e in self.runs)

    def holds(self, t):
        return any(s <= t < e for s, e in self.runs)


def owner_of(name):
    """The function a row stands for: "kelt::f" of "kelt::f(int)" and of a
    stage's "NAME (kelt::f)"."""
    if " (" in name and name.endswith(")"):
        return name[name.index(" (") + 2:-1]
    return name.split("(")[0]


def timeline(counts, sites, halted=None):
    """The start-up's calls as rows (depth, name, start from the kernel's
    entry or None, instructions, times called, halts, halted or None), each
    call's figure inclusive, nested as the calls nest; after the calls of one
    caller, its own code's row (the caller's figure less its calls'). The top
    level adds up to the span from the kernel's entry to the first user
    instruction. `halted`: the virtual time / 128 the processor spent halted
    in the span; it is given to the stage where every halt fell (and its
    callers), else left out of the rows."""
    entry, user = counts.get("entry"), counts.get("user")
    if entry is None or entry == NEVER:
        return []
    end = user if user not in (None, NEVER) else counts["total"]
    stages, table_runs, names = {}, {}, stage_names()
    for i, start, stop in sorted(counts["calls"], key=lambda c: c[1]):
        if i >= len(sites) or start >= end or start < entry:
            continue
        _, _, name, caller = sites[i]
        key = i
        if name == TABLE:  # the k-th run is the k-th stage with a function
            k = table_runs[i] = table_runs.get(i, -1) + 1
            name, key = names[k] if k < len(names) else "stage %d" % (k + 1), (i, k)
        st = stages.setdefault(key, Stage(name, caller))
        st.runs.append((start, min(stop, end)))
    nodes = sorted(stages.values(), key=lambda st: st.start)
    roots = []
    for st in nodes:
        s, e = st.runs[0]
        outer = [o for o in nodes if o is not st and o.runs[0][0] <= s and e <= o.runs[0][1]
                 and (o.runs[0][1] - o.runs[0][0]) > (e - s)]
        parent = min(outer, key=lambda o: o.runs[0][1] - o.runs[0][0]) if outer else None
        (parent.children if parent else roots).append(st)
    halts = [h for h in counts.get("halts", []) if entry <= h < end]
    innermost = set()
    for h in halts:
        holding = [st for st in nodes if st.holds(h)]
        for st in holding:
            st.halts += 1
        innermost.add(id(min(holding, key=lambda st: st.insns)) if holding else None)
    if halted is not None and halts and len(innermost) == 1 and None not in innermost:
        for st in nodes:
            if st.halts:
                st.halted = halted
    rows = []

    def emit(children, depth, total, owner):
        for st in children:
            rows.append((depth, st.name, st.start - entry, st.insns, len(st.runs), st.halts,
                         st.halted))
            if st.children:
                emit(st.children, depth + 1, st.insns, owner_of(st.name) + "'s")
        rest = total - sum(st.insns for st in children)
        rows.append((depth, "(%s own code and log lines between these)" % owner, None, rest,
                     None, 0, None))

    emit(roots, 0, end - entry, "_start's and kmain's")
    return rows


def table(rows, total, top):
    """The boot programs', the kernel's and the user programs' functions with
    their share of what ran outside the firmware, the firmware's part apart."""
    firmware = sum(n for label, n in rows if label == FIRMWARE)
    rows = [(label, n) for label, n in rows if label != FIRMWARE]
    ours = total - firmware
    lines = ["%14d          firmware (its code has no symbols here)" % firmware,
             "%14d 100.00%%  the boot programs, the kernel and the programs:" % ours,
             "%14s %7s  %s" % ("instructions", "share", "function")]
    for label, n in rows[:top]:
        lines.append("%14d %6.2f%%  %s" % (n, 100.0 * n / ours if ours else 0, label))
    if len(rows) > top:
        rest = sum(n for _, n in rows[top:])
        lines.append("%14d %6.2f%%  (%d more)" % (rest, 100.0 * rest / ours if ours else 0,
                                                 len(rows) - top))
    lines.append("%14d          in all" % total)
    return lines


def timeline_lines(steps, halted):
    """The timeline as text: a row per stage, indented as the calls nest."""
    span = sum(n for depth, _, _, n, _, _, _ in steps if depth == 0)
    with_time = halted is not None and any(h is not None for *_, h in steps)
    head = "From the kernel's entry to the first user instruction: %d instructions" % span
    if halted is not None:
        head += " and %d while the processor halted (virtual time / 128: %d)" % (
            halted, span + halted)
    lines = ["", head,
             "%14s %14s %6s%s  %s" % ("from entry", "instructions", "halts",
                                      " %14s" % "with halts" if with_time else "", "stage")]
    for depth, name, start, n, times, halts, h in steps:
        extra = (" %14s" % (n + h if h is not None else "")) if with_time else ""
        label = "  " * depth + name + (" (%d times)" % times if times and times > 1 else "")
        lines.append("%14s %14d %6s%s  %s" % ("" if start is None else start, n,
                                              halts or "", extra, label))
    if halted is not None and not with_time and halted:
        lines.append("(the %d halted fell in more than one stage: not split)" % halted)
    return lines


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def svg(rows, total, stages, top, title, halted=None):
    """A sorted bar chart of the top functions and, under it, the timeline."""
    rows = [(label, n) for label, n in rows if label != FIRMWARE]
    total = sum(n for _, n in rows)
    shown = rows[:top]
    width, bar_h, left = 1100, 18, 520
    height = 60 + bar_h * len(shown) + (60 + bar_h * len(stages) if stages else 0)
    most = shown[0][1] if shown else 1
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="monospace" '
           'font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="22" font-size="15">%s</text>' % esc(title),
           '<text x="10" y="42">%d instructions in the boot programs, the kernel and the programs '
           '(the firmware\'s not shown); the top %d functions</text>' % (total, len(shown))]
    y = 55
    for label, n in shown:
        w = max(1, int((width - left - 120) * n / most))
        out.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (
            left - 8, y + 13, esc(label[-70:])))
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#d9603b"/>' % (
            left, y + 2, w, bar_h - 4))
        out.append('<text x="%d" y="%d">%d (%.1f%%)</text>' % (left + w + 6, y + 13, n,
                                                               100.0 * n / total))
        y += bar_h
    if stages:
        executed = sum(n for depth, _, _, n, _, _, _ in stages if depth == 0)
        known = any(h is not None for *_, h in stages)
        span = executed + (halted if known else 0) or 1
        y += 30
        title = ("From the kernel's entry to the first user instruction: %d instructions, by "
                 "start-up stage (inclusive)" % executed)
        if known:
            title += "; grey: %d halted (virtual time / 128)" % halted
        out.append('<text x="10" y="%d" font-size="14">%s</text>' % (y, esc(title)))
        y += 10
        scale = (width - left - 120) / span
        for depth, name, start, n, _, _, h in stages:
            # Indented as the calls nest; a monospace glyph is about 7.2 pixels.
            x = 10 + 14 * depth
            fits = int((left - 18 - x) / 7.2)
            label = name if len(name) <= fits else name[:fits - 1] + "…"
            out.append('<text x="%d" y="%d">%s</text>' % (x, y + 13, esc(label)))
            if start is None:
                out.append('<text x="%d" y="%d" fill="#555">%d</text>' % (left, y + 13, n))
            else:
                x = left + int(scale * start)
                w = max(1, int(scale * n))
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#3b7dd9"/>' % (
                    x, y + 2, w, bar_h - 4))
                if h:
                    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#aaaaaa"/>' % (
                        x + w, y + 2, max(1, int(scale * h)), bar_h - 4))
                    w += max(1, int(scale * h))
                out.append('<text x="%d" y="%d">%s</text>' % (
                    x + w + 6, y + 13, "%d" % n if not h else "%d + %d" % (n, h)))
            y += bar_h
    out.append("</svg>")
    return "\n".join(out) + "\n"


def stamp_span(log):
    """With the stamp builds (keltkrnl-stamp.elf and stamp-initrd.ustar, as
    ./vorn bench boots them), the virtual time from the kernel's entry to
    initd's first TSC read, / 128, halts included; else None."""
    entry, first = bench.value(log, "bench: ", "tsc_kernel_entry"), bench.first_initd_tsc(log)
    if entry is None or first is None:
        return None
    return bench.insns(first - entry)


def halted_time(log, counts):
    """(virtual, executed, halted): with the stamp builds, the virtual time /
    128 between the kernel's and initd's TSC reads, the instructions executed
    between the two (the first RDTSC the kernel ran after its entry and the
    first a user program ran; the span's ends where the plugin saw none), and
    the difference, the time the processor halted. None without the stamps."""
    virtual = stamp_span(log)
    first, last = counts.get("tsc_kernel", NEVER), counts.get("tsc_user", NEVER)
    if first == NEVER or last == NEVER:
        first, last = counts.get("entry", NEVER), counts.get("user", NEVER)
    if virtual is None or first == NEVER or last == NEVER:
        return None
    return virtual, last - first, virtual - (last - first)


def stamp_comparison(halted):
    """The span between the two TSC reads in the benchmark's terms."""
    if halted is None:
        return []
    virtual, executed, idle = halted
    return ["", "./vorn bench's kernel_entry_to_initd_insns (virtual time / 128): %d = %d executed "
            "+ %d while the processor halted (%.1f%%)" % (
                virtual, executed, idle, 100.0 * idle / virtual if virtual else 0)]


def parse(args):
    """(boot options, --program NAME, --top N) from ./vorn profile's arguments."""
    boot, program, top = [], "", 25
    i = 0
    while i < len(args):
        if args[i] in ("--program", "--top"):
            if i + 1 >= len(args):
                raise options.UsageError("profile: %s needs a value" % args[i])
            if args[i] == "--program":
                program = args[i + 1]
            else:
                if not args[i + 1].isdigit():
                    raise options.UsageError("profile: --top takes a number")
                top = int(args[i + 1])
            i += 2
            continue
        if args[i] in ("--interactive", "--gdb", "--image"):
            raise options.UsageError("profile: %s does not go with a profile" % args[i])
        boot.append(args[i])
        i += 1
    return boot, program, top


def run(args, root, build_dir, check_only=False):
    boot_args, program, top = parse(args)
    o = options.parse(boot_args, build_dir)
    ramdisk_root = os.path.join(build_dir, "initrd.root")
    if program and o.initrd != os.path.join(build_dir, "initrd.ustar"):
        raise options.UsageError("profile: --program boots a ramdisk of its own (no --initrd)")
    if program and not os.path.isfile(os.path.join(ramdisk_root, program)):
        raise options.UsageError("profile: no program '%s' in the ramdisk (%s)" % (
            program, ramdisk_root))
    if check_only:
        return 0
    plugin = os.path.join(build_dir, "tools", "profile", "libvornprof.so")
    if not os.path.isfile(plugin):
        raise options.UsageError("profile: no plugin at %s (./vorn build vornprof)" % plugin)
    outdir = os.path.join(build_dir, "profile")
    os.makedirs(outdir, exist_ok=True)
    counts_file = os.path.join(outdir, "blocks.txt")
    if os.path.exists(counts_file):
        os.remove(counts_file)
    kernel_syms = Symbols(o.kernel)
    sites = call_sites(o.kernel, kernel_syms)
    programs = []
    for name, path in boot_programs(o, build_dir):
        try:
            programs.append(BootProgram(name, path))
        except (OSError, pe.FormatError) as e:
            sys.stderr.write("vorn profile: %s: %s (its functions not named)\n" % (path, e))
    for p in programs:
        if p.functions is None:
            sys.stderr.write("vorn profile: no map %s (./vorn build writes it): %s's functions "
                             "not named\n" % (p.map, p.name))
    work = tempfile.mkdtemp(prefix="vorn-profile.")
    try:
        user_root = ramdisk_root
        if program:
            # The program alone, as the first service of a ramdisk of its own,
            # so its addresses are its own.
            user_root = os.path.join(work, "root")
            os.makedirs(os.path.join(user_root, "lib"))
            shutil.copy(os.path.join(ramdisk_root, program), os.path.join(user_root, "initd"))
            libs = os.path.join(ramdisk_root, "lib")
            for lib in os.listdir(libs) if os.path.isdir(libs) else []:
                shutil.copy(os.path.join(libs, lib), os.path.join(user_root, "lib", lib))
            o.initrd = os.path.join(work, "initrd.ustar")
            subprocess.run([os.path.join(root, "tools", "mkinitrd"), "-o", o.initrd, "--first",
                            "initd", user_root], check=True, stdout=subprocess.DEVNULL)
        plugin_args = ["out=" + counts_file, "entry=%x" % elf.entry(o.kernel)]
        if sites:
            plugin_args.append("calls=" + ":".join("%x-%x" % (a, r) for a, r, _, _ in sites))
        plugin_args += [p.plugin_arg() for p in programs]
        o.extra_qemu = ["-plugin", ",".join([plugin] + plugin_args)]
        o.gentle_end = True
        o.log = o.log or os.path.join(outdir, "serial.log")
        if not o.untils:
            o.until_startup = True
        with open(os.devnull, "wb") as quiet:  # the boot's own output: in the log
            status = session.boot(o, root, build_dir, quiet)
        if status != 0 or not os.path.isfile(counts_file):
            raise options.UsageError("profile: the boot did not end as asked (see %s)" % o.log)
        counts = read_counts(counts_file)
        log = open(o.log, encoding="utf-8", errors="replace").read()
        users = user_objects(log, user_root, program) if program else []
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for line in losses(counts):
        sys.stderr.write("vorn profile: %s\n" % line)
    found = {i for i, _ in counts["images"]}
    for i, p in enumerate(programs):
        if i not in found:
            sys.stderr.write("vorn profile: %s's entry was not seen to run: its instructions "
                             "count as the firmware's\n" % p.name)
    rows = attribute(counts, kernel_syms, users, boot_objects(counts, programs))
    total = counts["total"]
    stamps = halted_time(log, counts)
    halted = stamps[2] if stamps else None
    steps = timeline(counts, sites, halted)
    lines = table(rows, total, top)
    if steps:
        lines += timeline_lines(steps, halted)
    lines += stamp_comparison(stamps)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(outdir, "profile.txt"), "w") as f:
        f.write(text)
    title = "Guest instructions of a boot" + (" running %s" % program if program else "")
    with open(os.path.join(outdir, "profile.svg"), "w") as f:
        f.write(svg(rows, total, steps, top, title, halted))
    sys.stdout.write("vorn profile: %s/profile.svg, profile.txt, blocks.txt, serial.log\n" % outdir)
    return 0

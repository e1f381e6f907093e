"""./vorn profile: where the guest's instructions go, counted exactly.

One boot under -icount with the plugin tools/profile/vornprof.c, which counts
every translation block each time it runs. The blocks are then resolved
through the symbols: the kernel's (keltkrnl.elf) and the user programs'
(their ELF files in the build's ramdisk tree, at the bases the kernel's log
gives). The start-up's stages are the functions of the stage table
(kernel/orik/kelt/stages.tsv), each under its stage's name, and the functions
kmain and the ramdisk's stage (kelt::startInitrd) call in turn; the plugin
notes the instruction count when each first runs, and when the first
user-mode instruction runs, which gives the timeline from the kernel's entry
to the first program.

The table goes to the terminal; build/profile/ gets profile.svg (the top
functions as a sorted bar chart, and the stage timeline), profile.txt (the
same table) and the raw counts.

Instructions only: under -icount the guest's clock also runs while the
processor halts (the idle loop waiting for the next tick), so a span that
holds a halt takes more virtual time than it executes instructions; ./vorn
bench's figures are virtual time / 128, and agree with these counts for
spans without a halt (a spawn, the frame allocator's start-up).
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

from vornctl import elf, options, session, stages

USER_LIMIT = 1 << 47
# The functions whose direct calls are stages too (kmain's runner is not one).
STAGE_CALLERS = ("kmain", "kelt::startInitrd")
NOT_STAGES = ("kelt::runStages",)
OBJDUMP = "llvm-objdump-14"


class Symbols:
    """The functions of one ELF file, at `base` (0 for a file linked where it runs)."""

    def __init__(self, path, base=0, label=""):
        self.label = label
        self.addrs, self.names, self.ends = [], [], []
        out = subprocess.run(["nm", "-C", "-n", "-S", "--defined-only", path],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            parts = line.split(None, 3)
            if len(parts) == 4 and parts[2].lower() in ("t", "w"):
                start, size, name = int(parts[0], 16) + base, int(parts[1], 16), parts[3]
            elif len(parts) == 3 and parts[1].lower() in ("t", "w"):
                start, size, name = int(parts[0], 16) + base, 0, parts[2]
            else:
                continue
            self.addrs.append(start)
            self.names.append(name)
            self.ends.append(start + size)

    def find(self, addr):
        """The name of the function holding `addr`, or None."""
        i = bisect.bisect_right(self.addrs, addr) - 1
        if i < 0:
            return None
        if self.ends[i] > self.addrs[i] and addr >= self.ends[i]:
            return None
        return self.names[i]

    def address(self, name):
        for a, n in zip(self.addrs, self.names):
            if n == name:
                return a
        return None

    def address_of(self, function):
        """The address of the C++ function `function`, named without its
        parameters, or None."""
        for a, n in zip(self.addrs, self.names):
            if n.split("(")[0] == function:
                return a
        return None


def stage_functions(kernel, syms):
    """The start-up's stages: the stage table's functions, named "STAGE
    (FUNCTION)", then the functions STAGE_CALLERS call directly, in the order
    they call them, each once, with the caller's address (None for the
    table's and kmain's own callees)."""
    seen, order = set(), []
    for s in stages.STAGES:
        addr = syms.address_of(s.function)
        if addr is not None and addr not in seen:
            seen.add(addr)
            order.append((addr, "%s (%s)" % (s.name, s.function), None))
    # The callers themselves, marked so their callees' first runs can be
    # told from earlier calls elsewhere (the timeline leaves them out).
    for caller in STAGE_CALLERS[1:]:
        addr = syms.address_of(caller)
        if addr is not None and addr not in seen:
            seen.add(addr)
            order.append((addr, syms.find(addr), None))
    callers = {}
    for caller in STAGE_CALLERS:
        out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn",
                              "--disassemble-symbols=" + mangled(kernel, caller), kernel],
                             capture_output=True, text=True).stdout
        for m in re.finditer(r"call\w*\s+0x([0-9a-f]+) <", out):
            addr = int(m.group(1), 16)
            name = syms.find(addr) or hex(addr)
            if (name.split("(")[0] in STAGE_CALLERS + NOT_STAGES or addr in seen
                    or name.startswith("check::")):
                continue
            seen.add(addr)
            order.append((addr, name, callers.get(caller)))
        callers.update({c: a for a, n, _ in order for c in STAGE_CALLERS
                        if n.split("(")[0] == c})
    return order


def mangled(kernel, name):
    """The linker name of the function `name` (a C++ name without its
    parameters; kmain is its own)."""
    plain = subprocess.run(["nm", "--defined-only", kernel], capture_output=True,
                           text=True).stdout.splitlines()
    readable = subprocess.run(["nm", "-C", "--defined-only", kernel], capture_output=True,
                              text=True).stdout.splitlines()
    for raw, nice in zip(plain, readable):
        sym, nice_name = raw.split(None, 2)[-1], nice.split(None, 2)[-1]
        if sym == name or nice_name.split("(")[0] == name:
            return sym
    return name


def read_counts(path):
    counts = {"blocks": [], "marks": {}}
    with open(path) as f:
        for line in f:
            w = line.split()
            if w[0] == "tb":
                counts["blocks"].append((int(w[1], 16), int(w[2]), int(w[3])))
            elif w[0] == "mark":
                counts["marks"][int(w[1], 16)] = int(w[2])
            else:
                counts[w[0]] = int(w[1])
    return counts


def user_objects(log, root_dir, program):
    """(Symbols, range) of each user object the log shows loaded: `program`
    as initd at the base its entry line gives, and its libraries at theirs."""
    text = open(log, encoding="utf-8", errors="replace").read()
    objs = []
    path = os.path.join(root_dir, "initd")
    m = re.search(r"\[orik\] proc: spawn user pid=1 entry=0x([0-9a-f]+)", text)
    if m and os.path.isfile(path):
        base = int(m.group(1), 16) - elf.entry(path)
        objs.append((Symbols(path, base, program), elf.load_range(path, base)))
    for m in re.finditer(r"\[orik\] dynlink: lib (\S+) base=0x([0-9a-f]+)", text):
        lib = os.path.join(root_dir, "lib", m.group(1))
        if os.path.isfile(lib):
            base = int(m.group(2), 16)
            objs.append((Symbols(lib, base, m.group(1)), elf.load_range(lib, base)))
    return objs


def attribute(counts, kernel_syms, users):
    """Instructions per function label."""
    per = {}
    for vaddr, n, runs in counts["blocks"]:
        insns = n * runs
        if vaddr >= USER_LIMIT:
            name = kernel_syms.find(vaddr)
            label = "kernel: " + name if name else "kernel: (outside its functions)"
        else:
            label = None
            for syms, (lo, hi) in users:
                if lo <= vaddr < hi:
                    fn = syms.find(vaddr)
                    label = "%s: %s" % (syms.label, fn or "(outside its functions)")
                    break
            if label is None:
                label = ("user programs (several share these addresses: --program NAME)"
                         if 0x200000 <= vaddr < 0x1000000 and not users
                         else "firmware and boot program (no symbols)")
        per[label] = per.get(label, 0) + insns
    return sorted(per.items(), key=lambda kv: -kv[1])


def timeline(counts, stages, kernel_entry_name="kernel entry (_start)"):
    """(name, start, instructions) from the kernel's entry to the first user
    instruction, one row per stage that ran."""
    entry, user = counts.get("entry"), counts.get("user")
    if entry is None or entry == 2 ** 64 - 1:
        return []
    never = 2 ** 64 - 1
    points = [(entry, kernel_entry_name)]
    for addr, name, caller in stages:
        at = counts["marks"].get(addr)
        # A helper the start-up also calls elsewhere (a log line's
        # formatter) first ran before its caller did: not a stage.
        caller_at = counts["marks"].get(caller, entry) if caller else entry
        if at is None or at == never or at < caller_at or (user not in (None, never) and at > user):
            continue
        if name.split("(")[0] in STAGE_CALLERS:
            continue  # its callees are the stages
        points.append((at, name))
    points.sort()
    end = user if user not in (None, 2 ** 64 - 1) else counts["total"]
    rows = []
    for i, (at, name) in enumerate(points):
        nxt = points[i + 1][0] if i + 1 < len(points) else end
        rows.append((name, at - entry, nxt - at))
    return rows


FIRMWARE = "firmware and boot program (no symbols)"


def table(rows, total, top):
    """The kernel's and the programs' functions with their share of what ran
    outside the firmware, the firmware's and boot program's part apart."""
    firmware = sum(n for label, n in rows if label == FIRMWARE)
    rows = [(label, n) for label, n in rows if label != FIRMWARE]
    ours = total - firmware
    lines = ["%14d          firmware and boot program (their code has no symbols here)" % firmware,
             "%14d 100.00%%  the kernel and the programs:" % ours,
             "%14s %7s  %s" % ("instructions", "share", "function")]
    for label, n in rows[:top]:
        lines.append("%14d %6.2f%%  %s" % (n, 100.0 * n / ours if ours else 0, label))
    if len(rows) > top:
        rest = sum(n for _, n in rows[top:])
        lines.append("%14d %6.2f%%  (%d more)" % (rest, 100.0 * rest / ours if ours else 0,
                                                 len(rows) - top))
    lines.append("%14d          in all" % total)
    return lines


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def svg(rows, total, stages, top, title):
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
           '<text x="10" y="42">%d instructions in the kernel and the programs (the firmware\'s '
           'not shown); the top %d functions</text>' % (total, len(shown))]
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
        span = sum(n for _, _, n in stages) or 1
        y += 30
        out.append('<text x="10" y="%d" font-size="14">From the kernel\'s entry to the first user '
                   'instruction: %d instructions, by start-up stage</text>' % (y, span))
        y += 10
        for name, start, n in stages:
            x = left + int((width - left - 120) * start / span)
            w = max(1, int((width - left - 120) * n / span))
            out.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (
                left - 8, y + 13, esc(name[-70:])))
            out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#3b7dd9"/>' % (
                x, y + 2, w, bar_h - 4))
            out.append('<text x="%d" y="%d">%d</text>' % (x + w + 6, y + 13, n))
            y += bar_h
    out.append("</svg>")
    return "\n".join(out) + "\n"


def stamp_comparison(log, steps):
    """With the stamp builds (keltkrnl-stamp.elf and stamp-initrd.ustar, as
    ./vorn bench boots them), the same span in the benchmark's terms: the
    virtual time from the kernel's entry to initd's first TSC read, / 128,
    halts included, beside the instructions executed in it."""
    entry = re.search(r"bench: tsc_kernel_entry=([0-9]+)", log)
    first = re.search(r"^initd: tsc=([0-9]+)", log, re.M)
    if not entry or not first or not steps:
        return []
    virtual = (int(first.group(1)) - int(entry.group(1))) >> 7
    executed = sum(n for _, _, n in steps)
    return ["", "./vorn bench's kernel_entry_to_initd_insns (virtual time / 128): %d = %d executed "
            "+ %d while the processor halted (%.1f%%)" % (
                virtual, executed, virtual - executed,
                100.0 * (virtual - executed) / virtual if virtual else 0)]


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
    stages = stage_functions(o.kernel, kernel_syms)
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
        marks = ":".join("%x" % a for a, _, _ in stages)
        o.extra_qemu = ["-plugin", "%s,out=%s,entry=%x,marks=%s" % (
            plugin, counts_file, elf.entry(o.kernel), marks)]
        o.gentle_end = True
        o.log = o.log or os.path.join(outdir, "serial.log")
        if not o.untils:
            o.until_startup = True
        with open(os.devnull, "wb") as quiet:  # the boot's own output: in the log
            status = session.boot(o, root, build_dir, quiet)
        if status != 0 or not os.path.isfile(counts_file):
            raise options.UsageError("profile: the boot did not end as asked (see %s)" % o.log)
        counts = read_counts(counts_file)
        users = user_objects(o.log, user_root, program or "initd") if program else []
    finally:
        shutil.rmtree(work, ignore_errors=True)
    rows = attribute(counts, kernel_syms, users)
    total = counts["total"]
    steps = timeline(counts, stages)
    lines = table(rows, total, top)
    if steps:
        span = sum(n for _, _, n in steps)
        lines += ["", "From the kernel's entry to the first user instruction: %d instructions" % span,
                  "%14s %14s  %s" % ("from entry", "instructions", "stage")]
        lines += ["%14d %14d  %s" % (start, n, name) for name, start, n in steps]
    lines += stamp_comparison(open(o.log, encoding="utf-8", errors="replace").read(), steps)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(outdir, "profile.txt"), "w") as f:
        f.write(text)
    title = "Guest instructions of a boot" + (" running %s" % program if program else "")
    with open(os.path.join(outdir, "profile.svg"), "w") as f:
        f.write(svg(rows, total, steps, top, title))
    sys.stdout.write("vorn profile: %s/profile.svg, profile.txt, blocks.txt, serial.log\n" % outdir)
    return 0

"""./vorn bench's guest figures: measurements taken from real boots in QEMU,
printed as "name value" lines. Wall times are medians of several boots (the
host is noisy); everything else is counted.

Costs are guest instructions: the runner runs QEMU with -icount shift=7, so
the guest's TSC advances by exactly 2^7 per instruction, and the bench
builds print TSC deltas. Across a halt the TSC (the virtual clock) runs on
without instructions, so such spans are virtual time / 128.

The boots' lines are read by the parsers below (value, first_value, ...),
which the unit tests feed recorded lines; a figure that a boot did not reach
is named on stderr ("vorn bench: NAME not measured") and left out.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from vornctl import elf, messages, options, qemu, session

SHIFT = qemu.ICOUNT_SHIFT
# The operations compared with glibc and musl (tests/bench/libc/libc_ops.c).
LIBC_OPS = ("malloc_free_64alive", "snprintf_dsx", "snprintf_f6", "snprintf_g", "strtod",
            "memcpy_4k", "memset_4k", "strlen_1k", "strcmp_1k")
# The functions of each benchmark library (tests/bench/guest/gen_reloc_bench.cmake).
LIBRARY_SYMBOLS = 500


def insns(tsc):
    return tsc >> SHIFT


def value(log, prefix, name):
    """The number of the first line holding PREFIX NAME=NUMBER (PREFIX
    "bench: " anywhere in the line, "libcbench: " at its start), or None."""
    anchor = "^" if prefix == "libcbench: " else ""
    m = re.search(anchor + re.escape(prefix) + re.escape(name) + r"=([0-9]+)", log, re.M)
    return int(m.group(1)) if m else None


# The stamp ramdisk's initd prints what its first TSC read gave.
INITD_TSC = "initd: tsc="


def first_initd_tsc(log):
    m = re.search("^" + re.escape(INITD_TSC) + "([0-9]+)", log, re.M)
    return int(m.group(1)) if m else None


def stamp(stamps, text):
    """Seconds at which the first line holding TEXT appeared (VORN_BOOT_STAMPS)."""
    for line in stamps.splitlines():
        if text in line:
            return float(line.split(" ", 1)[0])
    return None


def median(xs):
    return statistics.median(xs)


def host_libc_figures(dumps):
    """callgrind's dumps of tests/bench/libc/libc_host.c, as (trigger, total)
    pairs ("NAME.COUNT", instructions): per operation, the difference of the
    largest and the smallest count's totals over the difference of the counts."""
    low, high = {}, {}
    for trigger, total in dumps:
        op, count = trigger.split(".", 1)
        count = int(count)
        if op not in low or count < low[op][0]:
            low[op] = (count, total)
        if op not in high or count > high[op][0]:
            high[op] = (count, total)
    return {op: (high[op][1] - low[op][1]) // (high[op][0] - low[op][0])
            for op in low if high[op][0] != low[op][0]}


class Bench:
    def __init__(self, root, build_dir, runs):
        self.root, self.build, self.runs = root, build_dir, runs
        self.work = tempfile.mkdtemp(prefix="vorn-bench.")
        self.lines = []

    def put(self, name, v):
        line = "%s %s" % (name, v)
        print(line, flush=True)
        self.lines.append(line)

    def missing(self, what):
        sys.stderr.write("vorn bench: %s\n" % what)

    def boot(self, args, build_dir=None, stamps=None):
        """One headless boot with ARGS (the log in the work folder): (status, log text)."""
        log = os.path.join(self.work, "boot.log")
        o = options.parse(["--log", log] + list(args), build_dir or self.build)
        with open(os.devnull, "wb") as quiet:
            status = session.boot(o, self.root, build_dir or self.build, quiet, stamps)
        text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
        return status, text

    def path(self, name):
        return os.path.join(self.build, name)

    # --- the figures --------------------------------------------------------------

    def guest_costs(self):
        _, log = self.boot(["--kernel", self.path("keltkrnl-bench.elf"), "--no-framebuffer",
                            "--until", messages.fill("TASK_EXITED", 1)])
        pair = value(log, "bench: ", "tsc_per_read_pair")
        tick = value(log, "bench: ", "tsc_tick_no_switch")
        switch = value(log, "bench: ", "tsc_task_switch")
        call = messages.exit_code(log, 1)
        if None in (pair, tick, switch, call):
            return self.missing("the benchmark kernel's figures not measured")
        self.put("timer_tick_no_switch_insns", insns(tick))
        self.put("task_switch_idle_to_idle_insns", insns(switch))
        self.put("syscall_thread_self_round_trip_insns", insns(call - pair))

    def console_costs(self):
        _, log = self.boot(["--kernel", self.path("keltkrnl-bench.elf"), "--until",
                            "bench: tsc_console_per_newline="])
        glyph = value(log, "bench: ", "tsc_console_per_glyph")
        newline = value(log, "bench: ", "tsc_console_per_newline")
        if glyph is not None and newline is not None:
            self.put("console_glyph_insns", insns(glyph))
            self.put("console_newline_insns", insns(newline))
        spans = {}
        for kind, extra in (("framebuffer", []), ("no_framebuffer", ["--no-framebuffer"])):
            _, log = self.boot(["--kernel", self.path("keltkrnl-stamp.elf"), "--initrd",
                                self.path("stamp-initrd.ustar"), "--until", INITD_TSC] + extra)
            first, entry = first_initd_tsc(log), value(log, "bench: ", "tsc_kernel_entry")
            if first is None or entry is None:
                return self.missing("kernel_entry_to_initd_insns.%s not measured" % kind)
            spans[kind] = first - entry
        self.put("kernel_entry_to_initd_insns.framebuffer", insns(spans["framebuffer"]))
        self.put("kernel_entry_to_initd_insns.no_framebuffer", insns(spans["no_framebuffer"]))
        self.put("kernel_entry_to_initd_framebuffer_ratio",
                 "%.3f" % (spans["framebuffer"] / spans["no_framebuffer"]))

    def entry_to_initd(self, mem=None):
        """The kernel's entry to initd's first line, at the default 256 MiB or
        at `mem` (the figures then named .MEM), and what the physical frames'
        stage costs per frame it takes."""
        stamps = os.path.join(self.work, "stamps")
        memory = [] if mem is None else ["--mem", mem]
        _, log = self.boot(memory + ["--kernel", self.path("keltkrnl-stamp.elf"), "--initrd",
                                     self.path("stamp-initrd.ustar"), "--no-framebuffer",
                                     "--until", INITD_TSC], stamps=stamps)
        suffix = "" if mem is None else "." + mem
        first, entry = first_initd_tsc(log), value(log, "bench: ", "tsc_kernel_entry")
        if first is None or entry is None:
            return self.missing("kernel_entry_to_initd_insns%s not measured" % suffix)
        self.put("kernel_entry_to_initd_insns" + suffix, insns(first - entry))
        self.put("kernel_entry_to_initd_virtual_ms" + suffix, "%.3f" % ((first - entry) / 1e6))
        frames, free = value(log, "bench: ", "tsc_frames"), re.search(
            messages.pattern("PMM_FREE"), log)
        if frames is not None and free is not None and int(free.group(1)) > 0:
            self.put("pmm_init_per_frame_insns" + suffix,
                     "%.2f" % (insns(frames) / int(free.group(1))))
        if mem is not None:
            return
        text = open(stamps, encoding="utf-8", errors="replace").read()
        a, b = stamp(text, messages.prefix("KERNEL_LONG_MODE")), stamp(text, "initd: ")
        if a is not None and b is not None:
            self.put("kernel_entry_to_initd_wall_s", "%.3f" % (b - a))

    def route_dir(self):
        """A build folder whose vornboot.efi is the stamp build: the limine and
        chain routes take vornboot.efi from the build tree."""
        d = os.path.join(self.work, "route")
        if not os.path.isdir(d):
            os.makedirs(d)
            shutil.copy(self.path("vornboot-stamp.efi"), os.path.join(d, "vornboot.efi"))
        return d

    def route_costs(self, route):
        loader = self.path("initvorn-stamp.efi" if route == "initvorn" else "initvorn.efi")
        own, handoff = [], []
        for _ in range(self.runs):
            status, log = self.boot(["--via", route, "--loader", loader, "--kernel",
                                     self.path("keltkrnl-stamp.elf"), "--initrd",
                                     self.path("stamp-initrd.ustar"), "--no-framebuffer",
                                     "--until", INITD_TSC], build_dir=self.route_dir())
            boot, entry = value(log, "bench: ", "tsc_boot_entry"), value(log, "bench: ",
                                                                          "tsc_kernel_entry")
            first = first_initd_tsc(log)
            if status != 0 or None in (boot, entry, first):
                return self.missing("the %s boot did not reach initd" % route)
            own.append(entry - boot)
            handoff.append(first - entry)
        o, h = median(own), median(handoff)
        self.put("bootmgr_work_insns.%s" % route, insns(int(o)))
        self.put("bootmgr_work_virtual_ms.%s" % route, "%.3f" % (o / 1e6))
        self.put("handoff_to_initd_insns.%s" % route, insns(int(h)))
        self.put("handoff_to_initd_virtual_ms.%s" % route, "%.3f" % (h / 1e6))

    def mp_costs(self):
        status, log = self.boot(["--via", "limine", "--smp", "4", "--kernel",
                                 self.path("keltkrnl-stamp.elf"), "--initrd",
                                 self.path("stamp-initrd.ustar"), "--no-framebuffer", "--until",
                                 "bench: tsc_mp_start_to_online="], build_dir=self.route_dir())
        ticks = value(log, "bench: ", "tsc_mp_start_to_online")
        if status != 0 or messages.fill("SMP_ONLINE", 4) not in log or ticks is None:
            return self.missing("the 4-processor boot did not bring all 4 online")
        self.put("mp_start_to_4_online_insns", insns(ticks))
        self.put("mp_start_to_4_online_virtual_ms", "%.3f" % (ticks / 1e6))

    def ramdisk_boot(self):
        """The benchmark ramdisk's boot: the spawn, relocation and C library
        figures are all read from its log."""
        timeout = os.environ.get("VORN_BENCH_RAMDISK_TIMEOUT", "1200")
        status, self.ramdisk_log = self.boot(
            ["--kernel", self.path("keltkrnl-bench.elf"), "--initrd",
             self.path("bench-initrd.ustar"), "--no-framebuffer", "--until", INITD_TSC,
             "--until", "libcbench: done", "--timeout", timeout])
        if status != 0:
            self.missing("the benchmark ramdisk boot stopped before its end (timeout %ss)" % timeout)

    def ramdisk_costs(self):
        log = self.ramdisk_log
        spawn = value(log, "bench: ", "tsc_spawn_static")
        if spawn is not None:
            self.put("spawn_static_insns", insns(spawn))
        else:
            self.missing("spawn_static_insns not measured")
        # bench/static with 64 and with 1,024 program headers: the second may
        # cost at most 20 times the first.
        few, many = value(log, "bench: ", "tsc_spawn_phdrs.64"), value(log, "bench: ",
                                                                       "tsc_spawn_phdrs.1024")
        if few and many is not None:
            self.put("spawn_phdrs64_insns", insns(few))
            self.put("spawn_phdrs1024_insns", insns(many))
            self.put("spawn_phdrs_1024_to_64_ratio", "%.3f" % (many / few))
        else:
            self.missing("spawn_phdrs_insns not measured")
        # relocateAll without symbol relocations is the symbol index's build
        # for the libraries' names (500 functions each) and the rest: over
        # the names, the index's cost per symbol.
        for libs in (1, 4, 16):
            base = value(log, "bench: ", "tsc_relocate.L%d.R0" % libs)
            if base is not None:
                self.put("index_per_symbol_insns.L%d" % libs,
                         "%.1f" % ((base >> SHIFT) / (libs * LIBRARY_SYMBOLS)))
            else:
                self.missing("index_per_symbol_insns.L%d not measured" % libs)
        # relocateAll of the same program with and without R symbol
        # relocations, over R, is the cost of one.
        for relocs in (100, 1000, 10000):
            for libs in (1, 4, 16):
                base = value(log, "bench: ", "tsc_relocate.L%d.R0" % libs)
                total = value(log, "bench: ", "tsc_relocate.L%d.R%d" % (libs, relocs))
                name = "reloc_per_symbol_insns.L%d.R%d" % (libs, relocs)
                if base is not None and total is not None:
                    self.put(name, (total - base) // relocs >> SHIFT)
                else:
                    self.missing("%s not measured" % name)

    def libc_costs(self):
        log = self.ramdisk_log
        for name in ("malloc_free_pair", "malloc_free_alive", "snprintf"):
            v = value(log, "libcbench: ", "tsc_" + name)
            if v is not None:
                self.put("libc_%s_insns" % name, insns(v))
            else:
                self.missing("libc_%s_insns not measured" % name)
        plain = value(log, "libcbench: ", "tsc_spawn_static")
        with_libc = value(log, "libcbench: ", "tsc_spawn_static_libc")
        if plain and with_libc:
            self.put("spawn_static_ring3_insns", insns(plain))
            self.put("spawn_static_libc_ring3_insns", insns(with_libc))
            self.put("spawn_static_libc_ratio", "%.3f" % (with_libc / plain))
        else:
            self.missing("spawn_static_libc not measured")
        # One page of an image: the spawn of bench/NAME less that of
        # bench/static over the pages it spans more.
        bin_dir = os.path.join(self.build, "user", "llvm", "bin")
        for figure, name, program in (("spawn_per_zero_page_insns", "zero_pages", "benchzeropages"),
                                      ("spawn_per_file_page_insns", "file_pages", "benchfilepages")):
            tsc = value(log, "libcbench: ", "tsc_spawn_" + name)
            try:
                pages = elf.load_pages(os.path.join(bin_dir, program)) - \
                    elf.load_pages(os.path.join(bin_dir, "benchstatic"))
            except OSError:
                pages = 0
            if tsc and plain and pages > 0:
                self.put(figure, (tsc - plain) // pages >> SHIFT)
            else:
                self.missing("%s not measured" % figure)

    def host_libc(self):
        """The compared operations on the host, counted by callgrind, for glibc
        and musl: {libc: {op: instructions}}."""
        out = {}
        if shutil.which("valgrind") is None:
            self.missing("no valgrind (./vorn setup): glibc's and musl's figures not measured")
            return out
        for libc in ("glibc", "musl"):
            program = os.path.join(self.build, "tests", "bench", "libc", "libc_ops." + libc)
            if not os.access(program, os.X_OK):
                self.missing("no %s (./vorn build libc_compare)" % program)
                continue
            d = os.path.join(self.work, libc)
            os.makedirs(d)
            r = subprocess.run(["valgrind", "--tool=callgrind",
                                "--callgrind-out-file=%s/out.%%p" % d, program],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                sys.stderr.write(r.stderr)
                continue
            dumps = []
            for f in sorted(os.listdir(d)):
                if f.count(".") < 2:
                    continue  # the last, whole-run dump
                text = open(os.path.join(d, f), errors="replace").read()
                trig = re.search(r"^desc: Trigger: Client Request: (\S+)", text, re.M)
                total = re.search(r"^summary: ([0-9]+)", text, re.M)
                if trig and total:
                    dumps.append((trig.group(1), int(total.group(1))))
            out[libc] = host_libc_figures(dumps)
        return out

    def libc_compare(self):
        host = self.host_libc()
        for op in LIBC_OPS:
            v = value(self.ramdisk_log, "libcbench: ", "tsc_op_" + op)
            if v:
                self.put("libc_%s_insns.vorn" % op, insns(v))
            else:
                self.missing("libc_%s_insns.vorn not measured" % op)
            for libc in ("glibc", "musl"):
                if op in host.get(libc, {}):
                    self.put("libc_%s_insns.%s" % (op, libc), host[libc][op])
                else:
                    self.missing("libc_%s_insns.%s not measured" % (op, libc))

    def boot_times(self, mem):
        total, loader = [], []
        stamps = os.path.join(self.work, "stamps")
        for _ in range(self.runs):
            self.boot(["--mem", mem, "--no-framebuffer", "--until", messages.prefix("KERNEL_BANNER")],
                      stamps=stamps)
            text = open(stamps, encoding="utf-8", errors="replace").read()
            banner = stamp(text, messages.prefix("KERNEL_BANNER"))
            start, kernel = stamp(text, messages.prefix("LOADER_STARTED")), stamp(text, messages.prefix("KERNEL_LONG_MODE"))
            if None in (banner, start, kernel):
                return self.missing("boot_to_banner_s.%s not measured" % mem)
            total.append(banner)
            loader.append(kernel - start)
        self.put("boot_to_banner_s.%s" % mem, "%.3f" % median(total))
        self.put("loader_s.%s" % mem, "%.3f" % median(loader))

    def all(self, only=""):
        try:
            if only != "libc":
                self.guest_costs()
                self.console_costs()
                self.entry_to_initd()
                self.entry_to_initd("4G")
                for route in options.ROUTES:
                    self.route_costs(route)
                self.mp_costs()
            self.ramdisk_boot()
            self.ramdisk_costs()
            self.libc_costs()
            self.libc_compare()
            if only != "libc":
                self.boot_times("256M")
                self.boot_times("4G")
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
        return 0


def run(root, build_dir):
    runs = int(os.environ.get("VORN_BENCH_RUNS", "5"))
    return Bench(root, build_dir, runs).all(os.environ.get("VORN_BENCH_ONLY", ""))

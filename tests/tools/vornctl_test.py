"""The runner (tools/vornctl) without booting anything: the serial watcher and
the stop detection fed recorded transcripts, the QEMU command line for option
combinations, the option checks, typing, and whole sessions against a fake
guest that speaks on the same pipes as QEMU's COM1."""
import io
import os
import random
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from vornctl import (bench, cli, elf, keys, messages, options, pe, profile,  # noqa: E402
                     qemu, routes, session, stages, trying, volume, watcher)

BUILD = "/build"


def golden_transcript():
    """The default boot's lines from the golden transcript, placeholders
    filled with plausible values: a recorded boot of the default ramdisk."""
    lines = []
    with open(os.path.join(ROOT, "tests", "qemu", "default_transcript.golden"),
              encoding="utf-8") as f:
        for row in f:
            if row.startswith("#") or " | " not in row:
                continue
            text = row.rstrip("\n").split(" | ", 1)[1]
            text = re.sub(r"<SIZE:[^>]*>|<N>|<TICKS>", "4096", text)
            text = re.sub(r"<ENTRY:[^>]*>", "0x0000000000401000", text)
            lines.append(text)
    return lines


def as_stream(lines):
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def chunks(data, seed):
    """`data` cut at random places, as reads from a pipe return it."""
    rng = random.Random(seed)
    i = 0
    while i < len(data):
        n = rng.randint(1, 97)
        yield data[i:i + n]
        i += n


def watch(data, seed=1, **kw):
    """Feeds `data` to a Watcher in random pieces (seed None: a byte at a
    time, so an event's line is exact): (lines, events by kind with the
    number of lines seen by then, watcher)."""
    w = watcher.Watcher(**kw)
    lines, seen = [], {"type_now": [], "found": [], "stop": [], "ready": []}
    pieces = chunks(data, seed) if seed is not None else (data[i:i + 1] for i in range(len(data)))
    for piece in pieces:
        ev = w.feed(piece)
        lines += ev.lines
        for kind in seen:
            if getattr(ev, kind):
                seen[kind].append((len(lines), getattr(ev, kind)))
    return lines, seen, w


# What OVMF wrote on COM1 in its dead ends (recorded with 32M and 40M of
# memory, and with ESC typed while it started), escape sequences and all.
NO_BOOT_OPTION = (
    b"\x1b[2J\x1b[01;01H\x1b[=3h\x1b[2J\x1b[01;01HBdsDxe: failed to load Boot0001 \"UEFI QEMU "
    b"HARDDISK QM00001 \" from PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Master,0x0): Not Found\r\n"
    b"BdsDxe: No bootable option or device was found.\r\n"
    b"BdsDxe: Press any key to enter the Boot Manager Menu.\r\n")
SHELL = (
    b"BdsDxe: loading Boot0002 \"EFI Internal Shell\" from Fv(7CB8BDC9)/FvFile(7C04A583)\r\n"
    b"BdsDxe: starting Boot0002 \"EFI Internal Shell\" from Fv(7CB8BDC9)/FvFile(7C04A583)\r\n"
    b"\x1b[2J\x1b[01;01H\x1b[01;01HUEFI Interactive Shell v2.2\r\nEDK II\r\n")
SETUP_MENU = (
    b"BdsDxe: loading Boot0000 \"UiApp\" from Fv(7CB8BDC9)/FvFile(462CAA21)\r\n"
    b"BdsDxe: starting Boot0000 \"UiApp\" from Fv(7CB8BDC9)/FvFile(462CAA21)\r\n"
    b"\x1b[01;01H Select Language > Device Manager > Boot Manager")


class Stops(unittest.TestCase):
    def test_each_stop_line_gives_its_reason(self):
        cases = [
            ("[orik] PANIC: OutOfMemory", "kernel panic: [orik] PANIC: OutOfMemory"),
            ("[initvorn] 装载失败：内核落点分配失败", "loader stopped: "),
            ("[initvorn] 内核映像不合规：x", "loader stopped: "),
            ("[initvorn] 打不开：\\boot\\keltkrnl.elf", "loader stopped: "),
            ("[vornboot] 配置行无法识别：x=y", "boot manager stopped: "),
            ("!!!! X64 Exception Type - 06(#UD - Invalid Opcode)", "firmware exception: "),
            ("[orik] EXCEPTION #PF", "kernel exception: "),
            ("BdsDxe: No bootable option or device was found.",
             "the firmware found nothing to boot"),
            ("\x1b[01;01HUEFI Interactive Shell v2.2", "the firmware started its own shell"),
            ('BdsDxe: loading Boot0000 "UiApp" from Fv(1)', "the firmware opened its setup menu"),
        ]
        for line, start in cases:
            with self.subTest(line=line):
                self.assertTrue(messages.stop_reason(line).startswith(start))
        for line in ["[orik] pmm: 54362 pages free", "initd: PANIC: is only a word here?",
                     "BdsDxe: loading Boot0001 \"UEFI QEMU HARDDISK QM00001 \""]:
            self.assertIsNone(messages.stop_reason(line), line)

    def test_dead_ends_say_what_to_do_without_escape_sequences(self):
        for data, hint in [(NO_BOOT_OPTION, "--mem 48M"), (SHELL, "--mem 48M"),
                           (SETUP_MENU, "type nothing")]:
            _, seen, _ = watch(data)
            self.assertEqual(len(seen["stop"]), 1)
            reason = seen["stop"][0][1]
            self.assertIn(hint, reason)
            self.assertNotIn("\x1b", reason)


class Watching(unittest.TestCase):
    def test_a_recorded_boot_comes_out_line_for_line_whatever_the_reads(self):
        lines = golden_transcript()
        for seed in range(5):
            got, seen, _ = watch(as_stream(lines), seed)
            self.assertEqual([g.decode("utf-8") for g in got], [l + "\r" for l in lines])
            self.assertEqual(seen["stop"], [])

    def test_typing_waits_for_the_start_up_to_end(self):
        # The start-up has ended when every program started by then has
        # exited: after the last exit line of the default boot, not before.
        lines = golden_transcript()
        last_exit = max(i for i, l in enumerate(lines) if " exited code=" in l) + 1
        _, seen, _ = watch(as_stream(lines), seed=None, typing=True)
        self.assertEqual([n for n, _ in seen["type_now"]], [last_exit])
        # No ramdisk: nothing will run, so typing may start at once.
        _, seen, _ = watch(as_stream([messages.NO_RAMDISK]), typing=True)
        self.assertEqual(len(seen["type_now"]), 1)

    def test_type_after_types_as_soon_as_its_text_appears(self):
        data = as_stream(golden_transcript()[:3]) + b"spin: 1\r\nspin: 2\r\n"
        lines, seen, _ = watch(data, seed=None, typing=True, type_after="spin:")
        # Typed while "spin: 1" is being written, before its line ends.
        self.assertEqual([n for n, _ in seen["type_now"]], [3])

    def test_awaited_texts_match_anywhere_a_prompt_too(self):
        data = as_stream(["[orik] smp: 1 cpu online"]) + b"help\r\nvorn> "
        _, seen, w = watch(data, untils=["vorn> "])
        self.assertEqual(len(seen["found"]), 1)
        self.assertEqual(w.partial, b"vorn> ")
        # Every text, in any order; a text that never appears is not found.
        _, seen, _ = watch(as_stream(golden_transcript()),
                           untils=["hello from a static", "initd: tid=1"])
        self.assertEqual(len(seen["found"]), 1)
        _, seen, _ = watch(as_stream(golden_transcript()), untils=["initd: tid=1", "nowhere"])
        self.assertEqual(seen["found"], [])

    def test_only_the_first_stop_counts_and_the_boot_program_marks_readiness(self):
        data = NO_BOOT_OPTION + as_stream(["[initvorn] 引导卷已打开", "[orik] PANIC: x",
                                           "[orik] PANIC: y"])
        _, seen, w = watch(data)
        self.assertEqual(len(seen["stop"]), 1)
        self.assertEqual(len(seen["ready"]), 1)
        self.assertTrue(w.booted)

    def test_a_reboot_is_known_from_the_monitors_last_line(self):
        _, _, w = watch(as_stream(["vorn> reboot", "rebooting"]))
        self.assertTrue(w.reboot_asked)
        _, _, w = watch(as_stream(["rebooting", "[orik] sched: task tid=2 exited code=0"]))
        self.assertFalse(w.reboot_asked)


class Options(unittest.TestCase):
    def test_defaults_and_values(self):
        o = options.parse([], BUILD)
        self.assertEqual((o.kernel, o.loader, o.initrd), (
            "/build/keltkrnl.elf", "/build/initvorn.efi", "/build/initrd.ustar"))
        self.assertEqual((o.via, o.machine, o.mem, o.smp, o.timeout), (
            "initvorn", "pc", "256M", "1", 60))
        o = options.parse(["--until", "a", "--until", "b", "--type", "ps\\n", "--type-keys",
                           "ls\\n", "--no-initrd", "--via", "chain", "--bootmgr-conf",
                           "module=no", "--timeout", "0"], BUILD)
        self.assertEqual(o.untils, ["a", "b"])
        self.assertEqual(o.typing, [("serial", "ps\\n"), ("keys", "ls\\n")])
        self.assertEqual((o.initrd, o.via, o.bootmgr_conf, o.timeout), (
            "", "chain", ["module=no"], 0))

    def test_wrong_uses_are_refused_with_their_reason(self):
        cases = [
            (["--via", "bogus"], "unknown route 'bogus' (initvorn, limine or chain)"),
            (["--machine", "isapc"], "boot: unknown machine 'isapc' (pc or q35)"),
            (["--frobnicate"], "boot: unknown option '--frobnicate' (see ./vorn boot --help)"),
            (["--mem"], "boot: --mem needs a value (see ./vorn boot --help)"),
            (["--mem", "lots"], "boot: --mem takes a size such as 256M or 4G, not 'lots'"),
            (["--timeout", "soon"], "boot: --timeout takes a number of seconds, not 'soon'"),
            (["--smp", "0"], "boot: --smp takes a number of processors, not '0'"),
            (["--bootmgr-conf", "module=no"], "--bootmgr-conf needs --via limine or --via chain"),
            (["--type-after", "x"], "boot: --type-after needs something to type"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                with self.assertRaises(options.UsageError) as e:
                    options.parse(args, BUILD)
                self.assertTrue(str(e.exception).startswith(message), str(e.exception))

    def test_processors_only_the_limine_route_starts(self):
        self.assertIn("use --via limine", options.smp_note(options.parse(["--smp", "4"], BUILD)))
        self.assertIsNone(options.smp_note(options.parse(["--smp", "4", "--via", "limine"],
                                                         BUILD)))


class QemuCommand(unittest.TestCase):
    def cmd(self, *args, **kw):
        return qemu.command(options.parse(list(args), BUILD), "/w/esp.img", "/w", **kw)

    @staticmethod
    def value(cmd, flag):
        return [cmd[i + 1] for i, a in enumerate(cmd) if a == flag]

    def test_the_defaults(self):
        c = self.cmd()
        self.assertEqual(c[0], "qemu-system-x86_64")
        for flag, want in [("-machine", ["pc"]), ("-cpu", ["max"]), ("-m", ["256M"]),
                           ("-smp", ["1"]), ("-bios", [qemu.OVMF_IMAGE]), ("-display", ["none"]),
                           ("-icount", ["shift=7,align=off,sleep=off"]),
                           ("-drive", ["file=/w/esp.img,format=raw,if=ide"]),
                           ("-serial", ["chardev:com1"]), ("-device", ["VGA"])]:
            self.assertEqual(self.value(c, flag), want, flag)
        self.assertIn("pipe,id=com1,path=/w/serial", self.value(c, "-chardev"))
        for absent in ["-gdb", "-S", "-monitor", "-mon"]:
            self.assertNotIn(absent, c)

    def test_each_option_adds_its_part(self):
        c = self.cmd("--machine", "q35", "--mem", "4G", "--smp", "4", "--cpu", "max,nx=off",
                     "--no-framebuffer", "--gdb", "1234", "--screenshot", "s.png",
                     "--type-keys", "ls\\n", "--interactive")
        self.assertEqual(self.value(c, "-machine"), ["q35"])
        self.assertEqual(self.value(c, "-cpu"), ["max,nx=off"])
        self.assertEqual(self.value(c, "-icount"), ["shift=7,align=off,sleep=on"])
        self.assertNotIn("-device", c)
        self.assertEqual(self.value(c, "-gdb"), ["tcp:127.0.0.1:1234"])
        self.assertIn("-S", c)
        self.assertIn("pipe,id=shot,path=/w/shot", self.value(c, "-chardev"))
        self.assertEqual(self.value(c, "-monitor"), ["unix:/w/monitor.sock,server=on,wait=off"])
        self.assertEqual(self.value(self.cmd(display_ui="gtk"), "-display"), ["gtk"])
        self.assertEqual(self.value(self.cmd(cdrom=True), "-drive"),
                         ["file=/w/esp.img,format=raw,if=ide,media=cdrom"])

    def test_routes_put_their_programs_on_the_volume(self):
        r = routes.files("initvorn", "/b/initvorn.efi", "/b")
        self.assertEqual((r.boot_program, r.chained, r.config), ("/b/initvorn.efi", "", ""))
        r = routes.files("limine", "/b/initvorn.efi", "/b", ["revision=2"])
        self.assertEqual((r.boot_program, r.config), ("/b/vornboot.efi", "revision=2"))
        r = routes.files("chain", "/b/l.efi", "/b", ["module=no"])
        self.assertEqual((r.boot_program, r.chained), ("/b/vornboot.efi", "/b/l.efi"))
        self.assertEqual(r.config, "chain=\\boot\\initvorn.efi\nmodule=no")
        # vornboot.cfg as the volume gets it: one line each, the last ended;
        # a route without a configuration writes none.
        with tempfile.TemporaryDirectory() as d:
            path = volume.write_config(d, r)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"chain=\\boot\\initvorn.efi\nmodule=no\n")
            self.assertEqual(volume.write_config(d, routes.files("limine", "/b/l.efi", "/b")), "")

    def test_the_volume_holds_each_file_where_the_firmware_and_vornboot_look(self):
        # The chain route's volume, both sizes: the file system made and
        # every member copied to its path, byte for byte.
        with tempfile.TemporaryDirectory() as d:
            made = {}
            for name, size in [("vornboot.efi", 70000), ("initvorn.efi", 90000),
                               ("keltkrnl.elf", 3 << 20), ("initrd.ustar", 1 << 20)]:
                made[name] = os.urandom(size)
                with open(os.path.join(d, name), "wb") as f:
                    f.write(made[name])
            r = routes.files("chain", os.path.join(d, "initvorn.efi"), d, ["module=no"])
            config = volume.write_config(d, r)
            for compact in (True, False):
                img = os.path.join(d, "v%d.img" % compact)
                volume.make_fat(img, r, os.path.join(d, "keltkrnl.elf"),
                                os.path.join(d, "initrd.ustar"), config, compact)
                for inside, want in [("EFI/BOOT/BOOTX64.EFI", made["vornboot.efi"]),
                                     ("boot/initvorn.efi", made["initvorn.efi"]),
                                     ("boot/keltkrnl.elf", made["keltkrnl.elf"]),
                                     ("boot/initrd.ustar", made["initrd.ustar"]),
                                     ("boot/vornboot.cfg",
                                      b"chain=\\boot\\initvorn.efi\nmodule=no\n")]:
                    got = subprocess.run(["mtype", "-i", img, "::/" + inside],
                                         capture_output=True).stdout
                    self.assertEqual(got, want, (compact, inside))


class Typing(unittest.TestCase):
    def test_serial_text_and_keyboard_keys(self):
        self.assertEqual(keys.serial_bytes("ps\\necho 你好\\n"), "ps\recho 你好\r".encode())
        self.assertEqual(keys.key_names("Ls -a\\n"),
                         ["shift-l", "s", "spc", "minus", "a", "ret"])
        self.assertEqual(keys.key_names('!:"'), ["shift-1", "shift-semicolon", "shift-apostrophe"])
        with self.assertRaises(ValueError):
            keys.key_names("你")


class Image(unittest.TestCase):
    def test_one_output_file_and_never_a_folder(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(cli.parse_image([], d), ("initvorn", False, d + "/vorn.img"))
            self.assertEqual(cli.parse_image(["--iso"], d), ("initvorn", True, d + "/vorn.iso"))
            self.assertEqual(cli.parse_image(["--via", "chain", "x.img"], d),
                             ("chain", False, "x.img"))
            for args, message in [(["a.img", "b.img"], "image: one output file only"),
                                  ([d], "image: %s is a folder" % d),
                                  (["--via", "bogus"], "unknown route 'bogus'"),
                                  (["--bogus"], "image: unknown option '--bogus'")]:
                with self.subTest(args=args):
                    with self.assertRaises(options.UsageError) as e:
                        cli.parse_image(args, d)
                    self.assertTrue(str(e.exception).startswith(message), str(e.exception))


class Commands(unittest.TestCase):
    def test_check_judges_the_arguments_and_runs_nothing(self):
        with tempfile.TemporaryDirectory() as d, \
                mock.patch.object(trying, "run", return_value=7) as run, \
                mock.patch.object(cli, "image", return_value=7) as image, \
                mock.patch.dict(os.environ, {"VORN_BUILD_DIR": d}), \
                mock.patch.object(sys, "stderr", io.StringIO()) as err:
            src = os.path.join(d, "p.c")
            open(src, "w").close()
            self.assertEqual(cli.main(["try", "--check", src, "--mem", "64M"]), 0)
            self.assertEqual(cli.main(["try", "--check", src, "--mem", "lots"]), 1)
            self.assertEqual(cli.main(["image", "--check", "--iso"]), 0)
            self.assertEqual(cli.main(["image", "--check", "--via", "bogus"]), 1)
            self.assertEqual(cli.main(["profile", "--check", "--top", "x"]), 1)
            run.assert_not_called()
            image.assert_not_called()
            self.assertEqual(cli.main(["try", src]), 7)  # without --check: run
            # --check is no option of boot's.
            self.assertEqual(cli.main(["boot", "--check"]), 1)
            self.assertIn("vorn: boot: unknown option '--check'", err.getvalue())


class Try(unittest.TestCase):
    def test_the_exit_code_is_the_low_byte_of_the_kernels_number(self):
        for log, code in [("[orik] sched: task tid=1 exited code=3\r\n", 3),
                          ("x\r\n[orik] sched: task tid=1 exited code=18446744073709551615\r\n", 255),
                          ("[orik] sched: task tid=1 exited code=256\r\n", 0),
                          ("[orik] sched: task tid=2 exited code=4\r\n", None),
                          ("[orik] PANIC: BadImage\r\n", None)]:
            self.assertEqual(trying.exit_code(log), code, log)

    def test_what_is_shown_of_the_stream(self):
        out = io.BytesIO()
        shown = trying.Shown(out)
        shown.write(b"[initvorn] x\r\n[orik] smp: 1\r\nhello\r\r\nopen[orik] sched: task "
                    b"tid=1 exited code=0\r\nbye\r\n")
        # The firmware's and loader's lines before the kernel's first are not
        # the program's; one CR a line is the kernel's, the program's own stay.
        self.assertEqual(out.getvalue(), b"hello\r\nopenbye\n")
        out = io.BytesIO()
        trying.Shown(out, interactive=True).write(b"[orik] a\r\nhi\r\n")
        self.assertEqual(out.getvalue(), b"hi\r\n")

    def test_the_recipe_and_the_compilers_words(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "p.c")
            lib = os.path.join(d, "l.c")
            for f in (src, lib):
                open(f, "w").close()
            r = trying.parse([src, "--lib", "tally", lib, "--heap", "64K", "--cflags", "-DN=3 -g",
                              "--mem", "512M", "--toolchain", "gnu"])
            self.assertEqual((r.kind, r.mem, r.boot), ("pie", "512M", ["--mem", "512M"]))
            text = trying.recipe(r, "/sdk/vorn_user.cmake")
            self.assertIn("vorn_user_library(tally TOOLCHAIN gnu SOURCES [==[%s]==] "
                          "COMPILE_OPTIONS [==[-DN=3]==] [==[-g]==])" % os.path.realpath(lib), text)
            self.assertIn("LIBS tally HEAP_SIZE 64K COMPILE_OPTIONS", text)
            for args, message in [([src, "--heap", "12x"], "try: --heap '12x' is not a size"),
                                  ([src, "--toolchain", "icc"], "try: unknown toolchain 'icc'"),
                                  ([src, "--lib", "t"], "try: library t has no source files"),
                                  ([src, "--lib", "t", lib, "--kind", "static"],
                                   "try: a program with libraries is position-independent"),
                                  (["--no-initrd", src], "try: --no-initrd: the program's own"),
                                  ([], "try: no program source")]:
                with self.assertRaises(options.UsageError) as e:
                    trying.parse(args)
                self.assertTrue(str(e.exception).startswith(message), str(e.exception))
        log = ("[1/3] Compiling\n-- Configuring done\nFAILED: x.o\nclang -c x.c\n"
               "x.c:1:1: error: bad\nninja: build stopped\n")
        self.assertEqual(trying.compiler_messages(log), "x.c:1:1: error: bad\n")

    def test_a_program_too_large_for_the_memory_is_refused(self):
        self.assertEqual(trying.mem_pages("256M"), 65536)
        self.assertEqual(trying.mem_pages("1G"), 262144)
        self.assertIsNone(trying.mem_pages("lots"))
        # Every size the boot takes is one the check can judge, the same way.
        for size, pages in [("512", 131072), ("1.5G", 393216), ("64KB", 16), ("2t", 1 << 29)]:
            self.assertEqual(trying.mem_pages(size), pages, size)
            options.parse(["--mem", size], BUILD)
        self.assertIsNone(trying.fits(300, 40960, "256M"))
        pages, free = trying.fits(131072 + 300, 40960, "256M")  # a 512 MiB heap
        self.assertGreater(pages, free)
        self.assertEqual(free, 65536 - 256 - trying.RESERVED_PAGES)


class ElfReading(unittest.TestCase):
    def test_the_loadable_segments_as_readelf_lists_them(self):
        import subprocess
        path = sys.executable
        while os.path.islink(path):
            path = os.path.join(os.path.dirname(path), os.readlink(path))
        out = subprocess.run(["readelf", "-lhW", path], capture_output=True, text=True).stdout
        want = [(int(w[2], 16), int(w[5], 16)) for w in (l.split() for l in out.splitlines())
                if w and w[0] == "LOAD"]
        self.assertEqual(elf.loads(path), want)
        entry = int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out).group(1), 16)
        self.assertEqual(elf.entry(path), entry)
        pages = sum((v + m + 4095) // 4096 - v // 4096 for v, m in want)
        self.assertEqual(elf.load_pages(path), pages)
        low, high = min(v for v, _ in want), max(v + m for v, m in want)
        self.assertEqual(elf.load_range(path, 0x1000), (0x1000 + low, 0x1000 + high))

    def test_the_symbols_by_nm_sized_named_and_demangled(self):
        # An object of a known-size array and two functions, one C++: the
        # size ./vorn try reports for the heap, and the profile's names, the
        # readable one for a block and the linker's for the disassembler.
        source = ("unsigned char __vorn_heap[12345];\n"
                  "namespace kelt { int startFrames(int n) { return n + 1; } }\n"
                  "extern \"C\" int kmain(void) { return kelt::startFrames(1); }\n")
        with tempfile.TemporaryDirectory() as d:
            obj = os.path.join(d, "t.o")
            subprocess.run(["clang++", "-x", "c++", "-c", "-O0", "-o", obj, "-"], input=source,
                           text=True, check=True)
            self.assertEqual(trying.symbol_size(obj, "__vorn_heap"), 12345)
            self.assertEqual(trying.symbol_size(obj, "missing"), 0)
            syms = profile.Symbols(obj, 0x1000)
            self.assertEqual(syms.linker["kelt::startFrames"], "_ZN4kelt11startFramesEi")
            self.assertEqual(syms.linker["kmain"], "kmain")
            self.assertNotIn("__vorn_heap", syms.names)  # data, not a function
            for name in ("kelt::startFrames(int)", "kmain"):
                start = syms.addrs[syms.names.index(name)]
                self.assertGreaterEqual(start, 0x1000)
                self.assertEqual(syms.find(start), name)
            self.assertEqual(elf.symbols(os.path.join(d, "none")), [])

    def test_the_gdb_helper_runs_from_a_shell_with_the_runners_path(self):
        # ./vorn debug runs tools/gdb/vorn.py with tools/ on PYTHONPATH, where
        # the folder tools/gdb is no gdb: the script still knows it is in a
        # shell, and reads the ramdisk's program with the tools' ELF reader.
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "initd")
            subprocess.run(["clang", "-x", "c", "-nostdlib", "-static", "-fuse-ld=lld",
                            "-Wl,-e,main", "-o", program, "-"], check=True, text=True,
                           input="int main(void) { return 0; }\n")
            ramdisk = os.path.join(d, "initrd.ustar")
            with tarfile.open(ramdisk, "w", format=tarfile.USTAR_FORMAT) as tar:
                tar.add(program, "initd")
            env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "tools"))
            r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gdb", "vorn.py"),
                                "symbols", ramdisk, os.path.join(d, "root")], env=env,
                               capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertEqual(r.stdout, "# initd\nadd-symbol-file %s/root/initd\n" % d)


class BenchParsing(unittest.TestCase):
    LOG = ("[orik] bench: tsc_per_read_pair=512\r\n[orik] bench: tsc_spawn_phdrs.64=1280\r\n"
           "libcbench: tsc_spawn_static=4460800\r\n[orik] bench: tsc_spawn_static=4411904\r\n"
           "initd: tsc=99\r\n[orik] sched: task tid=1 exited code=10240\r\n")

    def test_the_figures_are_read_from_their_lines(self):
        self.assertEqual(bench.value(self.LOG, "bench: ", "tsc_per_read_pair"), 512)
        # As the kernel's lines: "bench: " anywhere, the first such line.
        self.assertEqual(bench.value(self.LOG, "bench: ", "tsc_spawn_static"), 4460800)
        self.assertEqual(bench.value(self.LOG, "libcbench: ", "tsc_spawn_static"), 4460800)
        self.assertEqual(bench.value(self.LOG, "bench: ", "tsc_spawn_phdrs.64"), 1280)
        self.assertIsNone(bench.value(self.LOG, "bench: ", "tsc_spawn_phdrs.6"))
        self.assertIsNone(bench.value(self.LOG, "bench: ", "tsc_spawn_phdrs"))
        self.assertEqual(bench.first_initd_tsc(self.LOG), 99)
        self.assertEqual(messages.exit_code(self.LOG, 1), 10240)
        self.assertEqual(bench.insns(10240 - 512), 76)
        self.assertEqual(bench.stamp("0.5 a\n1.250000 [orik] long mode entry\r\n",
                                     "long mode"), 1.25)

    def test_the_host_figures_are_the_difference_of_two_runs(self):
        dumps = [("memcpy_4k.16", 10_000), ("memcpy_4k.32", 16_720), ("strlen_1k.16", 500),
                 ("strlen_1k.32", 2_660)]
        self.assertEqual(bench.host_libc_figures(dumps), {"memcpy_4k": 420, "strlen_1k": 135})


class Profile(unittest.TestCase):
    class FakeSymbols:
        def __init__(self, table, label=""):
            self.table = table  # (start, end, name)
            self.label = label

        def find(self, addr):
            return next((n for a, e, n in self.table if a <= addr < e), None)

    def test_blocks_are_summed_per_function_and_the_firmware_kept_apart(self):
        k = self.FakeSymbols([(0xffffffff80000000, 0xffffffff80000100, "kmain"),
                              (0xffffffff80000100, 0xffffffff80000200, "pmm::init")])
        counts = {"total": 1000, "blocks": [
            (0xffffffff80000010, 4, 10, 1),   # kmain: 40
            (0xffffffff80000120, 5, 100, 1),  # pmm::init: 500
            (0xffffffff80000180, 2, 5, 1),    # pmm::init: 10
            (0x7f000000, 10, 45, 0),          # firmware: 450
        ]}
        rows = profile.attribute(counts, k, [])
        self.assertEqual(rows, [("kernel: pmm::init", 510), (profile.FIRMWARE, 450),
                                ("kernel: kmain", 40)])
        text = "\n".join(profile.table(rows, 1000, 10))
        self.assertIn("   550 100.00%  the boot programs, the kernel and the programs", text)
        self.assertIn("   510  92.73%  kernel: pmm::init", text)
        # Past the top N, the rest in one row.
        self.assertEqual(profile.table(rows, 1000, 1)[-2:], [
            "            40   7.27%  (1 more)", "          1000          in all"])

    def test_low_blocks_go_to_the_boot_program_before_the_entry_and_the_user_after(self):
        # The boot program loaded at 0x400000 and a user program linked
        # there: the same address is the one's before the kernel's entry
        # and the other's after it; outside the image it is the firmware's.
        boot = profile.Symbols(None, 0x400000, "initvorn",
                               [(0x1000, 0x1040, "fmt::dec"), (0x1040, 0x1100, "memset")])
        user = self.FakeSymbols([(0x401000, 0x401100, "main")], "hello")
        counts = {"total": 0, "blocks": [
            (0x401000, 3, 2, 0),   # initvorn: fmt::dec, 6
            (0x401050, 1, 7, 0),   # initvorn: memset, 7
            (0x401200, 2, 1, 0),   # inside the image, no function: 2
            (0x401000, 3, 11, 1),  # hello: main, 33
            (0x500000, 5, 1, 0),   # the firmware: 5
        ]}
        rows = profile.attribute(counts, self.FakeSymbols([]),
                                 [(user, (0x400000, 0x402000))],
                                 [(boot, (0x400000, 0x402000))])
        self.assertEqual(dict(rows), {"hello: main": 33, "initvorn: memset": 7,
                                      "initvorn: fmt::dec": 6,
                                      "initvorn: (outside its functions)": 2,
                                      profile.FIRMWARE: 5})

    MAP = textwrap.dedent("""\
         initvorn

         Timestamp is 00000000 (Repro mode)

         Preferred load address is 0000000140000000

         Start         Length     Name                   Class
         0001:00000000 00000100H .text                   CODE
         0002:00000000 00000020H .rdata                  DATA

          Address         Publics by Value              Rva+Base               Lib:Object

         0001:00000000       ?dec@fmt@@YA?AUText@@_KAEAY0BE@D@Z 0000000140001000     fmt.cpp.o
         0001:00000040       memcpy                     0000000140001040     mem.cpp.o
         0001:00000040       memcpyAlias                0000000140001040     mem.cpp.o
         0001:000000c0       loaderMain                 00000001400010c0     entry.cpp.o
         0002:00000000       ?HEX@fmt@@3QBDB            0000000140002000     fmt.cpp.o

         Static symbols

         0001:00000080       ?step@?A0x1234ABCD@regions@@YAXXZ 0000000140001080     regions.cpp.o
         0002:00000010       ?UNUSED@regions@@3UX@@B    0000000140002010     regions.cpp.o
        """)

    def test_the_map_gives_the_code_sections_functions_each_to_the_next(self):
        self.assertEqual(pe.map_functions(self.MAP), [
            (0x1000, 0x1040, "?dec@fmt@@YA?AUText@@_KAEAY0BE@D@Z"),
            (0x1040, 0x1080, "memcpy"),
            (0x1080, 0x10c0, "?step@?A0x1234ABCD@regions@@YAXXZ"),
            (0x10c0, 0x1100, "loaderMain")])
        with self.assertRaises(pe.FormatError):
            pe.map_functions("no header at all\n 0001:00000000 x 0000000140001000 a.o\n")

    def test_undecorated_names_read_as_the_kernels(self):
        for undecorated, want in [
            ("struct Text __cdecl fmt::dec(unsigned __int64, char (&)[20])",
             "fmt::dec(unsigned __int64, char (&)[20])"),
            ("void __cdecl fmt::writeArgs(void (__cdecl *)(struct Text), struct Text, "
             "struct fmt::Arg const *, unsigned __int64)",
             "fmt::writeArgs(void (*)(Text), Text, fmt::Arg const*, unsigned __int64)"),
            ("static void __cdecl loader::`anonymous namespace'::go(class "
             "0x7A5B330E::`anonymous namespace'::Boot &)",
             "loader::(anonymous namespace)::go((anonymous namespace)::Boot&)"),
            ("memcpy", "memcpy")]:
            self.assertEqual(pe.readable(undecorated), want, undecorated)

    @staticmethod
    def tiny_pe(entry=0x1010, code=bytes(range(0x20, 0x60))):
        """A PE32+ file: headers, then one section of `code` at RVA 0x1000."""
        opt = bytearray(240)
        struct.pack_into("<HxxxxxxxxxxxxxxI", opt, 0, 0x20B, entry)
        struct.pack_into("<Q", opt, 24, 0x140000000)
        struct.pack_into("<I", opt, 56, 0x3000)
        coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, len(opt), 0x22)
        section = b".text\0\0\0" + struct.pack("<IIII", len(code), 0x1000, len(code), 0x200) \
            + bytes(16)
        head = bytearray(0x40)
        head[:2] = b"MZ"
        struct.pack_into("<I", head, 0x3C, 0x40)
        data = bytes(head) + b"PE\0\0" + coff + bytes(opt) + section
        return data + bytes(0x200 - len(data)) + code

    def test_the_pe_reader_finds_the_entry_and_its_bytes(self):
        data = self.tiny_pe()
        img = pe.image(data)
        self.assertEqual((img.entry, img.preferred_base, img.size), (0x1010, 0x140000000, 0x3000))
        self.assertEqual(pe.entry_bytes(data, img), bytes(range(0x30, 0x40)))
        near_end = self.tiny_pe(entry=0x1038)
        self.assertEqual(pe.entry_bytes(near_end, pe.image(near_end)), bytes(range(0x58, 0x60)))
        outside = self.tiny_pe(entry=0x2000)
        with self.assertRaises(pe.FormatError):
            pe.entry_bytes(outside, pe.image(outside))
        for bad in (b"", b"MZ" + bytes(100), data[:0x60], data.replace(b"PE\0\0", b"PX\0\0")):
            with self.assertRaises(pe.FormatError):
                pe.image(bad)

    def test_the_plugins_counts_are_read_back(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "blocks.txt")
            with open(path, "w") as f:
                f.write("total 900\nentry 100\nuser 800\nimage 1 e345000\n"
                        "call 2 150 %d\nhalt 700\ntb ffffffff80000010 4 10 1\ntb 1000 2 3 0\n"
                        % profile.NEVER)
            counts = profile.read_counts(path)
        self.assertEqual((counts["total"], counts["entry"], counts["user"]), (900, 100, 800))
        self.assertEqual(counts["images"], [(1, 0xe345000)])
        self.assertEqual(counts["calls"], [(2, 150, profile.NEVER)])
        self.assertEqual(counts["halts"], [700])
        self.assertEqual(counts["blocks"], [(0xffffffff80000010, 4, 10, 1), (0x1000, 2, 3, 0)])
        # What the plugin lost is said, what it did not lose is not.
        self.assertEqual(profile.losses({"overflowed": 0, "runs_lost": 0, "halts_lost": 0}), [])
        self.assertEqual(profile.losses({"overflowed": 3, "runs_lost": 0, "halts_lost": 2}), [
            "3 translation blocks had no counter (the plugin's table was full): the figures by "
            "function fall short",
            "2 halts were not noted (the plugin's table was full): the timeline's halts fall "
            "short"])

    def test_the_timeline_is_inclusive_nested_and_adds_up(self):
        never = profile.NEVER
        sites = [(0x10, 0x15, "kelt::reportBoot()", "kmain"),
                 (0x20, 0x25, "kelt::bringUp()", "kmain"),
                 (0x30, 0x35, "pmm::stage()", "kelt::bringUp"),
                 (0x40, 0x45, "kelt::finishStartUp()", "kelt::bringUp"),  # a tail call
                 (0x50, 0x55, "proc::spawnProgram()", "kelt::startInitrd"),
                 (0x60, 0x65, "kelt::idle()", "kmain"),
                 (0x70, 0x75, "sched::neverRan()", "kmain")]
        counts = {"total": 10_000, "entry": 1000, "user": 5000,
                  "calls": [(0, 1010, 1200), (1, 1200, 4000), (2, 1210, 3000),
                            (3, 3100, 3990), (4, 3200, 3400), (4, 3500, 3600),
                            (5, 4010, never), (5, 900, 950), (4, 6000, 6100)],
                  "halts": [4100, 4500, 900]}
        rows = profile.timeline(counts, sites)
        self.assertEqual(rows, [
            (0, "kelt::reportBoot()", 10, 190, 1, 0, None),
            (0, "kelt::bringUp()", 200, 2800, 1, 0, None),
            (1, "pmm::stage()", 210, 1790, 1, 0, None),
            (1, "kelt::finishStartUp()", 2100, 890, 1, 0, None),
            (2, "proc::spawnProgram()", 2200, 300, 2, 0, None),
            (2, "(kelt::finishStartUp's own code and log lines between these)", None, 590,
             None, 0, None),
            (1, "(kelt::bringUp's own code and log lines between these)", None, 120, None, 0,
             None),
            (0, "kelt::idle()", 3010, 990, 1, 2, None),
            (0, "(_start's and kmain's own code and log lines between these)", None, 20, None,
             0, None)])
        self.assertEqual(sum(r[3] for r in rows if r[0] == 0), 4000)
        lines = profile.timeline_lines(rows, None)
        self.assertIn("From the kernel's entry to the first user instruction: 4000 instructions",
                      lines)
        self.assertIn("          3010            990      2  kelt::idle()", lines)
        self.assertIn("          2200            300         "
                      "    proc::spawnProgram() (2 times)", lines)

    def test_each_run_of_the_stage_tables_call_is_the_next_stage(self):
        # The runner's one call site through the table runs once per stage
        # that has a function; a stage function's own calls nest under it.
        sites = [(0x10, 0x12, profile.TABLE, "kelt::runStages"),
                 (0x30, 0x35, "pmm::init()", "kelt::startFrames")]
        names = profile.stage_names()
        counts = {"total": 10_000, "entry": 1000, "user": 2000,
                  "calls": [(0, 1010, 1100), (0, 1100, 1500), (1, 1150, 1450),
                            (0, 1500, 1600)]}
        rows = profile.timeline(counts, sites)
        self.assertEqual([(r[0], r[1], r[3]) for r in rows if r[2] is not None], [
            (0, names[0], 90), (0, names[1], 400), (1, "pmm::init()", 300),
            (0, names[2], 100)])
        self.assertTrue(all(" (" in n and n.endswith(")") for n in names))
        self.assertEqual(len(names), len([s for s in stages.STAGES if s.function != "-"]))

    def test_the_time_halted_goes_to_the_stage_every_halt_fell_in(self):
        sites = [(0x20, 0x25, "kelt::bringUp()", "kmain"),
                 (0x30, 0x35, "timer::startStage()", "kelt::bringUp"),
                 (0x60, 0x65, "kelt::idle()", "kmain")]
        calls = [(0, 1000, 3000), (1, 1500, 2500), (2, 3000, profile.NEVER)]
        one = {"total": 9000, "entry": 1000, "user": 4000, "calls": calls,
               "halts": [3100, 3500]}
        rows = profile.timeline(one, sites, halted=6000)
        self.assertEqual([(r[1], r[5], r[6]) for r in rows if r[2] is not None], [
            ("kelt::bringUp()", 0, None), ("timer::startStage()", 0, None),
            ("kelt::idle()", 2, 6000)])
        text = "\n".join(profile.timeline_lines(rows, 6000))
        self.assertIn("3000 instructions and 6000 while the processor halted "
                      "(virtual time / 128: 9000)", text)
        self.assertIn("          2000           1000      2           7000  kelt::idle()", text)
        # Halts in two stages: the time is not split between them.
        two = dict(one, halts=[2000, 3100])
        rows = profile.timeline(two, sites, halted=6000)
        self.assertEqual([(r[1], r[5], r[6]) for r in rows if r[2] is not None], [
            ("kelt::bringUp()", 1, None), ("timer::startStage()", 1, None),
            ("kelt::idle()", 1, None)])
        self.assertIn("(the 6000 halted fell in more than one stage: not split)",
                      profile.timeline_lines(rows, 6000))
        self.assertEqual(profile.timeline({"total": 5, "entry": profile.NEVER, "calls": []},
                                          sites), [])

    def test_the_time_halted_is_the_stamps_span_less_what_ran_between_the_reads(self):
        log = "[orik] bench: tsc_kernel_entry=1280\r\ninitd: tsc=129280\r\n"
        never = profile.NEVER
        self.assertEqual(profile.stamp_span(log), 1000)
        counts = {"entry": 100, "user": 900, "tsc_kernel": 110, "tsc_user": 930}
        self.assertEqual(profile.halted_time(log, counts), (1000, 820, 180))
        self.assertEqual(profile.stamp_comparison((1000, 820, 180)), [
            "", "./vorn bench's kernel_entry_to_initd_insns (virtual time / 128): 1000 = 820 "
            "executed + 180 while the processor halted (18.0%)"])
        # No RDTSC seen: the span's ends stand in for the reads.
        self.assertEqual(profile.halted_time(log, dict(counts, tsc_user=never)), (1000, 800, 200))
        for log_, counts_ in [("initd: tsc=5\r\n", counts),
                              ("[orik] bench: tsc_kernel_entry=5\r\n", counts),
                              (log, {"entry": 100, "user": never})]:
            self.assertIsNone(profile.halted_time(log_, counts_))
        self.assertEqual(profile.stamp_comparison(None), [])

    def test_the_user_objects_are_placed_where_the_log_says_they_were_loaded(self):
        # initd's entry line gives its base (the entry less the file's own),
        # a library's line its base; what is not in the folder is left out.
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "lib"))
            initd = os.path.join(d, "initd")
            subprocess.run(["clang", "-x", "c", "-nostdlib", "-static", "-fuse-ld=lld",
                            "-Wl,-e,main", "-o", initd, "-"], check=True, text=True,
                           input="int helper(int x) { return x * 3; }\n"
                                 "int main(void) { return helper(2); }\n")
            os.link(initd, os.path.join(d, "lib", "libh.so"))
            entry = elf.entry(initd)
            log = ("[orik] proc: spawn user pid=1 entry=0x%016x\r\n"
                   "[orik] dynlink: lib libh.so base=0x0000000040000000 entry=0x%016x\r\n"
                   "[orik] dynlink: lib libgone.so base=0x0000000050000000 entry=0x0\r\n"
                   % (0x10000000 + entry, 0x40000000 + entry))
            objs = profile.user_objects(log, d, "hello")
            self.assertEqual([syms.label for syms, _ in objs], ["hello", "libh.so"])
            for (syms, (lo, hi)), base in zip(objs, (0x10000000, 0x40000000)):
                self.assertEqual((lo, hi), elf.load_range(initd, base))
                self.assertEqual(syms.find(base + entry), "main")
            self.assertEqual(profile.user_objects("", d, "hello"), [])


    def test_the_boot_programs_follow_the_route(self):
        o = options.parse(["--via", "chain", "--loader", "/x/initvorn-stamp.efi"], BUILD)
        self.assertEqual(profile.boot_programs(o, BUILD), [
            ("vornboot", "/build/vornboot.efi"), ("initvorn-stamp", "/x/initvorn-stamp.efi")])
        o = options.parse(["--via", "limine"], BUILD)
        self.assertEqual(profile.boot_programs(o, BUILD), [("vornboot", "/build/vornboot.efi")])
        o = options.parse([], BUILD)
        self.assertEqual(profile.boot_programs(o, BUILD), [("initvorn", "/build/initvorn.efi")])


# A guest on COM1's pipes, standing in for QEMU: it writes SCRIPT's lines to
# WORK/serial.out; a line "<<TEXT" waits until TEXT has been typed on
# WORK/serial.in; "exit N" ends it with status N; "sleep S" pauses.
FAKE_GUEST = textwrap.dedent(r'''
    import os, sys, time
    work, script = sys.argv[1], sys.argv[2]
    out = os.open(work + "/serial.out", os.O_WRONLY)
    inp = os.open(work + "/serial.in", os.O_RDONLY)
    typed = b""
    for line in open(script, encoding="utf-8").read().split("\n"):
        if line.startswith("<<"):
            want = line[2:].encode().replace(b"\\r", b"\r")
            while want not in typed:
                typed += os.read(inp, 4096)
        elif line.startswith("exit "):
            sys.exit(int(line[5:]))
        elif line.startswith("sleep "):
            time.sleep(float(line[6:]))
        elif line.startswith("partial "):
            os.write(out, line[8:].encode())
        else:
            os.write(out, line.encode() + b"\r\n")
    time.sleep(30)
''')


class StageTable(unittest.TestCase):
    def test_a_boot_line_matches_its_lines_and_no_others(self):
        cases = [
            ("[orik] pmm: {N} pages free", "[orik] pmm: 54362 pages free", True),
            ("[orik] pmm: {N} pages free", "[orik] pmm: many pages free", False),
            ("[orik] vmm: cr3={x}", "[orik] vmm: cr3=0x000000000e4ae000", True),
            ("[orik] vmm: cr3={x}", "[orik] vmm: cr3=0xe4ae000", False),
            ("[orik] loader: {NAME} {VERSION}", "[orik] loader: initvorn 1.0.0", True),
            ("[orik] timer ({N}kHz)", "[orik] timer (625kHz)", True),
            ("[orik] timer ({N}kHz)", "[orik] timer 625kHz", False),
            ("[sched] a.b", "[sched] axb", False),
        ]
        for text, line, matches in cases:
            with self.subTest(text=text, line=line):
                # As Python reads it, and as the scenarios' bash does.
                found = re.fullmatch(stages.pattern(text), line) is not None
                self.assertEqual(found, matches)
                bash = subprocess.run(["bash", "-c", '[[ $2 =~ ^$1$ ]]', "-",
                                       stages.pattern(text), line])
                self.assertEqual(bash.returncode == 0, matches)

    def test_a_stage_shows_its_functions_lines_then_its_own(self):
        row = stages.Stage("Boot facts", "kelt::takeBootFacts", "KERNEL_FACTS_COLLECTED", "-",
                           "[orik] a ¶ [orik] b", "—", "-")
        self.assertEqual(row.shown(), ["[orik] a", "[orik] b", "[orik] boot: 引导事实已收编"])
        more = stages.Stage("Ramdisk", "kelt::startRamdisk", "-", "-", "[orik] a ¶ …", "—", "-")
        self.assertEqual(more.shown(), ["[orik] a", "…"])
        self.assertEqual(stages.docs_text("cr3={x} pid={N} {NAME}"), "cr3=… pid=N NAME")

    def test_the_table_is_read_whole_or_refused(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "stages.tsv")
            with open(path, "w", encoding="utf-8") as f:
                f.write("# a comment\nSerial log\tkelt::startLog\t-\t-\t-\tcalls\t-\n")
            self.assertEqual([s.function for s in stages.read_table(path)], ["kelt::startLog"])
            with open(path, "a", encoding="utf-8") as f:
                f.write("Banner\tkelt::printBanner\t-\t-\t-\tcalls\n")
            with self.assertRaisesRegex(ValueError, "stages.tsv:3: expected 7 fields"):
                stages.read_table(path)

    def test_a_range_of_stages_is_in_the_tables_order(self):
        first = stages.lines_between("Serial log", "Boot facts")
        self.assertEqual(first[0], r"\[orik\] long mode entry")
        self.assertEqual(first[-1], r"\[orik\] boot: 引导事实已收编")
        with self.assertRaisesRegex(ValueError, "comes after"):
            stages.lines_between("Boot facts", "Serial log")
        with self.assertRaises(KeyError):
            stages.lines_between("Serial log", "No such stage")


class Sessions(unittest.TestCase):
    def boot(self, script, *args):
        """Runs a session against the fake guest: (status, stdout, stderr)."""
        with tempfile.TemporaryDirectory() as d:
            guest = os.path.join(d, "guest.py")
            with open(guest, "w") as f:
                f.write(FAKE_GUEST)
            path = os.path.join(d, "script")
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(script))
            image = os.path.join(d, "disk.img")
            open(image, "w").close()
            o = options.parse(["--image", image] + list(args), d)
            out, err = io.BytesIO(), io.StringIO()
            fake = lambda o, disk, work, ui=None, cdrom=False: [sys.executable, guest, work, path]
            with mock.patch.object(qemu, "command", fake), \
                    mock.patch.object(qemu, "OVMF_IMAGE", image), \
                    mock.patch.object(sys, "stderr", err):
                status = session.boot(o, ROOT, d, out)
            return status, out.getvalue().decode("utf-8"), err.getvalue()

    STARTUP = ["[initvorn] 引导卷已打开", "[orik] proc: spawn user pid=1 entry=0x1",
               "[orik] proc: loaded pid=1 entry=0x1 image=1 bytes in 1 segments",
               "spin: running", "[orik] sched: task tid=1 exited code=3"]

    def test_until_found_ends_the_run_with_0_at_its_line(self):
        status, out, err = self.boot(self.STARTUP, "--until", "spin: running")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("[orik] proc: loaded pid=1 entry=0x1 image=1 bytes in 1 "
                                     "segments\r\nspin: running\r\n"), out)

    def test_typing_after_the_start_up_and_after_a_text(self):
        script = self.STARTUP + ["<<ps\\r", "vorn> ps", "  tid  state"]
        status, out, err = self.boot(script, "--type", "ps\\n", "--until", "  tid  state",
                                     "--timeout", "20")
        self.assertEqual(status, 0, err)
        # A running program is looked at: the text typed while it runs.
        script = self.STARTUP[:4] + ["<<ps\\r", "  1  running  spin"]
        status, out, err = self.boot(script, "--type-after", "spin:", "--type", "ps\\n",
                                     "--until", "running  spin", "--timeout", "20")
        self.assertEqual(status, 0, err)

    def test_a_prompt_without_a_line_end_is_awaited_and_shown(self):
        status, out, err = self.boot(["[orik] smp: 1 cpu online", "partial vorn> "],
                                     "--until", "vorn> ", "--timeout", "20")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("vorn> "), out)

    def test_the_firmwares_dead_end_stops_at_once(self):
        script = [NO_BOOT_OPTION.decode().rstrip("\r\n").replace("\r\n", "\n")]
        status, out, err = self.boot(script, "--until", "never", "--timeout", "20")
        self.assertEqual(status, 1)
        self.assertIn("vorn boot: the firmware found nothing to boot", err)
        self.assertIn("--mem 48M", err)

    def test_a_reset_asked_for_is_a_clean_end_an_unexpected_one_is_not(self):
        status, _, err = self.boot(self.STARTUP + ["vorn> reboot", "rebooting", "exit 0"])
        self.assertEqual(status, 0, err)
        self.assertIn("the guest reset", err)
        status, _, err = self.boot(self.STARTUP + ["exit 0"])
        self.assertEqual(status, 1)
        self.assertIn("QEMU exited with status 0 before the awaited text", err)

    def test_a_panic_and_the_time_limit(self):
        status, _, err = self.boot(["[orik] PANIC: NoPrograms"], "--until", "x")
        self.assertEqual(status, 1)
        self.assertIn("vorn boot: kernel panic: [orik] PANIC: NoPrograms (waiting for: x)", err)
        status, _, err = self.boot(["sleep 5"], "--until", "x", "--timeout", "1")
        self.assertEqual(status, 1)
        self.assertIn("vorn boot: timed out after 1s (waiting for: x)", err)


if __name__ == "__main__":
    unittest.main()

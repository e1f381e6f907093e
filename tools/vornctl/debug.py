"""./vorn debug: a boot paused with QEMU's gdb stub, and what gdb needs to
attach: the kernel's symbols, the ramdisk's programs unpacked with their
add-symbol-file commands (tools/gdb/vorn.py), and a gdb script with the Vorn
commands."""
import os
import shutil
import subprocess
import sys

from vornctl import options, session


def gdb_note(who, port, commands, why):
    """How gdb attaches to QEMU's stub on `port`: one command line running
    each of `commands`, then continue; `why` says what it does."""
    ex = "".join("-ex '%s' " % c for c in commands)
    return ("%s: QEMU is paused with its gdb stub on port %s. Attach from another terminal "
            "with:\n  gdb %s-ex continue\n(%s)\n" % (who, port, ex, why))


def attach_note(port, build_dir):
    return gdb_note("vorn", port, ["symbol-file %s/keltkrnl.elf" % build_dir,
                                   "target remote :%s" % port, "hbreak kmain"],
                    "use hardware breakpoints: the kernel is not mapped until the loader "
                    "jumps to it")


def gdb_script(root, build_dir, port, ramdisk_dir):
    return ("source {r}/tools/gdb/vorn.py\nsymbol-file {b}/keltkrnl.elf\ntarget remote :{p}\n"
            "vorn ramdisk {d}\n").format(r=root, b=build_dir, p=port, d=ramdisk_dir)


def programs(o, root, build_dir, port):
    """Unpacks the ramdisk the boot uses into build/debug/ramdisk, prints its
    programs' add-symbol-file commands and writes build/debug/vorn.gdb (none
    for a boot without a ramdisk of the build's kind)."""
    if not o.initrd or o.image:
        return
    d = os.path.join(build_dir, "debug")
    ramdisk = os.path.join(d, "ramdisk")
    shutil.rmtree(ramdisk, ignore_errors=True)
    os.makedirs(d, exist_ok=True)
    r = subprocess.run([sys.executable, os.path.join(root, "tools", "gdb", "vorn.py"), "symbols",
                        o.initrd, ramdisk], capture_output=True, text=True)
    if r.returncode != 0:
        raise options.UsageError("debug: cannot read the ramdisk %s" % o.initrd)
    with open(os.path.join(d, "vorn.gdb"), "w") as f:
        f.write(gdb_script(root, build_dir, port, ramdisk))
    sys.stderr.write(
        "The ramdisk's programs are unpacked in %s; their symbols (static programs\n"
        "share addresses, so load one program's at a time):\n%s"
        "Or attach with the Vorn commands (vorn tasks, vorn break PROGRAM FUNCTION; help vorn):\n"
        "  gdb -x %s\n" % (ramdisk, "".join("  " + l + "\n" for l in r.stdout.splitlines()),
                           os.path.join(d, "vorn.gdb")))


def run(args, root, build_dir):
    port = os.environ.get("VORN_GDB_PORT", "1234")
    o = options.parse(["--timeout", "0", "--gdb", port] + list(args), build_dir)
    sys.stderr.write(attach_note(port, build_dir))
    programs(o, root, build_dir, port)
    return session.boot(o, root, build_dir)

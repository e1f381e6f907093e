"""The QEMU command line of a boot.

The pc machine with the unified firmware image and deterministic instruction
counting boots fastest under TCG; every run starts from clean firmware
variables. q35 takes the same firmware image, and its built-in AHCI controller
serves the if=ide disk (or CD). A halted guest skips ahead to its next timer
(sleep=off), except in an interactive run: a guest someone types at keeps to
the wall clock while it idles, so its uptime and its programs' sleeps are what
the person sees.
"""

OVMF_IMAGE = "/usr/share/ovmf/OVMF.fd"
ICOUNT_SHIFT = 7


def command(o, disk, work, display_ui=None, cdrom=False):
    """The argument list for BootOptions `o` booting the volume `disk`, with
    COM1 on the pipes WORK/serial.in and WORK/serial.out, a monitor for the
    screenshot on WORK/shot.* when one is asked for, and QEMU's monitor socket
    for typing on the keyboard. `display_ui` is the window toolkit for
    --display (None: headless). `cdrom`: `disk` is an ISO image on a CD drive."""
    sleep = "on" if o.interactive else "off"
    drive = ("file=%s,format=raw,if=ide,media=cdrom" if cdrom else "file=%s,format=raw,if=ide") % disk
    q = ["qemu-system-x86_64", "-machine", o.machine, "-cpu", o.cpu, "-m", o.mem,
         "-smp", o.smp, "-bios", OVMF_IMAGE, "-nodefaults",
         "-display", display_ui or "none", "-no-reboot",
         "-icount", "shift=%d,align=off,sleep=%s" % (ICOUNT_SHIFT, sleep),
         "-drive", drive,
         "-serial", "chardev:com1", "-chardev", "pipe,id=com1,path=%s/serial" % work]
    if o.framebuffer:
        q += ["-device", "VGA"]
    if o.gdb_port:
        q += ["-gdb", "tcp:127.0.0.1:%s" % o.gdb_port, "-S"]
    if o.screenshot:
        q += ["-chardev", "pipe,id=shot,path=%s/shot" % work, "-mon", "chardev=shot,mode=readline"]
    if any(kind == "keys" for kind, _ in o.typing):
        q += ["-monitor", "unix:%s/monitor.sock,server=on,wait=off" % work]
    return q + list(o.extra_qemu)

"""One boot: the volume made, QEMU started with COM1 on a pair of pipes, the
serial stream read and fed to the watcher, and the run ended with its reason.

Exit status 0 when every awaited text appeared, or when nothing was awaited
and nothing stopped the run; 1 otherwise, with a one-line reason on stderr.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

from vornctl import keys, options, qemu, routes, screenshot, volume, watcher

# After a stop line the machine has halted, but the rest of a register dump
# may still be on its way: the run goes on until the line is quiet this long.
QUIET_AFTER_STOP = 1.0
LINE_END_WAIT = 0.5
CTRL_RIGHT_BRACKET = b"\x1d"


def note(text):
    sys.stderr.write("vorn: %s\n" % text)


def window_display():
    """The -display value for a QEMU window (gtk, else sdl), or None."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return None
    have = subprocess.run(["qemu-system-x86_64", "-display", "help"], capture_output=True,
                          text=True).stdout.split()
    for ui in ("gtk", "sdl"):
        if ui in have:
            return ui
    return None


class Run:
    def __init__(self, o, root, build_dir, out=None, stamps=None):
        self.o = o
        self.root = root
        self.build = build_dir
        self.work = tempfile.mkdtemp(prefix="vorn-boot.", dir=os.environ.get("TMPDIR"))
        self.out = out if out is not None else sys.stdout.buffer
        self.log = open(o.log, "wb") if o.log else None
        stamps = stamps or os.environ.get("VORN_BOOT_STAMPS")
        self.stamps = open(stamps, "w", encoding="utf-8", errors="replace") if stamps else None
        self.saved_tty = None
        self.ended_by_user = False
        self.held_keys = b""

    # --- the volume and QEMU ---------------------------------------------------

    def disk(self):
        o = self.o
        if o.image:
            return o.image, o.image.endswith(".iso")
        r = routes.files(o.via, o.loader, self.build, o.bootmgr_conf)
        for f in [r.boot_program, o.kernel] + ([o.initrd] if o.initrd else []) + \
                ([r.chained] if r.chained else []):
            if not os.path.isfile(f):
                raise options.UsageError("boot: no such file: %s (run ./vorn build)" % f)
        img = os.path.join(self.work, "esp.img")
        volume.make_fat(img, r, o.kernel, o.initrd, volume.write_config(self.work, r))
        return img, False

    def start(self):
        o = self.o
        if not os.path.isfile(qemu.OVMF_IMAGE):
            raise options.UsageError("no UEFI firmware at %s: run ./vorn setup" % qemu.OVMF_IMAGE)
        disk, cdrom = self.disk()
        ui = None
        if o.display:
            ui = window_display()
            if ui is None:
                note("QEMU here has no gtk or sdl display (or no $DISPLAY/$WAYLAND_DISPLAY); "
                     "running headless")
        if o.screenshot:
            screenshot.make_pipes(self.work)
        argv = qemu.command(o, disk, self.work, ui, cdrom)
        serial_out = os.path.join(self.work, "serial.out")
        os.mkfifo(serial_out)
        os.mkfifo(os.path.join(self.work, "serial.in"))
        # COM1's input, held open so QEMU never sees its end; the output's
        # read end opened before any writer, and QEMU's standard output as a
        # writer from its start, so the stream ends exactly when QEMU does,
        # even one that fails at once.
        self.serial_in = os.open(os.path.join(self.work, "serial.in"), os.O_RDWR)
        self.serial = os.open(serial_out, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(serial_out, os.O_WRONLY)
        self.t0 = time.time()
        with open(os.path.join(self.work, "qemu.err"), "wb") as err:
            self.qemu = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=writer, stderr=err)
        os.close(writer)

    # --- what comes out --------------------------------------------------------

    def show(self, line):
        if not self.o.interactive:
            self.out.write(line + b"\n")
            self.out.flush()
        if self.log:
            self.log.write(line + b"\n")
            self.log.flush()
        if self.stamps:
            us = int((time.time() - self.t0) * 1e6)
            self.stamps.write("%d.%06d %s\n" % (us // 1000000, us % 1000000,
                                                line.decode("utf-8", "replace")))
            self.stamps.flush()

    def show_partial(self, data):
        if not self.o.interactive:
            self.out.write(data)
            self.out.flush()
        if self.log:
            self.log.write(data)
            self.log.flush()

    # --- what goes in ----------------------------------------------------------

    def type_all(self):
        """Types the texts in order, in a thread of their own (the keyboard's
        keys wait for QEMU's monitor)."""
        texts = list(self.o.typing)
        sock = os.path.join(self.work, "monitor.sock")

        def typist():
            for kind, text in texts:
                if kind == "serial":
                    os.write(self.serial_in, keys.serial_bytes(text))
                else:
                    try:
                        keys.send_keys(sock, text)
                    except (OSError, ValueError) as e:
                        sys.stderr.write("vorn boot: typing on the keyboard failed (%s)\n" % e)
                        return

        threading.Thread(target=typist, daemon=True).start()

    def interactive_start(self):
        """The terminal as the guest's serial terminal: raw, every key to COM1
        as typed (Ctrl-C too), Ctrl-] ends the run. Keys wait until the boot
        program's first line: before it they would reach the firmware, where
        ESC opens its setup menu."""
        self.saved_tty = termios.tcgetattr(0)
        tty.setraw(0)

    def keys_in(self, ready):
        data = os.read(0, 4096)
        if not data:
            return False
        end = data.find(CTRL_RIGHT_BRACKET)
        if end >= 0:
            data = data[:end]
        if ready:
            os.write(self.serial_in, self.held_keys + data)
            self.held_keys = b""
        else:
            self.held_keys += data
        if end >= 0:
            self.ended_by_user = True
        return end < 0

    def restore(self):
        if self.saved_tty is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, self.saved_tty)
            self.saved_tty = None

    # --- the run ---------------------------------------------------------------

    def watch(self):
        o = self.o
        w = watcher.Watcher(o.untils, bool(o.typing), o.type_after, o.until_startup)
        start = time.monotonic()
        reason = None
        stopping_since = None
        # An awaited text seen in a line still being written: the run waits a
        # moment for the line's end, so a whole line is shown and logged, and
        # stops without it for a prompt that has none.
        finishing = False
        ended = False
        stdin_open = o.interactive
        while True:
            now = time.monotonic()
            if finishing:
                wait = LINE_END_WAIT
            elif stopping_since is not None:
                wait = QUIET_AFTER_STOP
            elif o.timeout > 0:
                wait = o.timeout - (now - start)
                if wait <= 0:
                    reason = "timed out after %ds" % o.timeout
                    break
            else:
                wait = 86400
            fds = [self.serial] + ([0] if stdin_open else [])
            readable = select.select(fds, [], [], wait)[0]
            if not readable:
                if finishing:
                    self.show_partial(w.partial)
                    break
                if stopping_since is not None:
                    break
                continue
            if 0 in readable:
                stdin_open = self.keys_in(w.booted)
                if self.ended_by_user:
                    self.qemu.send_signal(signal.SIGTERM)
                    return None, True, w
            if self.serial not in readable:
                continue
            data = os.read(self.serial, 65536)
            if not data:
                # The end of the stream: QEMU is ending (it may not have
                # exited yet). A last partial line is kept.
                ended = True
                if w.partial:
                    self.show_partial(w.partial)
                break
            if o.interactive:
                self.out.write(data)
                self.out.flush()
            ev = w.feed(data)
            for line in ev.lines:
                self.show(line)
            if ev.ready and self.held_keys:
                os.write(self.serial_in, self.held_keys)
                self.held_keys = b""
            if ev.type_now:
                self.type_all()
            if finishing and ev.lines:
                break
            if ev.found_in_partial:
                finishing = True
            elif ev.found:
                break
            if ev.stop and stopping_since is None:
                reason = ev.stop
                stopping_since = now
        return reason, ended, w

    def finish(self, reason, ended, w):
        o = self.o
        until = ", ".join(o.untils) or ("the start-up's end" if o.until_startup else "")
        if o.screenshot:
            if self.qemu.poll() is None:
                if not screenshot.take(self.work, os.path.join(self.work, "screen.ppm"),
                                       o.screenshot, os.path.join(self.root, "tools", "ppm2png")):
                    sys.stderr.write("vorn boot: no screenshot: the monitor did not answer\n")
            else:
                sys.stderr.write("vorn boot: no screenshot: QEMU had already ended\n")
        found = w.found
        if not ended and self.qemu.poll() is None:
            self.end_qemu()
        else:
            status = self.qemu.wait()
            if not found and reason is None:
                if status == 0 and w.reboot_asked:
                    if not o.untils:
                        sys.stderr.write("vorn boot: the guest reset (reboot asked in the monitor); "
                                         "QEMU ends at a reset under -no-reboot\n")
                        return 0
                    reason = "the guest reset (reboot asked in the monitor) before the awaited text"
                else:
                    reason = ("QEMU exited with status %d before the awaited text (a triple fault "
                              "or reset ends QEMU under -no-reboot)" % status)
                    err = open(os.path.join(self.work, "qemu.err"), "rb").read(300)
                    if err:
                        reason += ": " + err.decode("utf-8", "replace").replace("\n", " ")
        if found:
            return 0
        if not until and reason is None:
            return 0
        reason = reason or "the awaited text never appeared"
        if until:
            reason += " (waiting for: %s)" % until
        sys.stderr.write("vorn boot: %s\n" % reason)
        return 1

    def end_qemu(self):
        """Ends QEMU: at once, or (gentle_end) by SIGTERM, which QEMU answers
        with its own orderly exit, waited for at most 60 s."""
        if self.o.gentle_end:
            self.qemu.terminate()
            try:
                self.qemu.wait(60)
                return
            except subprocess.TimeoutExpired:
                pass
        self.qemu.kill()
        self.qemu.wait()

    def run(self):
        try:
            self.start()
            if self.o.interactive:
                self.interactive_start()
            reason, ended, w = self.watch()
            self.restore()
            if self.ended_by_user:  # Ctrl-]
                self.qemu.wait()
                return 0
            return self.finish(reason, ended, w)
        finally:
            self.restore()
            if getattr(self, "qemu", None) is not None and self.qemu.poll() is None:
                self.end_qemu()
            for f in (self.log, self.stamps):
                if f:
                    f.close()
            shutil.rmtree(self.work, ignore_errors=True)


def boot(o, root, build_dir, out=None, stamps=None):
    """One boot with BootOptions O: its exit status. What the guest writes
    goes to OUT (a binary stream; standard output by default), each line
    with the seconds since QEMU started to the file STAMPS when one is given
    (or VORN_BOOT_STAMPS names one)."""
    n = options.smp_note(o)
    if n:
        note(n)
    return Run(o, root, build_dir, out, stamps).run()

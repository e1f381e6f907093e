"""The serial watcher: what the guest writes to COM1 in, what to do out.

No I/O of its own: session.py feeds it the bytes it reads and acts on what
comes back, and the unit tests feed it recorded transcripts. A line is the
bytes up to a line feed (the kernel ends its lines CR LF; the CR stays part
of the line, as shown and logged). Awaited texts and --type-after match
anywhere in the stream, the line being written included, so a prompt
without a line end ("vorn> ") is seen as soon as it is written.
"""
import dataclasses

from vornctl import messages


@dataclasses.dataclass
class Events:
    lines: list = dataclasses.field(default_factory=list)  # complete lines, with their CR
    type_now: bool = False  # the texts to type are due
    found: bool = False  # every awaited text has appeared
    # ... in the line still being written: the run waits a moment for its end
    found_in_partial: bool = False
    stop: str = None  # a stop line's reason (the first one only)
    ready: bool = False  # the boot program has written its first line


class Watcher:
    def __init__(self, untils=(), typing=False, type_after="", until_startup=False):
        self.waiting = list(untils)
        # The run's end is the start-up's (./vorn profile's default span).
        self.until_startup = until_startup
        self.typing = typing
        self.type_after = type_after
        self.partial = b""
        self.stopped = False
        self.booted = False
        self.reboot_asked = False
        self.found = False
        # The start-up has ended once the first program has been loaded (or
        # the kernel said it has no ramdisk) and every program started by
        # then has ended.
        self.loaded = False
        self.live = set()

    def feed(self, data):
        ev = Events()
        self.partial += data
        while True:
            nl = self.partial.find(b"\n")
            if nl < 0:
                break
            line, self.partial = self.partial[: nl + 1], self.partial[nl + 1:]
            ev.lines.append(line[:-1])
            self._line(line[:-1].decode("utf-8", "replace").rstrip("\r"), ev)
            if ev.found:
                # The run ends with this line: what follows is not shown.
                self.partial = b""
                return ev
        if self.partial:
            found_in_lines = ev.found
            self._seen(self.partial.decode("utf-8", "replace"), ev)
            ev.found_in_partial = ev.found and not found_in_lines
        return ev

    def _line(self, text, ev):
        if not self.booted and messages.is_boot_program_line(text):
            self.booted = ev.ready = True
        self.reboot_asked = text.strip() == messages.REBOOTING
        self._seen(text, ev)
        if (self.typing and not self.type_after) or self.until_startup:
            self._startup(text, ev)
        if not self.stopped:
            reason = messages.stop_reason(text)
            if reason:
                self.stopped = True
                ev.stop = reason

    def _seen(self, text, ev):
        if self.waiting:
            self.waiting = [t for t in self.waiting if t not in text]
            if not self.waiting and not self.found:
                self.found = ev.found = True
        if self.typing and self.type_after and self.type_after in text:
            self.typing = False
            ev.type_now = True

    def _startup(self, text, ev):
        spawned, exited = messages.SPAWNED.match(text), messages.EXITED.match(text)
        if spawned:
            self.live.add(spawned.group(1))
        elif exited:
            self.live.discard(exited.group(1))
        elif text.startswith(messages.LOADED) or text.startswith(messages.NO_RAMDISK):
            self.loaded = True
        else:
            return
        if self.loaded and not self.live:
            if self.typing and not self.type_after:
                self.typing = False
                ev.type_now = True
            if self.until_startup and not self.found:
                self.until_startup = False
                self.found = ev.found = True

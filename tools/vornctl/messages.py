"""The lines the runner watches for, in one place.

Each is the text a program prints (the kernel's and the boot programs' own,
which stay as they are printed, Chinese included) or the firmware prints, with
what the runner makes of it. Matching is on one serial line, without its line
end.
"""
import re

# A stop: the machine has halted or will do nothing more. (kind, text, what
# the runner says); the text may appear anywhere in the line.
STOPS = (
    ("kernel panic", "[orik] PANIC: ", None),
    ("loader stopped", "[initvorn] 装载失败：", None),
    ("loader stopped", "[initvorn] 内核映像不合规：", None),
    ("loader stopped", "[initvorn] 打不开：", None),
    ("boot manager stopped", "[vornboot] 装载失败：", None),
    ("boot manager stopped", "[vornboot] 内核映像不合规：", None),
    ("boot manager stopped", "[vornboot] 打不开：", None),
    ("boot manager stopped", "[vornboot] 配置行无法识别：", None),
    ("firmware exception", "!!!! X64 Exception Type", None),
    ("kernel exception", "[orik] EXCEPTION", None),
)

# The firmware's own dead ends: it found nothing to boot, or it went where no
# boot program runs. (text, reason, hint).
DEAD_ENDS = (
    ("No bootable option or device was found",
     "the firmware found nothing to boot",
     "below 48M of guest memory the firmware cannot load the boot program: use --mem 48M or more"),
    ("UEFI Interactive Shell",
     "the firmware started its own shell instead of the boot program",
     "below 48M of guest memory the firmware cannot load the boot program: use --mem 48M or more"),
    ('"UiApp"',
     "the firmware opened its setup menu",
     "a key reached the firmware before the boot program ran: type nothing until it has started"),
)

# The first line of a boot program: from here on typing reaches the system,
# not the firmware.
BOOT_PROGRAM_TAGS = ("[initvorn] ", "[vornboot] ")

# Events of the start-up that tell when to type: a program was spawned
# (its pid after the prefix), one exited (its tid after the prefix), the
# first program was loaded, or there is no ramdisk to load one from.
SPAWNED = "[orik] proc: spawn user pid="
EXITED = "[orik] sched: task tid="
EXITED_WORD = " exited"
LOADED = "[orik] proc: loaded pid="
NO_RAMDISK = "[orik] initrd: 未收到模块"

# The monitor's answer to reboot, the line just before the reset.
REBOOTING = "rebooting"


def stop_reason(line):
    """The runner's one-line reason for a stop line, or None."""
    for kind, text, _ in STOPS:
        if text in line:
            return "%s: %s" % (kind, line)
    for text, reason, hint in DEAD_ENDS:
        if text in line:
            return "%s: %s; %s" % (reason, plain(line), hint)
    return None


def plain(line):
    """The line without the terminal's escape sequences and blanks at its ends."""
    return re.sub(r"\x1b\[[0-9;=?]*[A-Za-z]", "", line).strip()


def is_boot_program_line(line):
    return any(tag in line for tag in BOOT_PROGRAM_TAGS)

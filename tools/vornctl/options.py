"""The boot options of ./vorn boot (and of run, debug and try, which pass
them on), parsed and checked before anything is built or started."""
import dataclasses
import decimal
import os
import re

from vornctl import messages

ROUTES = ("initvorn", "limine", "chain")
MACHINES = ("pc", "q35")


class UsageError(Exception):
    """A wrong use: the message is printed as "vorn: MESSAGE"."""


@dataclasses.dataclass
class BootOptions:
    kernel: str = ""
    loader: str = ""
    initrd: str = ""  # "" with --no-initrd
    via: str = "initvorn"
    bootmgr_conf: list = dataclasses.field(default_factory=list)
    image: str = ""
    machine: str = "pc"
    mem: str = "256M"
    smp: str = "1"
    cpu: str = "max"
    timeout: int = 60
    log: str = ""
    untils: list = dataclasses.field(default_factory=list)
    framebuffer: bool = True
    gdb_port: str = ""
    screenshot: str = ""
    display: bool = False
    # ("serial" or "keys", text) in order; typed once the start-up has ended,
    # or once type_after has appeared.
    typing: list = dataclasses.field(default_factory=list)
    type_after: str = ""
    interactive: bool = False
    # Not options of the command line: what ./vorn profile adds. Arguments
    # for QEMU, and an end by SIGTERM (QEMU's own exit, so its plugins write
    # their results) instead of SIGKILL.
    extra_qemu: list = dataclasses.field(default_factory=list)
    gentle_end: bool = False
    until_startup: bool = False  # end the run when the start-up has ended


# Options that take a value: the field each one sets.
_VALUED = {
    "--kernel": "kernel", "--loader": "loader", "--via": "via", "--initrd": "initrd",
    "--image": "image", "--machine": "machine", "--mem": "mem", "--smp": "smp",
    "--cpu": "cpu", "--timeout": "timeout", "--log": "log", "--gdb": "gdb_port",
    "--screenshot": "screenshot", "--type-after": "type_after",
}
_LISTED = {"--bootmgr-conf": "bootmgr_conf", "--until": "untils"}
_FLAGS = {"--no-initrd": ("initrd", ""), "--no-framebuffer": ("framebuffer", False),
          "--display": ("display", True), "--interactive": ("interactive", True)}
_TYPING = {"--type": "serial", "--type-keys": "keys"}


def parse(args, build_dir):
    """BootOptions from the command line `args`; raises UsageError."""
    o = BootOptions(kernel=os.path.join(build_dir, "keltkrnl.elf"),
                    loader=os.path.join(build_dir, "initvorn.efi"),
                    initrd=os.path.join(build_dir, "initrd.ustar"))
    i = 0
    while i < len(args):
        a = args[i]
        takes = a in _VALUED or a in _LISTED or a in _TYPING
        if takes and i + 1 >= len(args):
            raise UsageError("boot: %s needs a value (see ./vorn boot --help)" % a)
        if a in _VALUED:
            setattr(o, _VALUED[a], args[i + 1])
        elif a == "--until":
            o.untils.append(until_text(args[i + 1]))
        elif a in _LISTED:
            getattr(o, _LISTED[a]).append(args[i + 1])
        elif a in _TYPING:
            o.typing.append((_TYPING[a], args[i + 1]))
        elif a in _FLAGS:
            setattr(o, *_FLAGS[a])
        else:
            raise UsageError("boot: unknown option '%s' (see ./vorn boot --help)" % a)
        i += 2 if takes else 1
    check(o)
    return o


def until_text(value):
    """--until's text: as given, or for "@NAME" or "@NAME:V1,V2" the book's
    line NAME (lib/messages.tsv) up to its first varying part, or with its
    first varying parts filled in by V1, V2."""
    if not value.startswith("@"):
        return value
    name, _, values = value[1:].partition(":")
    if name not in messages.MESSAGES:
        raise UsageError("boot: --until %s: no message %s in lib/messages.tsv" % (value, name))
    try:
        return messages.fill(name, *(values.split(",") if values else ()))
    except ValueError as e:
        raise UsageError("boot: --until %s: %s" % (value, e))


def check(o):
    """What can be judged before a build: the names, numbers and pairings."""
    if o.machine not in MACHINES:
        raise UsageError("boot: unknown machine '%s' (pc or q35)" % o.machine)
    if o.via not in ROUTES:
        raise UsageError("unknown route '%s' (initvorn, limine or chain)" % o.via)
    if o.bootmgr_conf and o.via == "initvorn" and not o.image:
        raise UsageError("--bootmgr-conf needs --via limine or --via chain")
    try:
        o.timeout = int(o.timeout)
    except ValueError:
        raise UsageError("boot: --timeout takes a number of seconds, not '%s'" % o.timeout)
    if o.timeout < 0:
        raise UsageError("boot: --timeout takes a number of seconds, not '%s'" % o.timeout)
    if not re.fullmatch(r"[1-9][0-9]*(,.*)?", o.smp):
        raise UsageError("boot: --smp takes a number of processors, not '%s'" % o.smp)
    if mem_bytes(o.mem) is None:
        raise UsageError("boot: --mem takes a size such as 256M or 4G, not '%s'" % o.mem)
    if o.gdb_port and not re.fullmatch(r"[0-9]+", o.gdb_port):
        raise UsageError("boot: --gdb takes a port number, not '%s'" % o.gdb_port)
    if o.type_after and not o.typing:
        raise UsageError("boot: --type-after needs something to type (--type or --type-keys)")


_SIZE = re.compile(r"([0-9]+(?:\.[0-9]+)?)([KMGTkmgt]?)[Bb]?")
_UNIT = {"k": 1 << 10, "": 1 << 20, "m": 1 << 20, "g": 1 << 30, "t": 1 << 40}


def mem_bytes(size):
    """QEMU's -m SIZE in bytes (MiB without a suffix, else K, M, G or T, a
    fraction too: 1.5G), or None when SIZE is not of that form."""
    m = _SIZE.fullmatch(size)
    if not m:
        return None
    return int(decimal.Decimal(m.group(1)) * _UNIT[m.group(2).lower()])


def smp_note(o):
    """The note for processors no route but limine starts, or None."""
    if not o.image and o.via != "limine" and o.smp.split(",")[0] != "1":
        return ("--smp %s: the %s route starts no other processors (the kernel starts them "
                "only through the Limine protocol: use --via limine)" % (o.smp, o.via))
    return None

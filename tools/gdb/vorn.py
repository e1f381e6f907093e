"""vorn.py: Vorn's helpers for gdb, and the symbol files of a ramdisk's programs.

In gdb, after `source tools/gdb/vorn.py` and the kernel's symbols
(`symbol-file build/keltkrnl.elf`):

  vorn ramdisk DIR              the unpacked ramdisk the other commands read programs from
  vorn tasks                    the scheduler's task table: tid, state, program, address
                                space (CR3), saved RIP and RSP
  vorn break PROGRAM FUNCTION   stop at FUNCTION (the program's own or one of its
                                libraries') only in the tasks of PROGRAM
  vorn symbols PROGRAM          the user symbols of PROGRAM and its libraries alone

Static programs share their addresses (each is linked at the same place), and so
do position-independent ones: a breakpoint at one program's function would stop
in every program with code there. So `vorn break` stops only when CR3 is the
address space of one of PROGRAM's tasks, found in the scheduler's task table
with the name the kernel keeps for each task (proc's spawned_names, which the
monitor's ps shows too). When it stops, PROGRAM's symbols replace any other
program's, so `bt` and `list` read the right ones.

From a shell:

  python3 tools/gdb/vorn.py symbols RAMDISK DIR
      unpacks the ramdisk RAMDISK into DIR and prints, as a gdb script, an
      add-symbol-file command for each program and, after it, for each of its
      libraries at the base the kernel gives it in that program (a library's
      window depends on the program).
"""
import os
import re
import struct
import sys
import tarfile

TREE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROC_HEADER = os.path.join(TREE, "kernel", "orik", "kelt", "proc", "proc.hpp")

# The tools' one ELF reader (tools/vornctl/elf.py); tools/ on the path for
# that import only.
sys.path.insert(0, os.path.join(TREE, "tools"))
from vornctl.elf import ET_DYN, Elf  # noqa: E402
del sys.path[0]


def proc_constant(name):
    """A layout constant of the kernel's program loader, from its header."""
    with open(PROC_HEADER) as f:
        text = f.read()
    m = re.search(r"constexpr [^=]*\b%s = (0x[0-9a-fA-F]+|\d+|\"[^\"]*\");" % name, text)
    if m is None:
        raise RuntimeError(f"no constant {name} in {PROC_HEADER}")
    value = m.group(1)
    return value.strip('"') if value.startswith('"') else int(value, 0)


def process(root, program):
    """The objects of PROGRAM's process as the kernel loads them: (path, base, name)
    for the program, then each library breadth first, each once, in its window."""
    prog = Elf(os.path.join(root, program))
    base = proc_constant("PROGRAM_BASE") if prog.type == ET_DYN else 0
    objects = [(prog.path, base, program, prog)]
    lib_base, stride = proc_constant("LIB_BASE"), proc_constant("LIB_STRIDE")
    prefix = proc_constant("LIB_PREFIX")
    head = 0
    while head < len(objects):
        for name in objects[head][3].needed():
            if any(n == name for _, _, n, _ in objects):
                continue
            lib = Elf(os.path.join(root, prefix + name))
            objects.append((lib.path, lib_base + (len(objects) - 1) * stride, name, lib))
        head += 1
    return objects


def programs(root):
    """The ramdisk's programs: its ELF files outside the library folder."""
    prefix = proc_constant("LIB_PREFIX")
    found = []
    for folder, _, files in os.walk(root):
        for f in sorted(files):
            path = os.path.relpath(os.path.join(folder, f), root)
            if path.startswith(prefix):
                continue
            with open(os.path.join(root, path), "rb") as data:
                if data.read(4) == b"\x7fELF":
                    found.append(path)
    return sorted(found)


def add_symbol_file(path, base, elf):
    return f"add-symbol-file {path}" + (f" -o {base:#x}" if elf.type == ET_DYN else "")


def unpack(ramdisk, root):
    """The ramdisk's regular files into root (paths that stay inside it)."""
    with tarfile.open(ramdisk, format=tarfile.USTAR_FORMAT) as archive:
        for member in archive.getmembers():
            parts = member.name.split("/")
            if not member.isreg() or member.name.startswith("/") or ".." in parts:
                continue
            target = os.path.join(root, *parts)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with archive.extractfile(member) as src, open(target, "wb") as dst:
                dst.write(src.read())


def symbols_command(ramdisk, root):
    os.makedirs(root, exist_ok=True)
    unpack(ramdisk, root)
    root = os.path.abspath(root)
    for program in programs(root):
        objects = process(root, program)
        print(f"# {program}" + (" and its libraries" if len(objects) > 1 else ""))
        for path, base, _, elf in objects:
            print(add_symbol_file(path, base, elf))


try:
    import gdb  # inside gdb only
    gdb.execute  # a folder named gdb on the path (tools/gdb) is not gdb's module
except (ImportError, AttributeError):
    if len(sys.argv) != 4 or sys.argv[1] != "symbols":
        sys.exit("usage: vorn.py symbols RAMDISK DIR")
    symbols_command(sys.argv[2], sys.argv[3])
    sys.exit(0)


class State:
    root = None  # the unpacked ramdisk
    program = None  # whose user symbols are loaded
    loaded = []  # those symbol files


def to_int(expr):
    return int(gdb.parse_and_eval(f"(unsigned long long)({expr})"))


def cr3():
    return to_int("$cr3") & ~0xFFF


def current_tid():
    return to_int("'sched::(anonymous namespace)::current'")


def task_table():
    """The tasks in use: (tid, state, address-space root, task)."""
    tasks = gdb.parse_and_eval("'sched::(anonymous namespace)::tasks'")
    for i in range(tasks.type.range()[1] + 1):
        t = tasks[i]
        state = str(t["state"]).split("::")[-1]
        if state != "unused":
            yield int(t["tid"]), state, int(t["aspace"]["pml4_phys"]), t


def program_name(tid):
    """The name the kernel spawned task `tid`'s program as."""
    name = gdb.parse_and_eval("'proc::(anonymous namespace)::spawned_names'")[tid]
    length = int(name["len"])
    address = int(name["bytes"].address)
    return gdb.selected_inferior().read_memory(address, length).tobytes().decode(errors="replace")


def program_of(space):
    """The program whose task runs in the address space rooted at `space`."""
    if space == 0:
        return "(kernel)"
    for tid, _, task_space, _ in task_table():
        if task_space == space:
            return program_name(tid)
    return "?"


def need_root():
    if State.root is None:
        raise gdb.GdbError("vorn: no ramdisk yet: vorn ramdisk DIR (./vorn debug prints it)")
    return State.root


def run_quietly(command):
    confirm = gdb.parameter("confirm")
    gdb.execute("set confirm off")
    try:
        gdb.execute(command, to_string=True)
    finally:
        gdb.execute("set confirm " + ("on" if confirm else "off"))


def load_symbols(program):
    """PROGRAM's symbols and its libraries' alone, as its process has them."""
    objects = process(need_root(), program)
    if State.program == program:
        return objects
    for path in State.loaded:
        run_quietly(f"remove-symbol-file {path}")
    State.program, State.loaded = None, []
    for path, base, _, elf in objects:
        run_quietly(add_symbol_file(path, base, elf))
        State.loaded.append(path)
    State.program = program
    return objects


class ProgramBreak(gdb.Breakpoint):
    """A hardware breakpoint that stops only in the address spaces of one program."""

    def __init__(self, program, function, address):
        super().__init__(f"*{address:#x}", type=gdb.BP_HARDWARE_BREAKPOINT)
        self.program, self.function = program, function
        self.passed = []  # the other tasks that ran the address, "NAME (tid N)"

    def stop(self):
        name = program_of(cr3())
        if name == self.program:
            return True
        self.passed.append(f"{name} (tid {current_tid()})")
        return False


def on_stop(event):
    hits = [b for b in getattr(event, "breakpoints", []) if isinstance(b, ProgramBreak)]
    if not hits:
        return
    hit = hits[0]
    load_symbols(hit.program)
    print(f"vorn: in {hit.program} (tid {current_tid()}, cr3={cr3():#x}) at {hit.function}; "
          f"run there without a stop by: {', '.join(hit.passed) or 'no other task'}")


class Vorn(gdb.Command):
    """Vorn's commands: vorn ramdisk DIR, vorn tasks, vorn break PROGRAM FUNCTION,
vorn symbols PROGRAM."""

    def __init__(self):
        super().__init__("vorn", gdb.COMMAND_USER, prefix=True)


class VornRamdisk(gdb.Command):
    """vorn ramdisk DIR: the unpacked ramdisk the programs are read from."""

    def __init__(self):
        super().__init__("vorn ramdisk", gdb.COMMAND_USER, gdb.COMPLETE_FILENAME)

    def invoke(self, arg, from_tty):
        root = os.path.abspath(os.path.expanduser(arg.strip()))
        if not os.path.isdir(root):
            raise gdb.GdbError(f"vorn: {root} is not a folder")
        State.root = root


class VornTasks(gdb.Command):
    """vorn tasks: the scheduler's task table (slots in use; * the running one)."""

    def __init__(self):
        super().__init__("vorn tasks", gdb.COMMAND_USER)

    def invoke(self, arg, from_tty):
        current = current_tid()
        slot_hw = to_int("frame::SLOT_HW")
        print("  tid  state    program          cr3                 rip                 rsp")
        for tid, state, space, t in task_table():
            frame = int(t["frame_base"])
            if tid == current:
                rip, rsp = to_int("$rip"), to_int("$rsp")
            elif frame:
                words = gdb.selected_inferior().read_memory(frame + 8 * slot_hw, 8 * 4).tobytes()
                rip, _, _, rsp = struct.unpack("<QQQQ", words)
            else:
                rip = rsp = 0
            name = program_name(tid) if space != 0 else "(kernel)"
            mark = "*" if tid == current else " "
            print(f"{mark}{tid:4d}  {state:8s} {name:16s} {space:#018x}  {rip:#018x}  {rsp:#018x}")


class VornBreak(gdb.Command):
    """vorn break PROGRAM FUNCTION: stop at FUNCTION in PROGRAM's tasks only."""

    def __init__(self):
        super().__init__("vorn break", gdb.COMMAND_BREAKPOINTS)

    def invoke(self, arg, from_tty):
        args = gdb.string_to_argv(arg)
        if len(args) != 2:
            raise gdb.GdbError("usage: vorn break PROGRAM FUNCTION")
        program, function = args
        for path, base, name, elf in load_symbols(program):
            value = elf.symbol(function)
            if value is not None:
                address = (base if elf.type == ET_DYN else 0) + value
                bp = ProgramBreak(program, function, address)
                where = "" if name == program else f" in {name}"
                print(f"vorn: breakpoint {bp.number} at {address:#x} ({function}{where}), "
                      f"only in {program}")
                return
        raise gdb.GdbError(f"vorn: {program} and its libraries define no {function}")


class VornSymbols(gdb.Command):
    """vorn symbols PROGRAM: PROGRAM's symbols and its libraries', no other program's."""

    def __init__(self):
        super().__init__("vorn symbols", gdb.COMMAND_FILES)

    def invoke(self, arg, from_tty):
        for path, base, _, elf in load_symbols(arg.strip()):
            print(add_symbol_file(path, base, elf))


Vorn()
VornRamdisk()
VornTasks()
VornBreak()
VornSymbols()
gdb.events.stop.connect(on_stop)

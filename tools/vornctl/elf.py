"""The little the runner reads of an ELF file (its header's entry point, its
loadable segments and, through nm, its symbols), for ./vorn try's size check,
the benchmark's page counts and the profile's address ranges and names."""
import struct
import subprocess

PT_LOAD = 1
PAGE = 4096


def entry(path):
    with open(path, "rb") as f:
        return struct.unpack_from("<Q", f.read(64), 24)[0]


def loads(path):
    """(vaddr, memsz) of each PT_LOAD program header, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    out = []
    for i in range(phnum):
        p_type, _, _, vaddr, _, _, memsz = struct.unpack_from("<IIQQQQQ", data, phoff + i * phentsize)
        if p_type == PT_LOAD:
            out.append((vaddr, memsz))
    return out


def load_pages(path):
    """The 4 KiB pages the loadable segments span (the frames the kernel
    allocates and fills for them)."""
    return sum((v + m + PAGE - 1) // PAGE - v // PAGE for v, m in loads(path))


def load_range(path, base):
    """The lowest and highest address the loadable segments take, at BASE."""
    segments = loads(path)
    if not segments:
        return (base, base)
    return (base + min(v for v, _ in segments), base + max(v + m for v, m in segments))


def symbols(path):
    """(address, size, nm's type letter, linker name) of each symbol the file
    defines, by address; the size 0 where the file gives none, nothing for a
    file without symbols."""
    out = subprocess.run(["nm", "-n", "-S", "--defined-only", path], capture_output=True,
                         text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4:
            found.append((int(parts[0], 16), int(parts[1], 16), parts[2], parts[3]))
        elif len(parts) == 3:
            found.append((int(parts[0], 16), 0, parts[1], parts[2]))
    return found

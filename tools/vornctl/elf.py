"""The tools' ELF reader: an ELF64 file's header (type, entry point), its
program headers (the loadable segments, the libraries the dynamic section
names), its symbol tables, and through nm its symbols with their sizes. For
./vorn try's size check, the benchmark's page counts, the profile's address
ranges and names, and tools/gdb/vorn.py's programs and libraries."""
import struct
import subprocess

PAGE = 4096
ET_EXEC, ET_DYN = 2, 3
PT_LOAD, PT_DYNAMIC = 1, 2
DT_NEEDED, DT_STRTAB = 1, 5
SHT_SYMTAB, SHT_DYNSYM = 2, 11


class Elf:
    """The few facts of an ELF64 file the tools need."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 2:
            raise RuntimeError(f"{path}: not an ELF64 file")
        self.type = self._u16(16)
        self.entry = self._u64(24)
        self.phdrs = [struct.unpack_from("<IIQQQQQQ", d, self._u64(32) + i * self._u16(54))
                      for i in range(self._u16(56))]
        shoff, shentsize, shnum = self._u64(40), self._u16(58), self._u16(60)
        self.shdrs = [struct.unpack_from("<IIQQQQIIQQ", d, shoff + i * shentsize)
                      for i in range(shnum if shoff else 0)]

    def _u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def _u64(self, off):
        return struct.unpack_from("<Q", self.data, off)[0]

    def _string(self, off):
        return self.data[off:self.data.index(b"\0", off)].decode()

    def _offset(self, vaddr):
        for p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ in self.phdrs:
            if p_type == PT_LOAD and p_vaddr <= vaddr < p_vaddr + p_filesz:
                return p_offset + vaddr - p_vaddr
        raise RuntimeError(f"{self.path}: address {vaddr:#x} is in no segment")

    def needed(self):
        """The DT_NEEDED names, in order."""
        dyn = [p for p in self.phdrs if p[0] == PT_DYNAMIC]
        if not dyn:
            return []
        entries = [struct.unpack_from("<qQ", self.data, dyn[0][2] + i)
                   for i in range(0, dyn[0][5], 16)]
        strtab = self._offset(next(v for t, v in entries if t == DT_STRTAB))
        return [self._string(strtab + v) for t, v in entries if t == DT_NEEDED]

    def symbol(self, name):
        """The value of the defined symbol `name` (the full symbol table first), or None."""
        for kind in (SHT_SYMTAB, SHT_DYNSYM):
            for sh in self.shdrs:
                if sh[1] != kind:
                    continue
                strtab = self.shdrs[sh[6]][4]
                for off in range(sh[4], sh[4] + sh[5], 24):
                    st_name, _, _, st_shndx, st_value, _ = struct.unpack_from("<IBBHQQ",
                                                                              self.data, off)
                    if st_shndx != 0 and st_name != 0 and self._string(strtab + st_name) == name:
                        return st_value
        return None


def entry(path):
    return Elf(path).entry


def loads(path):
    """(vaddr, memsz) of each PT_LOAD program header, in file order."""
    return [(p[3], p[6]) for p in Elf(path).phdrs if p[0] == PT_LOAD]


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

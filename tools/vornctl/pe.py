"""The little the runner reads of a boot program (a PE32+ file): its entry
point, its size in memory and the bytes at an offset; and its functions
from the map lld-link writes beside it (NAME.map), for ./vorn profile."""
import dataclasses
import re
import struct


class FormatError(Exception):
    """Not a PE32+ file this reader understands."""


@dataclasses.dataclass
class Image:
    entry: int  # the entry point's offset from the load address (RVA)
    preferred_base: int  # ImageBase: where the map's addresses place it
    size: int  # SizeOfImage: the bytes it spans once loaded
    sections: list  # (rva, virtual size, file offset, file size)

    def file_offset(self, rva):
        for start, vsize, offset, fsize in self.sections:
            if start <= rva < start + min(vsize, fsize):
                return offset + rva - start
        return None


def image(data):
    """The Image of the PE32+ file whose bytes are `data`."""
    try:
        lfanew, = struct.unpack_from("<I", data, 0x3C)
        if data[:2] != b"MZ" or data[lfanew:lfanew + 4] != b"PE\0\0":
            raise FormatError("no PE signature")
        nsections, = struct.unpack_from("<H", data, lfanew + 6)
        optsize, = struct.unpack_from("<H", data, lfanew + 20)
        opt = lfanew + 24
        magic, = struct.unpack_from("<H", data, opt)
        if magic != 0x20B:
            raise FormatError("not PE32+ (optional header magic %#x)" % magic)
        entry, = struct.unpack_from("<I", data, opt + 16)
        base, = struct.unpack_from("<Q", data, opt + 24)
        size, = struct.unpack_from("<I", data, opt + 56)
        sections = []
        for i in range(nsections):
            at = opt + optsize + 40 * i
            vsize, rva, fsize, offset = struct.unpack_from("<IIII", data, at + 8)
            sections.append((rva, vsize, offset, fsize))
    except struct.error:
        raise FormatError("cut short")
    return Image(entry, base, size, sections)


def entry_bytes(data, img, n=16):
    """The first `n` bytes of the entry point's code (fewer at its section's end)."""
    at = img.file_offset(img.entry)
    if at is None:
        raise FormatError("the entry point lies outside the file's sections")
    for start, vsize, offset, fsize in img.sections:
        if offset <= at < offset + fsize:
            return data[at:min(at + n, offset + min(vsize, fsize))]
    return b""


_SECTION = re.compile(
    r"^\s*([0-9a-fA-F]{4}):([0-9a-fA-F]{8}) ([0-9a-fA-F]{8})H\s+(\S+)\s+(\S+)\s*$")
_SYMBOL = re.compile(r"^\s*([0-9a-fA-F]{4}):([0-9a-fA-F]{8})\s+(\S+)\s+([0-9a-fA-F]{16})\b")
_PREFERRED = re.compile(r"Preferred load address is ([0-9a-fA-F]+)")


def map_functions(text):
    """The functions of a map in lld-link's /map form, as (offset from the
    load address, end offset, linker name), sorted: the symbols that lie in
    the code sections (class CODE), public and static, each running to the
    next one or to its section's end."""
    m = _PREFERRED.search(text)
    if not m:
        raise FormatError("no preferred load address in the map")
    preferred = int(m.group(1), 16)
    code = {}  # section number -> end offset within it
    starts = {}  # (section, offset) -> (rva, name): the first name of each place
    for line in text.splitlines():
        s = _SECTION.match(line)
        if s:
            if s.group(5) == "CODE":
                number, at, length = int(s.group(1), 16), int(s.group(2), 16), int(s.group(3), 16)
                code[number] = max(code.get(number, 0), at + length)
            continue
        y = _SYMBOL.match(line)
        if y and int(y.group(1), 16) in code:
            key = (int(y.group(1), 16), int(y.group(2), 16))
            rva = int(y.group(4), 16) - preferred
            if key not in starts and rva >= 0:
                starts[key] = (rva, y.group(3))
    out = []
    places = sorted(starts)
    for i, key in enumerate(places):
        rva, name = starts[key]
        section, offset = key
        if i + 1 < len(places) and places[i + 1][0] == section:
            end = rva + places[i + 1][1] - offset
        else:
            end = rva + code[section] - offset
        out.append((rva, end, name))
    out.sort()
    return out


def readable(undecorated):
    """A C++ name as llvm-undname writes it, in the kernel's nm -C style:
    no return type, calling convention or struct/class/enum keywords."""
    name = undecorated
    if "__cdecl " in name:
        name = name.split("__cdecl ", 1)[1]
    name = name.replace("__cdecl ", "").replace(" __ptr64", "")
    name = name.replace("`anonymous namespace'", "(anonymous namespace)")
    name = re.sub(r"\b0x[0-9A-F]+::", "", name)  # the anonymous namespace's file tag
    name = re.sub(r" ([&*]+)", r"\1", name)
    return re.sub(r"\b(struct|class|enum|union) ", "", name)

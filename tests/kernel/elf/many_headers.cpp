// many_headers IN OUT COUNT: writes OUT, the ELF64 image IN with COUNT
// program headers: its own first, then copies of its loadable ones in turn,
// so every header added loads the same bytes onto the same pages again. The
// table moves to the end of the file (e_phoff, 8-aligned); nothing else
// changes, so the image runs as before. The scenarios and the benchmark make
// their images with many program headers with it at build time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/elf.hpp"

namespace {

[[noreturn]] void die(const char* what, const char* detail) {
    std::fprintf(stderr, "many_headers: %s%s\n", what, detail);
    std::exit(1);
}

void putLe(std::vector<uint8_t>& f, uint64_t at, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        f[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        die("usage: many_headers IN OUT COUNT", "");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        die("cannot read ", argv[1]);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const unsigned long count = std::strtoul(argv[3], nullptr, 10);

    const Text data(reinterpret_cast<const char*>(file.data()), file.size());
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header || !header->magic || header->elf_class != elf::ELFCLASS64 ||
        header->phentsize != elf::PHDR_SIZE)
        die("not an ELF64 image with 56-byte program headers: ", argv[1]);
    if (count < header->phnum || count > UINT16_MAX)
        die("COUNT must lie between the image's own header count and 65535: ", argv[3]);
    std::vector<std::vector<uint8_t>> own, loads;
    for (uint16_t i = 0; i < header->phnum; ++i) {
        const std::optional<uint64_t> at = elf::programHeaderOffset(*header, i);
        const std::optional<elf::ProgramHeader> ph = elf::programHeader(data, *header, i);
        if (!at || !ph)
            die("a program header lies outside ", argv[1]);
        own.emplace_back(file.begin() + *at, file.begin() + *at + elf::PHDR_SIZE);
        if (ph->type == elf::PT_LOAD)
            loads.push_back(own.back());
    }
    if (loads.empty())
        die("no loadable segment in ", argv[1]);

    const uint64_t table = (file.size() + 7) & ~uint64_t{7};
    file.resize(table);
    for (unsigned long i = 0; i < count; ++i) {
        const std::vector<uint8_t>& ph =
            i < own.size() ? own[i] : loads[(i - own.size()) % loads.size()];
        file.insert(file.end(), ph.begin(), ph.end());
    }
    putLe(file, elf::E_PHOFF, table, 8);
    putLe(file, elf::E_PHNUM, count, 2);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out)
        die("cannot write ", argv[2]);
    return 0;
}

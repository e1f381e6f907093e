/*
 * Fills the caller's handoff record with the loader's identity, the running processor and a
 * ramdisk module; the two add functions append at the record's own counts, which must be valid
 * beforehand, and return false when the table is full.
 */
#include "loader/handoff_fill.hpp"

#include "efi/serial.hpp"
#include "hal/intr/lapic_boot.hpp"
#include "messages.hpp"

namespace handoff_fill {

namespace {

// Copies a NUL-terminated literal into a NUL-padded field of `cap` bytes.
template <uint64_t N>
void putField(char* field, uint64_t cap, const char (&text)[N]) {
    static_assert(N >= 1);
    if (N - 1 > cap)
        serial::internalFault(msg::INTERNAL_TEXT_LONG);
    // A text of exactly `cap` bytes leaves no NUL in the field.
    for (uint64_t i = 0; i < cap; ++i)
        field[i] = i < N - 1 ? text[i] : '\0';
}

} // namespace

void setLoaderIdentity(Handoff* h) {
    putField(h->loader_name, loader_abi::NAME_LEN, LOADER_NAME);
    putField(h->loader_version, loader_abi::VERSION_STRING_LEN, LOADER_VERSION);
}

bool addCpu(Handoff* h) {
    uint32_t id = lapic::idFromCpuid();
    // Set before the capacity test, so it is stored even when false is returned.
    h->bsp_lapic_id = id;
    if (h->cpu_count >= loader_abi::MAX_CPUS)
        return false;
    h->cpus[h->cpu_count++] = loader_abi::Cpu{id, loader_abi::FLAG_BSP};
    return true;
}

bool addModule(Handoff* h, uint64_t addr, uint64_t size) {
    if (h->module_count >= loader_abi::MAX_MODULES)
        return false;
    loader_abi::Module& m = h->modules[h->module_count++];
    m.addr = addr;
    m.size = size;
    putField(m.name, loader_abi::NAME_LEN, INITRD_NAME);
    putField(m.path, loader_abi::PATH_LEN, INITRD_PATH);
    return true;
}

} // namespace handoff_fill

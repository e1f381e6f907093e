/*
 * Issues each instruction as volatile inline assembly, so the compiler neither drops a read nor
 * reuses an earlier result.
 */
#include "hal/cpu/x86.hpp"

namespace x86 {

void cli() { asm volatile("cli" ::: "memory"); }
void sti() { asm volatile("sti" ::: "memory"); }
bool interruptsEnabled() {
    uint64_t flags;
    asm volatile("pushfq; pop %0" : "=r"(flags)::"memory");
    // IF is bit 9, mask 0x200: flags of 0x202 give true, 0x002 false.
    return (flags & (1u << 9)) != 0;
}
void hlt() { asm volatile("hlt" ::: "memory"); }

uint64_t readCr3() {
    uint64_t v;
    asm volatile("mov %%cr3, %0" : "=r"(v));
    return v;
}

// The clobber stops the compiler carrying memory accesses across the address-space switch.
void writeCr3(uint64_t value) { asm volatile("mov %0, %%cr3" ::"r"(value) : "memory"); }

CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidResult r;
    asm volatile("cpuid"
                 : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
                 : "a"(leaf), "c"(subleaf));
    return r;
}

// "Nd" allows a constant port up to 255 as an immediate; otherwise DX holds it.
void out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" ::"a"(value), "Nd"(port)); }

uint8_t in8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

// The rdi clobber keeps the inputs out of RDI, so loading `arg` cannot overwrite `entry` before
// the jump.
void enterKernel(uint64_t root, uint64_t entry, uint64_t arg) {
    // After the CR3 load only the identity map keeps this code reachable; the
    // jump leaves no return address for the kernel.
    asm volatile("mov %0, %%cr3\n\t"
                 "mov %2, %%rdi\n\t"
                 "jmp *%1" ::"r"(root),
                 "r"(entry), "r"(arg)
                 : "rdi", "memory");
    __builtin_unreachable();
}

} // namespace x86

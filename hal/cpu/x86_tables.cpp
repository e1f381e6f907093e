#include "hal/cpu/x86_tables.hpp"

namespace x86 {

void lidt(const uint8_t* image) { asm volatile("lidt (%0)" ::"r"(image) : "memory"); }
void sgdt(uint8_t* image) { asm volatile("sgdt (%0)" ::"r"(image) : "memory"); }

uint64_t readCr2() {
    uint64_t v;
    asm volatile("mov %%cr2, %0" : "=r"(v));
    return v;
}

// "memory": the handler that resumes after it may have written any variable.
void ud2() { asm volatile("ud2" ::: "memory"); }

uint32_t readGs32(uint32_t offset) {
    uint32_t v;
    asm volatile("movl %%gs:(%1), %0" : "=r"(v) : "r"(static_cast<uint64_t>(offset)) : "memory");
    return v;
}

// "memory": the handler behind the vector reads and writes kernel variables.
void int0x30() { asm volatile("int $0x30" ::: "memory"); }

// "memory": the handler behind vector 3 reads kernel variables.
void int3() { asm volatile("int3" ::: "memory"); }
// SYSCALL itself overwrites RCX (return address) and R11 (RFLAGS).
void syscall() { asm volatile("syscall" ::: "rcx", "r11", "memory"); }

void fxsave(uint8_t* area) { asm volatile("fxsave64 (%0)" ::"r"(area) : "memory"); }
void fxrstor(const uint8_t* area) { asm volatile("fxrstor64 (%0)" ::"r"(area) : "memory"); }

} // namespace x86

#include "hal/cpu/x86_tables.hpp"

namespace x86 {

void lidt(const uint8_t* image) {
    asm volatile("lidt (%0)" ::"r"(image) : "memory");
}
void sgdt(uint8_t* image) {
    asm volatile("sgdt (%0)" ::"r"(image) : "memory");
}

uint64_t readCr2() {
    uint64_t v;
    asm volatile("mov %%cr2, %0" : "=r"(v));
    return v;
}

// "memory": the handler that resumes after it may have written any variable.
void ud2() {
    asm volatile("ud2" ::: "memory");
}

uint32_t readGs32(uint32_t offset) {
    uint32_t v;
    asm volatile("movl %%gs:(%1), %0" : "=r"(v) : "r"(static_cast<uint64_t>(offset)) : "memory");
    return v;
}

} // namespace x86

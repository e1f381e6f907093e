// The responses vornboot gives: each is built in one block of boot-manager
// memory (reported as bootloader-reclaimable) and its direct-map address is
// stored into the request's response word. Physical addresses are host
// pointers here, as under the firmware's identity map and in the host tests.
#pragma once

#include <stdint.h>

#include "boot/limine/limine.hpp"
#include "bootmgr/protocol.hpp"

namespace answer {

constexpr char MANAGER_NAME[] = "vornboot";
constexpr char MANAGER_VERSION[] = "0.1.0";
constexpr char MODULE_PATH[] = "/boot/initrd.ustar";
constexpr char MODULE_STRING[] = "initrd";
// The stack of every processor, in bytes, when the kernel asks for none (or
// less), and the most a kernel may ask for.
constexpr uint64_t DEFAULT_STACK_BYTES = 65536;
constexpr uint64_t MAX_STACK_BYTES = 1ull << 30;
constexpr uint64_t MAX_CPUS = 64;

struct Arena {
    uint64_t base = 0; // physical == host address
    uint64_t size = 0;
    uint64_t used = 0;
    uint64_t hhdm = 0; // virtual address of physical 0 in the kernel's tables

    // `bytes` zeroed, 8-byte aligned; null when the block is full.
    void* take(uint64_t bytes);
    // `count` items of `size` bytes; null also when that is more bytes than
    // a number holds.
    void* takeArray(uint64_t count, uint64_t size);
    uint64_t virt(const void* p) const;
};

struct Cpu {
    uint32_t processor_id = 0;
    uint32_t lapic_id = 0;
};

// What the machine and the loading gave: the answers are made from these.
struct Facts {
    uint64_t kernel_phys = 0, kernel_virt = 0;
    bool has_framebuffer = false;
    limine::Framebuffer framebuffer{}; // address already in the direct map
    uint64_t rsdp = 0;                 // physical, 0 when none
    uint64_t smbios32 = 0, smbios64 = 0;
    bool module = false;
    uint64_t module_phys = 0, module_size = 0;
    uint32_t bsp_lapic_id = 0;
    uint64_t cpu_count = 0; // processors listed in cpus, the bootstrap one first
    Cpu cpus[MAX_CPUS];
    uint64_t memmap_capacity = 0;
};

// What the flow fills in later or hands to the processors.
struct Answers {
    limine::MemmapResponse* memmap = nullptr; // null when not requested
    limine::MemmapEntry* entries = nullptr;   // memmap_capacity entries
    uint64_t stack_size = DEFAULT_STACK_BYTES;
    limine::MpResponse* mp = nullptr;        // null when MP was not requested
    limine::MpInfo* cpu_info[MAX_CPUS] = {}; // host addresses of the records
    uint64_t answered = 0;
};

// A stack larger than MAX_STACK_BYTES asked for is refused, as is a block too
// small for the answers.
enum class Failure : uint8_t { none, arena_full, stack_too_large };

// Builds the response for every known request the scan found in `image`.
// After a failure the answers are incomplete: the boot cannot go on.
Failure answerAll(uint8_t* image, const protocol::ScanResult& scan, Arena& arena,
                  const Facts& facts, Answers* out);

// Sets the memory map's count after its entries were written (no firmware
// call, no allocation).
void publishMemmap(Answers& a, uint64_t count);

} // namespace answer

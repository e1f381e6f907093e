// The data block behind the application processors' start code (ap_code.cpp),
// at offset DATA_OFFSET of their page: what the code reads, by offset.
#pragma once

#include <stdint.h>

extern "C" const uint8_t vornApStart[];
extern "C" const uint8_t vornApProtected[];
extern "C" const uint8_t vornApLong[];
extern "C" const uint8_t vornApData[];
extern "C" const uint8_t vornApEnd[];

namespace aps::data {

constexpr uint64_t TEMP_ROOT = 0x00;
constexpr uint64_t FINAL_ROOT = 0x08;
constexpr uint64_t HHDM = 0x10;
constexpr uint64_t EFER_NXE = 0x18;
constexpr uint64_t CPU_COUNT = 0x20;
constexpr uint64_t CPUS = 0x28;
constexpr uint64_t ARRIVED = 0x30; // processors parked so far
constexpr uint64_t FAR32 = 0x38;   // offset (4 bytes), selector (2 bytes)
constexpr uint64_t FAR64 = 0x40;
constexpr uint64_t GDTR32 = 0x48; // limit (2 bytes), physical base (4 bytes)
constexpr uint64_t GDTR64 = 0x50; // limit (2 bytes), direct-map base (8 bytes)
constexpr uint64_t IDTR = 0x60;   // zero
constexpr uint64_t GDT = 0x70;
constexpr uint64_t SIZE = 0xB0;

} // namespace aps::data

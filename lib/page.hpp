// The processor's base page: the unit of every frame, mapping and firmware
// allocation in both programs.
#pragma once

#include <stdint.h>

constexpr uint64_t PAGE_SIZE = 4096;

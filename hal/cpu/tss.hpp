// The 64-bit task-state segment (Intel SDM vol. 3A 7.7, figure 7-11). In long
// mode it only supplies stacks: RSP0 for entries from ring 3 and IST1 for the
// double-fault gate. The I/O map base points past the end of the segment, so
// there is no I/O permission bitmap and ring 3 has no port access.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tss {

constexpr uint32_t SIZE = 104;
constexpr uint32_t LIMIT = SIZE - 1; // 0x67, the descriptor's limit
// Byte offsets of the fields the kernel writes.
constexpr uint32_t OFF_RSP0 = 4;
constexpr uint32_t OFF_IST1 = 36;
constexpr uint32_t OFF_IOMAP_BASE = 102;
// An I/O map base beyond the limit means "no bitmap" (SDM vol. 1, I/O
// permission bit map).
constexpr uint16_t NO_IO_BITMAP = SIZE;

} // namespace tss

struct Tss {
    // Stored as 32-bit words: the 64-bit fields of the architectural layout
    // sit at offsets that are 4 mod 8, so they cannot be u64 members.
    uint32_t raw[tss::SIZE / 4];

    void setRsp0(uint64_t v) { setU64(tss::OFF_RSP0, v); }
    uint64_t rsp0() const { return u64(tss::OFF_RSP0); }
    void setIst1(uint64_t v) { setU64(tss::OFF_IST1, v); }
    uint64_t ist1() const { return u64(tss::OFF_IST1); }
    // The I/O map base is the upper half of the last word.
    void setIoBitmapOffset(uint16_t v) {
        uint32_t& w = raw[tss::OFF_IOMAP_BASE / 4];
        w = (w & 0x0000FFFFu) | static_cast<uint32_t>(v) << 16;
    }
    uint16_t ioBitmapOffset() const {
        return static_cast<uint16_t>(raw[tss::OFF_IOMAP_BASE / 4] >> 16);
    }

  private:
    void setU64(uint32_t off, uint64_t v) {
        raw[off / 4] = static_cast<uint32_t>(v);
        raw[off / 4 + 1] = static_cast<uint32_t>(v >> 32);
    }
    uint64_t u64(uint32_t off) const {
        return static_cast<uint64_t>(raw[off / 4 + 1]) << 32 | raw[off / 4];
    }
};

static_assert(sizeof(Tss) == tss::SIZE);
static_assert(tss::OFF_RSP0 % 4 == 0 && tss::OFF_IST1 % 4 == 0);
static_assert(tss::OFF_IOMAP_BASE % 4 == 2);

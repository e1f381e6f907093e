#pragma once

#include <stddef.h>
#include <stdint.h>

// Where each colour sits in a pixel: how many bits it has and the position of
// its lowest bit. Every record that describes a framebuffer (the handoff
// record's, and so the boot facts', and the Limine protocol's) carries these
// six bytes in this order at an unaligned offset, so the group is one byte
// aligned and embeds without moving any field of either wire format.
struct ColourMasks {
    uint8_t red_mask_size;
    uint8_t red_mask_shift;
    uint8_t green_mask_size;
    uint8_t green_mask_shift;
    uint8_t blue_mask_size;
    uint8_t blue_mask_shift;

    friend constexpr bool operator==(const ColourMasks&, const ColourMasks&) = default;
};

static_assert(sizeof(ColourMasks) == 6);
static_assert(alignof(ColourMasks) == 1);
static_assert(offsetof(ColourMasks, red_mask_shift) == 1);
static_assert(offsetof(ColourMasks, green_mask_size) == 2);
static_assert(offsetof(ColourMasks, green_mask_shift) == 3);
static_assert(offsetof(ColourMasks, blue_mask_size) == 4);
static_assert(offsetof(ColourMasks, blue_mask_shift) == 5);

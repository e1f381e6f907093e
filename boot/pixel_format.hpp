#pragma once

// The pixel format of one screen record copied into another. Every record
// that describes a framebuffer (the handoff record's, the boot facts', the
// Limine protocol's) names these fields alike; only their widths differ.
template <class To, class From>
constexpr void copyPixelFormat(To& to, const From& from) {
    to.bpp = from.bpp;
    to.memory_model = from.memory_model;
    to.red_mask_size = from.red_mask_size;
    to.red_mask_shift = from.red_mask_shift;
    to.green_mask_size = from.green_mask_size;
    to.green_mask_shift = from.green_mask_shift;
    to.blue_mask_size = from.blue_mask_size;
    to.blue_mask_shift = from.blue_mask_shift;
}

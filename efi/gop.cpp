/*
 * Looks up the handles that carry the graphics output protocol, follows the first to its current
 * mode and copies that mode into a framebuffer record. A missing link on the way yields none, and
 * no mode is ever set.
 */
#include "efi/gop.hpp"

#include "efi/files.hpp"
#include "efi/firmware.hpp"
#include "efi/serial.hpp"
#include "messages.hpp"

namespace gop {

std::optional<loader_abi::Framebuffer> findFramebuffer() {
    efi::BootServices* bs = firmware::bootServices();
    if (bs == nullptr)
        return {};
    efi::Handle handles[MAX_HANDLES] = {};
    // Counted in bytes, not handles: 64 handles of 8 bytes offer 512, and the firmware replaces
    // this with the size it filled.
    uint64_t size = sizeof handles;
    if (efi::isError(bs->locate_handle(efi::LOCATE_BY_PROTOCOL, &efi::GRAPHICS_OUTPUT_PROTOCOL_GUID,
                                       nullptr, &size, handles)))
        return {};
    if (size / sizeof(efi::Handle) == 0 || handles[0] == nullptr)
        return {};
    auto* gop = static_cast<efi::GraphicsOutputProtocol*>(
        files::getProtocol(handles[0], efi::GRAPHICS_OUTPUT_PROTOCOL_GUID));
    if (gop == nullptr || gop->mode == nullptr || gop->mode->info == nullptr)
        return {};
    const efi::GraphicsModeInfo& info = *gop->mode->info;
    if (info.horizontal_resolution == 0 || info.vertical_resolution == 0)
        return {};
    // Widened before multiplying so that the check below sees the true product; 1920 pixels per
    // line give 7680 bytes.
    uint64_t pitch = uint64_t(info.pixels_per_scan_line) * 4;
    if (pitch > 0xFFFFFFFFull)
        serial::internalFault(msg::INTERNAL_PITCH_OVERFLOW);

    loader_abi::Framebuffer fb{};
    fb.addr = gop->mode->frame_buffer_base;
    fb.width = info.horizontal_resolution;
    fb.height = info.vertical_resolution;
    fb.pitch = uint32_t(pitch);
    fb.bpp = 32;
    fb.memory_model = 1;
    fb.masks = {.red_mask_size = 8,
                .red_mask_shift = 16,
                .green_mask_size = 8,
                .green_mask_shift = 8,
                .blue_mask_size = 8,
                .blue_mask_shift = 0};
    return fb;
}

} // namespace gop

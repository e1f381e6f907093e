// The Limine requests placed in the kernel image. The boot manager finds them
// by scanning the loaded image between the start and the end marker, answers
// the ones it knows by storing a response pointer into them, and confirms the
// base revision by clearing the tag's third word. So they live in writable,
// initialised data, each in its own `.limine_requests.NN_name` section whose
// name sorts it into place (kernel.ld), and are only ever read as volatile.
#pragma once

#include <stdint.h>

#include "boot/limine/limine.hpp"

namespace requests {

constexpr uint64_t BASE_REVISION = 6;
constexpr uint64_t STACK_SIZE = 65536;

extern volatile uint64_t requests_start_marker[4];
extern volatile limine::MpRequest mp_request;
// Words 0 and 1 identify the tag, word 2 asks for BASE_REVISION; a boot
// manager that grants it writes 0 there (and the revision it used into word 1).
extern volatile uint64_t base_revision_tag[3];
extern volatile limine::HhdmRequest hhdm_request;
extern volatile limine::MemmapRequest memmap_request;
extern volatile limine::FramebufferRequest framebuffer_request;
extern volatile limine::RsdpRequest rsdp_request;
extern volatile limine::SmbiosRequest smbios_request;
extern volatile limine::ExecutableAddressRequest executable_address_request;
extern volatile limine::BootloaderInfoRequest bootloader_info_request;
extern volatile limine::ModuleRequest module_request;
extern volatile limine::StackSizeRequest stack_size_request;
extern volatile uint64_t requests_end_marker[2];

// True when the boot manager granted BASE_REVISION.
bool baseRevisionSupported();

#if VORN_HOST
// Puts every request back as it is in the image: response pointers null, the
// tag asking for BASE_REVISION. Host tests fill the pointers with their own
// structures and call this between cases.
void reset();
#endif

} // namespace requests

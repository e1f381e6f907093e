/*
 * Defines the request objects that the boot manager searches for and fills in before the kernel
 * runs. Each is constant-initialised into its own named section, so the sorted image shows a start
 * marker, the requests and the base revision tag, then an end marker. Control never passes through
 * here during boot: the answers appear as changed memory, and kernel code afterwards reads the
 * response pointers and asks `baseRevisionSupported` about the tag. In host builds `reset`
 * restores the fields that a test may have changed.
 */
#include "boot/limine/requests.hpp"

#include <array>

#include "limine_ids.hpp"

namespace requests {

namespace {

template <class R>
constexpr R plainRequest(const std::array<uint64_t, 4>& id) {
    // Four id words, revision 0 and no response yet. Being constexpr, the result satisfies
    // `constinit`, so the values are in the image itself and need no start-up constructor.
    // Requests with further fields are written out in full below.
    return R{{id[0], id[1], id[2], id[3]}, 0, nullptr};
}

} // namespace

// The section names fix the image order (kernel.ld sorts them by name); every
// object is 8-byte aligned so they follow each other without gaps.
#define VORN_LIMINE_REQUEST(order) [[gnu::used, gnu::section(".limine_requests." order)]] alignas(8)

// The order numbers have two digits because names sort as text: "10" follows "09", but would come
// before "9".
VORN_LIMINE_REQUEST("00_start_marker")
constinit volatile uint64_t requests_start_marker[4] = {
    limine_ids::REQUESTS_START_MARKER[0], limine_ids::REQUESTS_START_MARKER[1],
    limine_ids::REQUESTS_START_MARKER[2], limine_ids::REQUESTS_START_MARKER[3]};

// The last word holds the request's flags; zero leaves x2APIC mode unrequested.
VORN_LIMINE_REQUEST("01_mp")
constinit volatile limine::MpRequest mp_request = {
    {limine_ids::MP_REQUEST[0], limine_ids::MP_REQUEST[1], limine_ids::MP_REQUEST[2],
     limine_ids::MP_REQUEST[3]},
    0,
    nullptr,
    0};

// The third word starts nonzero, so a tag that nobody answered reads as not granted.
VORN_LIMINE_REQUEST("02_base_revision")
constinit volatile uint64_t base_revision_tag[3] = {
    limine_ids::BASE_REVISION_MAGIC[0], limine_ids::BASE_REVISION_MAGIC[1], BASE_REVISION};

VORN_LIMINE_REQUEST("03_hhdm")
constinit volatile limine::HhdmRequest hhdm_request =
    plainRequest<limine::HhdmRequest>(limine_ids::HHDM_REQUEST);

VORN_LIMINE_REQUEST("04_memmap")
constinit volatile limine::MemmapRequest memmap_request =
    plainRequest<limine::MemmapRequest>(limine_ids::MEMMAP_REQUEST);

VORN_LIMINE_REQUEST("05_framebuffer")
constinit volatile limine::FramebufferRequest framebuffer_request =
    plainRequest<limine::FramebufferRequest>(limine_ids::FRAMEBUFFER_REQUEST);

VORN_LIMINE_REQUEST("06_rsdp")
constinit volatile limine::RsdpRequest rsdp_request =
    plainRequest<limine::RsdpRequest>(limine_ids::RSDP_REQUEST);

VORN_LIMINE_REQUEST("07_smbios")
constinit volatile limine::SmbiosRequest smbios_request =
    plainRequest<limine::SmbiosRequest>(limine_ids::SMBIOS_REQUEST);

VORN_LIMINE_REQUEST("08_executable_address")
constinit volatile limine::ExecutableAddressRequest executable_address_request =
    plainRequest<limine::ExecutableAddressRequest>(limine_ids::EXECUTABLE_ADDRESS_REQUEST);

VORN_LIMINE_REQUEST("09_bootloader_info")
constinit volatile limine::BootloaderInfoRequest bootloader_info_request =
    plainRequest<limine::BootloaderInfoRequest>(limine_ids::BOOTLOADER_INFO_REQUEST);

// No internal modules: the initial ramdisk comes from the boot configuration.
VORN_LIMINE_REQUEST("10_module")
constinit volatile limine::ModuleRequest module_request = {
    {limine_ids::MODULE_REQUEST[0], limine_ids::MODULE_REQUEST[1], limine_ids::MODULE_REQUEST[2],
     limine_ids::MODULE_REQUEST[3]},
    0,
    nullptr,
    0,
    nullptr};

VORN_LIMINE_REQUEST("11_stack_size")
constinit volatile limine::StackSizeRequest stack_size_request = {
    {limine_ids::STACK_SIZE_REQUEST[0], limine_ids::STACK_SIZE_REQUEST[1],
     limine_ids::STACK_SIZE_REQUEST[2], limine_ids::STACK_SIZE_REQUEST[3]},
    0,
    nullptr,
    STACK_SIZE};

VORN_LIMINE_REQUEST("12_end_marker")
constinit volatile uint64_t requests_end_marker[2] = {limine_ids::REQUESTS_END_MARKER[0],
                                                      limine_ids::REQUESTS_END_MARKER[1]};

#undef VORN_LIMINE_REQUEST

// The volatile read fetches the word as it stands in memory: 6 means not granted, 0 granted.
bool baseRevisionSupported() { return base_revision_tag[2] == 0; }

#if VORN_HOST
void reset() {
    // Word 0 is left alone here, since granting a revision changes only words 1 and 2.
    base_revision_tag[1] = limine_ids::BASE_REVISION_MAGIC[1];
    base_revision_tag[2] = BASE_REVISION;
    mp_request.response = nullptr;
    hhdm_request.response = nullptr;
    memmap_request.response = nullptr;
    framebuffer_request.response = nullptr;
    rsdp_request.response = nullptr;
    smbios_request.response = nullptr;
    executable_address_request.response = nullptr;
    bootloader_info_request.response = nullptr;
    module_request.response = nullptr;
    stack_size_request.response = nullptr;
}
#endif

} // namespace requests

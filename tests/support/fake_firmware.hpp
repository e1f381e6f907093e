// A scripted UEFI firmware for host tests of the UEFI layer and both boot
// programs: a system table whose boot services are host functions (ms_abi)
// over one page-aligned arena. Pages and pool blocks come from the arena's top
// downwards, so physical address == host pointer, as under the firmware's
// identity map. The memory map is generated from the arena's state plus
// scripted extra descriptors. Every call it serves is recorded, and any one of
// them can be made to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "efi/efi.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace fake_fw {

struct Descriptor {
    uint32_t type;
    uint64_t base;
    uint64_t pages;
};

struct File {
    std::vector<uint8_t> bytes;
    efi::Status open_status = efi::SUCCESS;
    efi::Status info_status = efi::SUCCESS; // forced GetInfo failure when an error
    std::string reported_name;              // name in the info block; "" = the path's last part
    efi::Status read_status = efi::SUCCESS;
    int64_t short_read = -1; // deliver only this many bytes when >= 0
};

struct OpenFile {
    efi::FileProtocol proto; // first member: the firmware hands out &proto
    std::string path;
    bool closed = false;
};

// StartImage of a program that keeps the machine (a loader that boots a
// kernel): the call does not come back.
struct ProgramStarted {
    efi::Handle image;
};

struct Protocol {
    efi::Status status;
    void* interface;
};

// Memory the firmware hands out from the top down.
struct Arena {
    uint64_t base = 0, size = 0, top = 0;
    bool mapped_fixed = false;

    uint64_t used() const { return size - (top - base); }
};

class Firmware {
  public:
    // arena_bytes of memory at a fixed address when possible (so transcripts
    // read the same every run), elsewhere otherwise; with low_pages, that many
    // pages below 1 MiB as well, for allocations below an address the arena
    // lies above (a processor start page).
    explicit Firmware(uint64_t arena_bytes = 16ull << 20, uint64_t low_pages = 0);
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // --- the tables the loader sees
    efi::SystemTable st{};
    efi::BootServices bs{};
    efi::Handle image = &image_tag;
    efi::Handle device = &device_tag;
    efi::Handle gop_handle = &gop_tag;
    efi::LoadedImageProtocol loaded_image{};
    efi::SimpleFileSystemProtocol sfs{};
    efi::FileProtocol root{};
    efi::GraphicsOutputProtocol gop{};
    efi::GraphicsMode gop_mode{};
    efi::GraphicsModeInfo gop_info{};
    std::vector<efi::ConfigurationTable> config;

    // --- script
    std::map<std::string, File> files;
    std::map<std::pair<efi::Handle, uint32_t>, Protocol> protocols; // keyed by GUID data1
    efi::Status open_volume_status = efi::SUCCESS;
    std::vector<efi::Handle> gop_handles; // what LocateHandle answers
    efi::Status locate_status = efi::SUCCESS;
    std::vector<Descriptor> before, after; // around the arena's descriptors
    // Descriptors that appear once the memory map has been read `after_reads` times.
    std::vector<Descriptor> appearing;
    uint64_t appearing_after_reads = 0;
    uint64_t descriptor_size = 48;
    bool arena_loader_data_as_conventional = false; // a firmware that misreports
    int64_t pages_budget = -1;                      // AllocatePages calls that succeed; -1 = all
    int64_t pool_budget = -1;
    // AllocatePages and AllocatePool calls together that succeed before the
    // memory runs out; -1 = all.
    int64_t allocation_budget = -1;
    // The call that would be calls[fail_call - 1] fails with fail_status
    // instead of being served; 0 = none.
    uint64_t fail_call = 0;
    efi::Status fail_status = efi::DEVICE_ERROR;
    uint64_t memmap_fail_call = 0; // 1-based GetMemoryMap call that fails; 0 = none
    efi::Status memmap_fail_status = efi::DEVICE_ERROR;
    efi::Status exit_status = efi::SUCCESS;
    // ExitBootServices calls refused with EFI_INVALID_PARAMETER as if the map
    // had changed since it was read (a firmware event allocating): each
    // refusal moves the map key on, and refusal k adds appearing_on_refusal[k-1]
    // (when there is one) to the map.
    uint64_t exit_refusals = 0;
    std::vector<Descriptor> appearing_on_refusal;

    // LoadImage of a program from memory: the child's handle and its image
    // protocol (no device until the caller sets one).
    efi::Handle child = &child_tag;
    efi::LoadedImageProtocol child_image{};
    efi::Status load_image_status = efi::SUCCESS;
    // StartImage returns at once (the program returned); false: it throws
    // ProgramStarted.
    bool started_program_returns = true;

    // --- record
    std::vector<uint8_t> loaded_program;  // what LoadImage was given
    efi::Handle started = nullptr;        // what StartImage was given (it then returns)
    efi::Handle started_device = nullptr; // the child's device at StartImage
    uint64_t pages_calls = 0, pool_calls = 0, memmap_calls = 0, exit_calls = 0;
    // Every call served, boot services and protocol functions alike, in
    // order, by its UEFI name ("AllocatePages", "OpenVolume", "Read").
    std::vector<std::string> calls;
    // Bytes of serial output (fake::hw().serial()) written before each call.
    std::vector<size_t> serial_at_call;
    uint64_t map_key = 1;
    bool exited = false;
    std::vector<std::pair<uint64_t, uint64_t>> page_blocks; // (address, pages) in order
    std::deque<OpenFile> open_files;

    uint64_t arenaBase() const { return arena_.base; }
    uint64_t arenaSize() const { return arena_.size; }
    uint64_t arenaUsed() const { return arena_.used(); }
    const Arena& arena() const { return arena_; }
    // The pages below 1 MiB (size 0 without them).
    const Arena& lowMemory() const { return low_; }

    // Installs a graphics output protocol with this mode.
    void addGop(uint32_t width, uint32_t height, uint32_t pixels_per_line, uint64_t fb_base);
    // The descriptors GetMemoryMap currently reports.
    std::vector<Descriptor> descriptors() const;

    // Firmware entry points reach the current instance through this.
    static Firmware* current;

    // Arena allocation (top down), filled with a pattern the loader must not rely on.
    uint64_t takePages(uint64_t pages);
    // From the arena, or for a block that must end at or below `max_address`
    // from whichever memory can give one there; 0 when none can.
    uint64_t takePagesBelow(uint64_t pages, uint64_t max_address);
    // Records a call; the injected failure when it is the one to fail, else
    // EFI_SUCCESS.
    efi::Status serve(const char* name);
    // One refusal of ExitBootServices: the map changes under the loader.
    void refuseExit();

  private:
    uint64_t take(Arena& from, uint64_t pages);

    std::vector<Descriptor> appeared_on_refusal_;
    Arena arena_, low_;
    char image_tag = 0, device_tag = 0, gop_tag = 0, child_tag = 0;
};

} // namespace fake_fw

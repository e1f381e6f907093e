// vornboot's answers to a hostile kernel image: the input is read as tokens
// laid out as the image (markers, base-revision tags asking for any revision,
// known requests whole or cut short, with any stack size, unknown requests,
// filler), then as the machine's facts (up to 64 processors, any memory-map
// capacity, an answer block of any size down to nothing). The scan, the tag's
// answer and answer::answerAll must end in answers or in a failure they name,
// write nothing in the image but the response words of the requests found and
// the tag's two answer words, and build every answer inside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bootmgr/answer.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/support/request_image.hpp"

namespace {

constexpr uint64_t HHDM = 0x100000000000ull;
constexpr uint64_t PAGE = 4096;

using Input = fuzz_input::Reader;

using request_image::KNOWN_IDS;

// Words each known request has after its identifier, revision and response.
constexpr uint64_t EXTRA_WORDS[] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 1};

// A number that is mostly small, sometimes anything.
uint64_t number(Input& in) { return in.number(1) & 1 ? in.number(8) : in.number(2); }

std::vector<uint64_t> image(Input& in) {
    request_image::Image im;
    const uint64_t tokens = in.number(1);
    for (uint64_t n = 0; n < tokens && !in.empty(); ++n) {
        const uint64_t t = in.number(1);
        if (t == 0) {
            im.startMarker();
        } else if (t == 1) {
            im.endMarker();
        } else if (t == 2) {
            im.tag(in.number(1) & 1 ? in.number(8) : in.number(1) % 8);
        } else if (t < 33) {
            // A known request; from 23 on cut short after its header.
            const uint64_t k = (t - 3) % 10;
            const auto& id = *KNOWN_IDS[k];
            im.add({id[0], id[1], id[2], id[3], in.number(1), 0});
            if (t < 23)
                for (uint64_t i = 0; i < EXTRA_WORDS[k]; ++i)
                    im.words.push_back(number(in));
        } else if (t < 40) {
            im.unknownRequest(t, in.number(1));
        } else if (t < 48) {
            im.words.insert(im.words.end(), t - 40, 0); // moves what follows by whole words
        } else {
            im.words.push_back(number(in));
        }
    }
    return im.words;
}

answer::Facts facts(Input& in) {
    answer::Facts f;
    const uint64_t flags = in.number(1);
    f.kernel_phys = 0x200000;
    f.kernel_virt = 0xffffffff80000000ull;
    f.has_framebuffer = flags & 1;
    f.framebuffer.address = HHDM + 0x80000000;
    f.rsdp = flags & 2 ? 0xE0000 : 0;
    f.smbios32 = flags & 4 ? 0xF0000 : 0;
    f.smbios64 = flags & 8 ? 0xF1000 : 0;
    f.module = flags & 16;
    f.module_phys = 0x300000;
    f.module_size = in.number(2);
    f.bsp_lapic_id = uint32_t(in.number(1));
    f.cpu_count = in.number(1) % (answer::MAX_CPUS + 1);
    for (uint64_t i = 0; i < f.cpu_count; ++i)
        f.cpus[i] = {uint32_t(i), i == 0 ? f.bsp_lapic_id : uint32_t(in.number(1))};
    f.memmap_capacity = flags & 32 ? in.number(8) : in.number(1);
    return f;
}

bool inBlock(uint64_t virt, uint64_t bytes, const answer::Arena& a) {
    return virt >= HHDM + a.base && bytes <= a.size && virt - HHDM - a.base <= a.size - bytes;
}

// The response word of the request at byte `at`.
uint64_t responseWord(const std::vector<uint64_t>& w, uint64_t at) { return w[at / 8 + 5]; }

void check(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after,
           const protocol::ScanResult& scan, const answer::Arena& arena, const answer::Facts& f,
           const answer::Answers& a, answer::Failure failure) {
    if (arena.used > arena.size)
        __builtin_trap();
    // Nothing in the image changes but the answer words.
    std::vector<bool> may_change(before.size(), false);
    for (uint64_t i = 0; i < protocol::KNOWN_REQUESTS; ++i)
        if (scan.at[i] != protocol::NOT_FOUND)
            may_change[scan.at[i] / 8 + 5] = true;
    if (scan.tag_at != protocol::NOT_FOUND)
        may_change[scan.tag_at / 8 + 1] = may_change[scan.tag_at / 8 + 2] = true;
    for (size_t i = 0; i < before.size(); ++i)
        if (!may_change[i] && before[i] != after[i])
            __builtin_trap();
    for (uint64_t i = 0; i < protocol::KNOWN_REQUESTS; ++i) {
        if (scan.at[i] == protocol::NOT_FOUND)
            continue;
        // Whole requests only, inside the marker window.
        if (scan.at[i] + 8 * (6 + EXTRA_WORDS[i]) > scan.window_end)
            __builtin_trap();
        const uint64_t r = responseWord(after, scan.at[i]);
        if (r != 0 && !inBlock(r, 8, arena))
            __builtin_trap();
    }
    if (failure != answer::Failure::none)
        return;
    const uint64_t stack_at = scan.offsetOf(protocol::Request::stack_size);
    if (a.stack_size < answer::DEFAULT_STACK_BYTES || a.stack_size % PAGE != 0 ||
        a.stack_size > answer::MAX_STACK_BYTES)
        __builtin_trap();
    if (stack_at != protocol::NOT_FOUND && a.stack_size < after[stack_at / 8 + 6])
        __builtin_trap();
    if (a.memmap != nullptr &&
        (!inBlock(HHDM + reinterpret_cast<uintptr_t>(a.entries),
                  f.memmap_capacity * sizeof(limine::MemmapEntry), arena) ||
         !inBlock(HHDM + reinterpret_cast<uintptr_t>(a.memmap), sizeof *a.memmap, arena)))
        __builtin_trap();
    if (a.mp != nullptr) {
        if (a.mp->cpu_count != f.cpu_count)
            __builtin_trap();
        for (uint64_t i = 0; i < f.cpu_count; ++i)
            if (a.cpu_info[i] == nullptr ||
                !inBlock(HHDM + reinterpret_cast<uintptr_t>(a.cpu_info[i]), sizeof(limine::MpInfo),
                         arena) ||
                a.cpu_info[i]->lapic_id != f.cpus[i].lapic_id)
                __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    std::vector<uint64_t> words = image(in);
    const answer::Facts f = facts(in);
    // The answer block, exactly as large as the input says, so a write past
    // its end is seen.
    std::vector<uint8_t> block(in.number(2));
    const uint64_t highest = protocol::LOWEST_REVISION + in.number(1) % 2;

    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    const uint64_t image_size = words.size() * 8;
    const protocol::ScanResult scan = protocol::scan(bytes, image_size);
    if (scan.error != protocol::ScanError::none)
        return 0;
    const std::vector<uint64_t> before = words;
    uint64_t used = 0;
    if (scan.tag_at != protocol::NOT_FOUND) {
        const uint64_t wanted = words[scan.tag_at / 8 + 2];
        auto* tag = reinterpret_cast<volatile uint64_t*>(bytes + scan.tag_at);
        const protocol::TagAnswer t = protocol::answerTag(tag, highest, &used);
        const bool granted = t == protocol::TagAnswer::granted;
        if (granted != (wanted >= protocol::LOWEST_REVISION && wanted <= highest) ||
            (granted && (tag[1] != wanted || tag[2] != 0)) ||
            (t == protocol::TagAnswer::too_new && (tag[1] != highest || tag[2] != wanted)))
            __builtin_trap();
    }
    answer::Arena arena{reinterpret_cast<uintptr_t>(block.data()), block.size(), 0, HHDM};
    answer::Answers a;
    const answer::Failure failure = answer::answerAll(bytes, scan, arena, f, &a);
    check(before, words, scan, arena, f, a, failure);
    return 0;
}

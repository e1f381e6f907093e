#include "kernel/orik/kelt/proc/proc.hpp"

#include <optional>

#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "kernel/orik/kelt/fs/ustar.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "lib/check.hpp"
#include "messages.hpp"

namespace proc {

namespace {

std::optional<Text> programs;

// The name each task slot's program was spawned as, kept for the monitor.
struct SpawnedName {
    char bytes[NAME_MAX];
    uint64_t len;
};
SpawnedName spawned_names[sched::MAX_TASKS];

void rememberName(uint32_t tid, Text name) {
    KCHECK(tid < sched::MAX_TASKS);
    SpawnedName& n = spawned_names[tid];
    n.len = name.len < NAME_MAX ? name.len : NAME_MAX;
    for (uint64_t i = 0; i < n.len; ++i)
        n.bytes[i] = name[i];
}

// The page ranges already taken in the process being built. A program,
// library or stack range that overlaps another would be mapped over it, so
// it is refused before any of its pages is mapped.
struct Layout {
    struct Range {
        uint64_t start;
        uint64_t end;
    };
    Range taken[QUEUE_SLOTS + 1] = {{USER_STACK_BOTTOM, USER_STACK_TOP}};
    size_t count = 1;

    bool isFree(Range r) const {
        for (size_t i = 0; i < count; ++i)
            if (r.start < taken[i].end && taken[i].start < r.end)
                return false;
        return true;
    }
};

uint64_t pageDown(uint64_t va) { return va & ~(PAGE_SIZE - 1); }

// What an object is to the process being built.
enum class Role : uint8_t { program, library };

// The page range the plan would occupy, checked against the layout and,
// for an ET_DYN library, against its window at `base`; an ET_EXEC library
// sits at its own addresses, like a program. BadImage when it does not fit.
Status claim(Layout& layout, uint64_t base, const elf64::Plan& plan, Role role) {
    // The plan keeps every segment inside the user half, so rounding the end
    // up cannot overflow.
    const Layout::Range r{pageDown(plan.image.min_vaddr),
                          pageDown(plan.image.max_vaddr + PAGE_SIZE - 1)};
    if (role == Role::library && plan.kind == elf64::ET_DYN &&
        (r.start < base || r.end > base + LIB_STRIDE))
        return Error::BadImage;
    if (!layout.isFree(r) || layout.count == QUEUE_SLOTS + 1)
        return Error::BadImage;
    layout.taken[layout.count++] = r;
    return {};
}

// Decodes the object once, claims its pages, then places it: an ET_DYN at
// `base`, an ET_EXEC at its own addresses.
Result<Placement> placeObject(vmm::AddressSpace aspace, Layout& layout, uint64_t base, Text data,
                              Role role) {
    elf64::Plan plan;
    // Only the program is entered: a library names no entry point.
    const Status planned = role == Role::program ? elf64::planProgram(data, base, plan)
                                                 : elf64::planObject(data, base, plan);
    if (!planned.ok())
        return planned.error();
    const Status fits = claim(layout, base, plan, role);
    if (!fits.ok())
        return fits.error();
    return proc::place(aspace, plan);
}

Result<Text> findFile(Text path) {
    const Result<std::optional<ustar::Entry>> found = ustar::find(*programs, path);
    if (!found.ok())
        return Error::BadArchive;
    if (!found.value())
        return Error::NoSuchProgram;
    return found.value()->data;
}

// Loads the libraries `obj` needs that the process does not have yet, and
// queues them so that their own needs are loaded after them.
struct Queue {
    Text objects[QUEUE_SLOTS];
    // The needed names the libraries were loaded under, whole: the linker
    // keeps only 31 bytes of a name, so a longer one is never found there.
    Text names[QUEUE_SLOTS];
    size_t head = 0;
    size_t tail = 0;
    uint64_t lib_slot = 0;
    uint32_t libs = 0;

    bool holds(Text name) const {
        for (size_t i = 1; i < tail; ++i)
            if (names[i] == name)
                return true;
        return false;
    }
};

Status loadNeeded(vmm::AddressSpace aspace, Layout& layout, Queue& queue, Text obj) {
    const Result<size_t> needed = elf64::neededCount(obj);
    if (!needed.ok())
        return Error::BadDynamic;
    for (size_t i = 0; i < needed.value(); ++i) {
        const std::optional<Text> lib_name = elf64::neededName(obj, i);
        if (!lib_name)
            return Error::BadDynamic;
        if (queue.holds(*lib_name) || dynlink::findByName(aspace, *lib_name))
            continue;
        if (!programs)
            return Error::NoPrograms;

        char path[dynlink::NAME_MAX_PATH];
        const Text prefix = cstrText(LIB_PREFIX);
        if (prefix.len + lib_name->len > sizeof path)
            return Error::BadDynamic;
        __builtin_memcpy(path, prefix.ptr, prefix.len);
        __builtin_memcpy(path + prefix.len, lib_name->ptr, lib_name->len);
        const Result<Text> lib = findFile(Text(path, prefix.len + lib_name->len));
        if (!lib.ok())
            return lib.error() == Error::NoSuchProgram ? Error::MissingLibrary : lib.error();

        const uint64_t base = LIB_BASE + queue.lib_slot * LIB_STRIDE;
        const Result<Placement> placed =
            placeObject(aspace, layout, base, lib.value(), Role::library);
        if (!placed.ok())
            return placed.error();
        if (!dynlink::registerObject(aspace, placed.value().base, lib.value(), *lib_name).ok())
            return Error::BadDynamic;
        klog::print(msg::DYNLINK_LIB, *lib_name, base, placed.value().image.entry);
        if (queue.tail >= QUEUE_SLOTS)
            return Error::TooManyLibraries;
        queue.names[queue.tail] = *lib_name;
        queue.objects[queue.tail++] = lib.value();
        ++queue.lib_slot;
        ++queue.libs;
    }
    return {};
}

} // namespace

void registerPrograms(Text archive) { programs = archive; }

std::optional<Text> registered() { return programs; }

Text programName(uint32_t tid) {
    KCHECK(tid < sched::MAX_TASKS);
    return Text(spawned_names[tid].bytes, spawned_names[tid].len);
}

void reset() {
    programs.reset();
    for (SpawnedName& n : spawned_names)
        n.len = 0;
}

Result<Loaded> spawnProgram(Text name) {
    if (!programs)
        return Error::NoPrograms;
    const Result<Text> data = findFile(name);
    if (!data.ok())
        return data.error();
    return spawn(data.value(), name);
}

Result<Loaded> spawn(Text data, Text name) {
    const std::optional<vmm::AddressSpace> aspace = vmm::createAddressSpace();
    if (!aspace)
        return Error::OutOfMemory;
    dynlink::reset();

    const Result<Objects> objects = loadObjects(*aspace, data, name);
    if (!objects.ok())
        return objects.error();

    const Result<size_t> relocs = dynlink::relocateAll(*aspace);
    if (!relocs.ok()) {
        if (relocs.error() == Error::UnsupportedRelocation)
            klog::puts("[orik] dynlink: 遇到未实现的重定位类型，拒绝装载\r\n");
        else if (relocs.error() == Error::UndefinedSymbol)
            klog::puts("[orik] dynlink: 有符号未解析，拒绝装载\r\n");
        return Error::BadDynamic;
    }
    klog::print("[orik] dynlink: objs={} libs={} relocs={}\r\n", dynlink::count(*aspace),
                objects.value().libs, relocs.value());

    const Result<uint64_t> stack = mapUserStack(*aspace);
    if (!stack.ok())
        return stack.error();
    const elf64::Image& image = objects.value().image;
    const Result<uint32_t> pid = sched::spawnUser(image.entry, stack.value(), *aspace);
    if (!pid.ok())
        return pid.error();
    rememberName(pid.value(), name);
    return Loaded{image.entry, image, *aspace, pid.value()};
}

Result<Objects> loadObjects(vmm::AddressSpace aspace, Text data, Text name) {
    Layout layout;
    const Result<Placement> main = placeObject(aspace, layout, PROGRAM_BASE, data, Role::program);
    if (!main.ok())
        return main.error();
    if (!dynlink::registerObject(aspace, main.value().base, data, name).ok())
        return Error::BadDynamic;

    Queue queue;
    queue.objects[queue.tail++] = data;
    for (; queue.head < queue.tail; ++queue.head) {
        const Status loaded = loadNeeded(aspace, layout, queue, queue.objects[queue.head]);
        if (!loaded.ok())
            return loaded.error();
    }
    return Objects{main.value().image, queue.libs};
}

Result<Placement> place(vmm::AddressSpace aspace, const elf64::Plan& plan) {
    const Result<elf64::Image> image = elf64::place(aspace, plan);
    if (!image.ok())
        return image.error();
    return Placement{image.value(), plan.base};
}

Result<uint64_t> mapUserStack(vmm::AddressSpace aspace) {
    for (uint64_t i = 0; i < USER_STACK_PAGES; ++i) {
        const uint64_t va = USER_STACK_TOP - (i + 1) * PAGE_SIZE;
        const std::optional<uint64_t> frame = pmm::allocFrame();
        if (!frame)
            return Error::OutOfMemory;
        __builtin_memset(hhdm::at<uint8_t>(*frame), 0, PAGE_SIZE);
        const Status mapped =
            vmm::mapPage(aspace, va, *frame, paging::PTE_USER | paging::PTE_WRITE | paging::PTE_NX);
        if (!mapped.ok())
            return Error::MapFailed;
    }
    return USER_STACK_INIT;
}

} // namespace proc

// A test kernel's hook area linked in, as its kernel links it: the area's
// record takes the place of the product's empty one, and its step runs at
// its point. The memory-map kernel's: the regions as received, right after
// the boot-facts report.
#include <gtest/gtest.h>

#include <string>

#include "hal/smp/mp.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/kernel/boot_record.hpp"

namespace {

TEST(HookArea, TheMemoryMapKernelListsTheRegionsAfterTheReport) {
    fake::reset();
    ASSERT_NE(kelt::hooks.after_boot_facts, nullptr);
    const kelttest::Record r;
    kelttest::reportBoot(r.arg());
    const std::string regions =
        "[orik] fb: none\r\n"
        "[orik] test: region base=0x0000000000001000 len=0x000000000009f000 kind=0\r\n"
        "[orik] test: region base=0x0000000000100000 len=0x0000000007001fff kind=0\r\n"
        "[orik] test: region base=0x0000000007e00000 len=0x000000000006c000 kind=7\r\n"
        "[orik] test: region base=0x0000000007f00000 len=0x0000000000010000 kind=5\r\n";
    EXPECT_TRUE(fake::hw().serial().ends_with(regions)) << fake::hw().serial();
}

} // namespace

// The processor start's spin hint (the mp tests script theirs); nothing here
// starts processors.
void mp::pause() {}

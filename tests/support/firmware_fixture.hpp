// A scripted firmware installed as the running program's, over fresh fake
// hardware and an empty own-range table, and forgotten again at the end: the
// set-up every test of the UEFI layer and of the boot programs' stages starts
// from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "efi/alloc.hpp"
#include "efi/firmware.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/fake_firmware.hpp"

namespace fake_fw {

// One firmware for a scope (a test case, or one case of a table).
struct Installed {
    explicit Installed(uint64_t arena_bytes = 1 << 20) : fw(arena_bytes) {
        fake::reset();
        alloc::reset();
        firmware::setGlobals(fw.image, &fw.st);
    }
    ~Installed() { firmware::reset(); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    Firmware fw;
};

// A fixture with one installed firmware of a 1 MiB arena, as `fw`.
class FirmwareTest : public ::testing::Test {
  protected:
    Installed installed;
    Firmware& fw = installed.fw;
};

} // namespace fake_fw

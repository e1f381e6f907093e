/*
 * Checks which entry of the firmware's configuration table is taken as the ACPI root pointer: each
 * case installs a list of GUID and pointer pairs, calls findRsdp and compares the address, where 0
 * means none was found.
 */
#include <gtest/gtest.h>

#include <vector>

#include "efi/firmware.hpp"
#include "tests/support/firmware_fixture.hpp"

namespace {

class FirmwareTablesTest : public fake_fw::FirmwareTest {};

TEST_F(FirmwareTablesTest, RsdpIsTheFirstAcpi20EntryByItsFirstThreeFields) {
    // Only the addresses of these variables matter; they show which entry was picked.
    int acpi1 = 0, acpi2 = 0, other = 0;
    efi::Guid near_miss = efi::ACPI_20_TABLE_GUID;
    near_miss.data4[7] ^= 0xFF; // differs only in the bytes that are not compared
    efi::Guid wrong_data3 = efi::ACPI_20_TABLE_GUID;
    wrong_data3.data3 ^= 1;
    struct Case {
        const char* what;
        std::vector<efi::ConfigurationTable> tables;
        uint64_t rsdp;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"ACPI 1.0 only", {{efi::ACPI_10_TABLE_GUID, &acpi1}}, 0},
        {"third field differs", {{wrong_data3, &other}}, 0},
        {"first match wins",
         {{efi::ACPI_10_TABLE_GUID, &acpi1},
          {near_miss, &acpi2},
          {efi::ACPI_20_TABLE_GUID, &other}},
         reinterpret_cast<uint64_t>(&acpi2)},
    };
    for (const Case& c : cases) {
        fw.config = c.tables;
        fw.st.number_of_table_entries = fw.config.size();
        // An empty list is passed as a null table with a count of 0, which must not be read.
        fw.st.configuration_table = fw.config.empty() ? nullptr : fw.config.data();
        EXPECT_EQ(firmware::findRsdp(&fw.st), c.rsdp) << c.what;
    }
}

} // namespace

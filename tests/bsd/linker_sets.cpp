// A unit that fills linker sets the way FreeBSD kernel units do: each record
// a static object in the section named after its set, kept although nothing
// refers to it, so that the host linker brackets every set with
// __start_set_NAME and __stop_set_NAME. modmeta_test.cpp reads them.
//
// Contents: two start-up routines; eight module metadata records, of which
// two named modules ("alpha", "beta"), a module record without a name, three
// dependencies (which carry the name of what they depend on) and two version
// records.
#include "kernel/orik/bsd/compat/modmeta.hpp"

namespace {

using modmeta::MDT_DEPEND;
using modmeta::MDT_MODULE;
using modmeta::ModMetadata;
using modmeta::Sysinit;

constexpr int32_t MDT_VERSION = 3;

#define LINKER_SET_ENTRY(set, type, name)                                                          \
    static type name __attribute__((section("set_" #set), used))

void startAlpha(const void*) {}
void startBeta(const void*) {}

LINKER_SET_ENTRY(sysinit_set, Sysinit, alpha_sysinit) = {0x2000000, 1, nullptr, startAlpha,
                                                         nullptr};
LINKER_SET_ENTRY(sysinit_set, Sysinit, beta_sysinit) = {0x2000000, 2, nullptr, startBeta, nullptr};

LINKER_SET_ENTRY(modmetadata_set, ModMetadata, alpha_module) = {1, MDT_MODULE, nullptr, "alpha"};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, alpha_version) = {1, MDT_VERSION, nullptr, "alpha"};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, alpha_needs_kernel) = {1, MDT_DEPEND, nullptr,
                                                                      "kernel"};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, nameless_module) = {1, MDT_MODULE, nullptr, nullptr};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, beta_module) = {1, MDT_MODULE, nullptr, "beta"};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, beta_version) = {1, MDT_VERSION, nullptr, "beta"};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, beta_needs_kernel) = {1, MDT_DEPEND, nullptr,
                                                                     "kernel"};
LINKER_SET_ENTRY(modmetadata_set, ModMetadata, beta_needs_alpha) = {1, MDT_DEPEND, nullptr,
                                                                    "alpha"};

} // namespace

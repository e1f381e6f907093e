// Arbitrary bytes as a package, and as the control text and file list of an
// otherwise well-formed package: the reader must answer with a result or an
// error, and every text it returns must lie inside the package.
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "tests/fs/ustar_builder.hpp"

namespace {

void inside(Text t, Text pkg) {
    if (t.len == 0)
        return;
    const bool ok = t.ptr >= pkg.ptr && t.len <= pkg.len &&
                    static_cast<uint64_t>(t.ptr - pkg.ptr) <= pkg.len - t.len;
    if (!ok)
        __builtin_trap();
}

void check(Text pkg) {
    const auto m = vnx::meta(pkg);
    if (m.ok()) {
        const vnx::Meta& v = m.value();
        for (Text t : {v.name, v.version, v.arch, v.summary, v.maintainer})
            inside(t, pkg);
        if (v.format != vnx::FORMAT_VERSION || v.name.len > vnx::MAX_PACKAGE)
            __builtin_trap();
    }
    (void)vnx::fileCount(pkg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check(Text(bytes.data(), bytes.size()));

    ustar_test::Builder b;
    b.add("vnx.control", bytes);
    b.add("data.tar.zst", "");
    b.add("vnx.files", bytes);
    b.end();
    check(b.archive());
    return 0;
}

// Arbitrary bytes as a package, as a control text on its own, and as the
// control text and file list of an otherwise well-formed package: the reader
// must answer with a result or an error, every text it returns must lie
// inside what it was given, and a fault's line must be one of the text's.
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "tests/support/ustar_builder.hpp"

namespace {

void inside(Text t, Text pkg) {
    if (t.len == 0)
        return;
    const bool ok = t.ptr >= pkg.ptr && t.len <= pkg.len &&
                    static_cast<uint64_t>(t.ptr - pkg.ptr) <= pkg.len - t.len;
    if (!ok)
        __builtin_trap();
}

void checkMeta(const Result<vnx::Meta>& m, Text source) {
    if (!m.ok())
        return;
    const vnx::Meta& v = m.value();
    for (Text t : {v.name, v.version, v.arch, v.summary, v.maintainer})
        inside(t, source);
    if (v.format != vnx::FORMAT_VERSION || v.name.len > vnx::MAX_PACKAGE)
        __builtin_trap();
}

void check(Text pkg) {
    checkMeta(vnx::meta(pkg), pkg);
    (void)vnx::fileCount(pkg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Text text(bytes.data(), bytes.size());
    check(text);
    vnx::Fault fault;
    const auto control = vnx::control(text, &fault);
    checkMeta(control, text);
    // A fault names a line the text has.
    uint64_t lines = 1;
    for (char c : bytes)
        lines += c == '\n' ? 1 : 0;
    if (!control.ok() && fault.line > lines)
        __builtin_trap();

    ustar_test::Builder b;
    b.add("vnx.control", bytes);
    b.add("data.tar.zst", "");
    b.add("vnx.files", bytes);
    b.end();
    check(b.archive());

    // With the default payload present, the whole package gets the answer
    // its control text gets on its own.
    const auto meta = vnx::meta(b.archive());
    if (!control.ok()) {
        if (meta.ok() || meta.error() != control.error())
            __builtin_trap();
    } else if (control.value().payload_name == vnx::PAYLOAD_DEFAULT && !meta.ok()) {
        __builtin_trap();
    }
    return 0;
}

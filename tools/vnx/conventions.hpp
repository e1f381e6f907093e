// The naming conventions of packages, which the kernel does not enforce: it
// reads any name, version and architecture within its limits, and the tool
// keeps accepting what the kernel accepts. It warns where a value breaks the
// conventions (docs/packages.md): a package name of lower-case letters,
// digits and "+-." beginning with a letter or digit, a version beginning with
// a digit, an architecture the system knows.
#pragma once

#include <string>
#include <vector>

#include "kernel/orik/kelt/pkg/vnx.hpp"

namespace conventions {

// The architectures a package may name: "all" for one without machine code.
constexpr const char* KNOWN_ARCHES[] = {"all", "x86_64", "amd64"};

// One line per convention `meta` breaks, e.g. "package name 'Greeter Pkg':
// use lower-case letters, digits and +-. only". Empty when it keeps them all.
std::vector<std::string> broken(const vnx::Meta& meta);

} // namespace conventions

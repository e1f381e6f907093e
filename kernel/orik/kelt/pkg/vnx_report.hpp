// The package report of start-up: one line per package among the ramdisk's
// listed files.
#pragma once

#include "lib/error.hpp"
#include "lib/text.hpp"

namespace vnx {

// For each listed regular file of `archive` whose name ends in ".vnx", one
// line: "[orik] vnx: NAME VERSION ARCH payload=P files=N", or the file's name
// and the reader's error after "解析失败=". A package error never stops the
// report; only a listing error (Truncated) is returned.
Status reportPackages(Text archive);

} // namespace vnx

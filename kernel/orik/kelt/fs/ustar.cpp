#include "kernel/orik/kelt/fs/ustar.hpp"

#include "lib/check.hpp"

namespace ustar {

namespace {

bool isRegularFile(const Member& m) {
    const char type = m.header[TYPEFLAG_OFFSET];
    return type == TYPE_REGULAR || type == TYPE_REGULAR_OLD;
}

Entry entryOf(const Member& m) { return Entry{trimNul(m.header + NAME_OFFSET, NAME_LEN), m.data}; }

// The walk over regular files only, each offered as an Entry.
template <class Visit>
Status walkFiles(Text archive, Visit visit) {
    return walk(archive, [&](const Member& m) {
        return isRegularFile(m) ? visit(m.header, entryOf(m)) : Next::Continue;
    });
}

} // namespace

bool isUstar(Text archive) {
    if (archive.len < BLOCK_SIZE)
        return false;
    return Text(archive.ptr + MAGIC_OFFSET, MAGIC_LEN) == Text("ustar");
}

Result<std::optional<Entry>> find(Text archive, Text name) {
    std::optional<Entry> found;
    const Status walked = walkFiles(archive, [&](const char* header, const Entry& entry) {
        if (!matches(header, name))
            return Next::Continue;
        found = entry;
        return Next::Stop;
    });
    if (!walked.ok())
        return walked.error();
    return found;
}

Result<std::optional<Member>> nextMember(Text archive, uint64_t& offset) {
    if (offset > archive.len || archive.len - offset < BLOCK_SIZE)
        return std::optional<Member>();
    const char* header = archive.ptr + offset;
    if (allZero(header))
        return std::optional<Member>();
    const std::optional<uint64_t> size = parseOctal(header + SIZE_OFFSET);
    if (!size)
        return Error::Truncated;
    const uint64_t data_start = offset + BLOCK_SIZE;
    if (*size > archive.len - data_start)
        return Error::Truncated;
    // The last member's padding may be missing; the next offset then lies past
    // the end and the walk ends. (With sizes below 2^36 the sum can only wrap
    // for an archive length no memory holds.)
    if (__builtin_add_overflow(data_start, roundUp(*size), &offset))
        offset = UINT64_MAX;
    return std::optional<Member>(Member{header, Text(archive.ptr + data_start, *size)});
}

Result<std::optional<Entry>> next(Text archive, uint64_t& offset) {
    for (;;) {
        const Result<std::optional<Member>> m = nextMember(archive, offset);
        if (!m.ok())
            return m.error();
        if (!m.value())
            return std::optional<Entry>();
        if (isRegularFile(*m.value()))
            return std::optional<Entry>(entryOf(*m.value()));
    }
}

Result<uint64_t> list(Text archive, Entry (&out)[MAX_LIST]) {
    uint64_t count = 0;
    const Status walked = walkFiles(archive, [&](const char*, const Entry& entry) {
        out[count++] = entry;
        // Stopping at once when full means no member after the last listed
        // file is read, so a broken one there is never reported.
        return count == MAX_LIST ? Next::Stop : Next::Continue;
    });
    if (!walked.ok())
        return walked.error();
    return count;
}

bool allZero(const char* block) {
    for (uint64_t i = 0; i < BLOCK_SIZE; ++i)
        if (block[i] != '\0')
            return false;
    return true;
}

std::optional<uint64_t> parseOctal(const char* field, uint64_t len) {
    KCHECK(len <= SIZE_LEN);
    uint64_t value = 0;
    bool seen = false;
    for (uint64_t i = 0; i < len; ++i) {
        const char c = field[i];
        if (c == '\0' || c == ' ') {
            if (seen)
                return value;
            continue;
        }
        // Anything else, "8", "9" and the 0x80 mark of base-256 sizes among
        // them, makes the field unreadable.
        if (c < '0' || c > '7')
            return std::nullopt;
        value = value * 8 + static_cast<uint64_t>(c - '0');
        seen = true;
    }
    return value;
}

Text trimNul(const char* field, uint64_t len) {
    Text t = fieldSlice(field, len);
    while (t.len > 0 && t.ptr[t.len - 1] == ' ')
        --t.len;
    return t;
}

uint64_t roundUp(uint64_t size) {
    KCHECK(size <= UINT64_MAX - (BLOCK_SIZE - 1));
    return (size + BLOCK_SIZE - 1) & ~(BLOCK_SIZE - 1);
}

bool matches(const char* header, Text wanted) {
    const Text name = trimNul(header + NAME_OFFSET, NAME_LEN);
    if (name == wanted)
        return true;
    const Text prefix = trimNul(header + PREFIX_OFFSET, PREFIX_LEN);
    if (prefix.empty() || prefix.len + 1 + name.len > MAX_PATH_LEN)
        return false;
    char path[MAX_PATH_LEN];
    uint64_t len = 0;
    for (uint64_t i = 0; i < prefix.len; ++i)
        path[len++] = prefix[i];
    path[len++] = '/';
    for (uint64_t i = 0; i < name.len; ++i)
        path[len++] = name[i];
    return Text(path, len) == wanted;
}

} // namespace ustar

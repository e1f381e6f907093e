/*
 * Checks the ustar reader on archives built in memory, from the single field readers up to listing
 * and lookup. Most archives come from Builder, and several are then cut or altered byte by byte to
 * reach an edge. Listing and lookup walk the members in order, a 512-byte header and then data
 * padded to whole blocks, and return views into the archive, so the bytes must outlive the
 * entries. The tables tell three outcomes apart: a result, no such file, and Truncated for a
 * member whose size is unreadable or runs past the end.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/orik/kelt/fs/ustar.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/ustar_builder.hpp"

namespace {

using ustar_test::Builder;

std::string str(Text t) { return std::string(t.ptr, t.len); }
Text text(const std::string& s) { return Text(s.data(), s.size()); }

// The length is compared before the subtraction, so archive.len - view.len cannot wrap. With 1024
// bytes of archive, a view of 100 may start at offset 924 at the latest. An empty view right at
// the end still counts as inside.
bool inside(Text archive, Text view) {
    return view.ptr >= archive.ptr && view.len <= archive.len &&
           static_cast<uint64_t>(view.ptr - archive.ptr) <= archive.len - view.len;
}

std::string field(std::string s, size_t len) {
    s.resize(len, '\0');
    return s;
}

// --- The field readers -------------------------------------------------------------

TEST(UstarFields, ParseOctal) {
    // Octal 17 is 15, and twelve sevens give 8^12 - 1, which is 2^36 - 1. The literal after \x80
    // is split because a hex escape would otherwise take the digits behind it as its own.
    struct Case {
        std::string field; // padded with NULs to 12 bytes
        std::optional<uint64_t> value;
    } cases[] = {
        {"00000000017", 15},
        {"00000000017 ", 15},
        {"", 0},                               // all NULs
        {"            ", 0},                   // all blanks
        {std::string("  \0 17", 6), 15},       // leading blanks and NULs are skipped
        {std::string("000000000") + "1 7", 1}, // digits after the ending blank are ignored
        {std::string("17\0"
                     "8",
                     4),
         15},                               // ... and so is anything else
        {"777777777777", (1ull << 36) - 1}, // twelve digits, no terminator
        {"8", std::nullopt},
        {"00000000009", std::nullopt},
        {"0000000001a", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"\x80"
         "0000000001",
         std::nullopt}, // base-256 size encoding
        {"\t1", std::nullopt},
    };
    for (const auto& c : cases) {
        // parseOctal gets a pointer and no length, so the buffer must always have the field's full
        // size. The twelve-digit case fills it with no terminator, and the reader has to stop by
        // count.
        const std::string f = field(c.field, ustar::SIZE_LEN);
        EXPECT_EQ(ustar::parseOctal(f.data()), c.value) << '"' << c.field << '"';
    }
}

// The field ends at its first NUL or at its full length, and then trailing blanks go. Leading
// blanks belong to the name and stay.
TEST(UstarFields, TrimNul) {
    struct Case {
        std::string field;
        std::string trimmed;
    } cases[] = {
        {std::string("abc\0xyz", 7), "abc"},
        {"abcdefgh", "abcdefgh"}, // no NUL: the whole field
        {"abc  ", "abc"},
        {"  abc", "  abc"},
        {"a b  \0 x", "a b"},
        {"     ", ""},
        {std::string("\0abc", 4), ""},
    };
    for (const auto& c : cases) {
        const Text t = ustar::trimNul(c.field.data(), c.field.size());
        EXPECT_EQ(str(t), c.trimmed) << '"' << c.field << '"';
        // The result is a view that starts where the field starts, even when nothing is left of
        // it.
        EXPECT_EQ(t.ptr, c.field.data());
    }
}

// UINT64_MAX - 511 is 2^64 - 512, itself a multiple of 512, so it comes back unchanged. One more
// would round to 2^64, which 64 bits cannot hold.
TEST(UstarFields, RoundUp) {
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0},
        {1, 512},
        {511, 512},
        {512, 512},
        {513, 1024},
        {(1ull << 36) - 1, 1ull << 36},
        {UINT64_MAX - 511, UINT64_MAX - 511},
    };
    for (auto [size, rounded] : cases)
        EXPECT_EQ(ustar::roundUp(size), rounded) << size;
    // Past the last multiple of 512 the result does not exist: a broken caller.
    EXPECT_THROW((void)ustar::roundUp(UINT64_MAX - 510), fake::Trapped);
}

TEST(UstarFields, AllZero) {
    std::vector<char> block(ustar::BLOCK_SIZE, '\0');
    EXPECT_TRUE(ustar::allZero(block.data()));
    // The first byte, one in the middle and the last: a scan that starts late or stops early would
    // miss one of them. Each pass clears its byte again, so only one is nonzero at a time.
    for (size_t at : {size_t{0}, size_t{257}, size_t{511}}) {
        block[at] = 1;
        EXPECT_FALSE(ustar::allZero(block.data())) << at;
        block[at] = 0;
    }
}

TEST(UstarFields, IsUstar) {
    const std::vector<char> real = Builder().add("a", "x").end().bytes;
    EXPECT_TRUE(ustar::isUstar(Text(real.data(), real.size())));
    EXPECT_TRUE(ustar::isUstar(Text(real.data(), 512)));
    EXPECT_FALSE(ustar::isUstar(Text(real.data(), 511)));
    EXPECT_FALSE(ustar::isUstar(Text()));

    // Only the five letters decide, and their case counts. What follows them differs between POSIX
    // and GNU archives, so both must pass.
    struct Case {
        std::string magic; // written at offset 257, 8 bytes
        bool is_ustar;
    } cases[] = {
        {std::string("ustar\0"
                     "00",
                     8),
         true},            // POSIX
        {"ustar  ", true}, // old GNU: the sixth byte is not looked at
        {"ustarXYZ", true},
        {"Ustar", false},
        {"ustr", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::vector<char> block(ustar::BLOCK_SIZE, '\0');
        std::copy(c.magic.begin(), c.magic.end(), block.begin() + ustar::MAGIC_OFFSET);
        EXPECT_EQ(ustar::isUstar(Text(block.data(), block.size())), c.is_ustar) << c.magic;
    }
}

TEST(UstarFields, MatchesComposesAtMostAFullPath) {
    // The longest prefix and name compose to exactly 256 bytes.
    const std::string prefix(ustar::PREFIX_LEN, 'p');
    // Prefix and name fill their fields, so neither ends in a NUL and the reader must stop at the
    // field length. 155 + 1 + 100 gives the 256 bytes. A path one byte longer must not match by
    // its first 256, and the bare name matches even though a prefix is present.
    const std::string name(ustar::NAME_LEN, 'n');
    const Builder b = Builder().add(name, "x", ustar::TYPE_REGULAR, prefix);
    EXPECT_TRUE(ustar::matches(b.bytes.data(), text(prefix + "/" + name)));
    EXPECT_TRUE(ustar::matches(b.bytes.data(), text(name)));
    EXPECT_FALSE(ustar::matches(b.bytes.data(), text(prefix + "/" + name + "x")));
    EXPECT_FALSE(ustar::matches(b.bytes.data(), text(prefix)));
}

// --- Listing -----------------------------------------------------------------------

using Listed = std::vector<std::pair<std::string, std::string>>;

// File i holds i * 100 copies of its own letter, so f0 is empty and f3 is 300 times 'd'; a wrong
// offset shows up as wrong letters. The false size 77777777 is octal for 16777215 bytes.
std::vector<char> tenFiles(bool ninth_truncated) {
    Builder b;
    for (int i = 0; i < 10; ++i) {
        // The ninth declares far more data than the archive holds.
        const std::string size = (i == 8 && ninth_truncated) ? "77777777" : "";
        b.add("f" + std::to_string(i), std::string(i * 100, static_cast<char>('a' + i)),
              ustar::TYPE_REGULAR, "", size);
    }
    return b.end().bytes;
}

// What a listing of tenFiles must give: it ends at eight entries, so the ninth member does not
// matter even when its size is broken.
Listed firstEight() {
    Listed l;
    for (int i = 0; i < 8; ++i)
        l.emplace_back("f" + std::to_string(i), std::string(i * 100, static_cast<char>('a' + i)));
    return l;
}

struct ListCase {
    const char* what;
    std::vector<char> archive;
    std::optional<Listed> listed; // absent: Truncated
};

std::vector<ListCase> listCases() {
    const std::string big(1000, 'B');
    std::vector<ListCase> cases;
    cases.push_back({"three files",
                     Builder().add("a.txt", "alpha").add("dir/b", big).add("c", "c").end().bytes,
                     Listed{{"a.txt", "alpha"}, {"dir/b", big}, {"c", "c"}}});
    cases.push_back({"empty buffer", {}, Listed{}});
    cases.push_back({"zero first block", std::vector<char>(1024, '\0'), Listed{}});
    {
        // One zero block ends the archive; what follows is never read.
        auto b = Builder().add("first", "1");
        // The first member takes 1024 bytes and the zero block the next 512, so the second header
        // starts at 1536, on a block boundary where a walk that went on would find it.
        b.bytes.resize(b.bytes.size() + 512, '\0');
        b.add("second", "2");
        cases.push_back({"zero second block", b.bytes, Listed{{"first", "1"}}});
    }
    cases.push_back({"no end blocks", Builder().add("a", "aa").add("b", "bb").bytes,
                     Listed{{"a", "aa"}, {"b", "bb"}}});
    {
        // A trailing piece shorter than a block is never taken for a header.
        auto b = Builder().add("a", "aa");
        const auto next = Builder().add("b", "bb").bytes;
        // 511 bytes are one short of a header, although the name and size in them are complete.
        b.bytes.insert(b.bytes.end(), next.begin(), next.begin() + 511);
        cases.push_back({"short trailing piece", b.bytes, Listed{{"a", "aa"}}});
    }
    {
        auto b = Builder().add("a", "aa").add("last", std::string(700, 'L'));
        // 700 bytes of data are padded to 1024. Cutting the 324 bytes of padding makes the archive
        // end with the last data byte, which is still a whole member.
        b.bytes.resize(b.bytes.size() - (1024 - 700)); // data ends at the archive's end
        cases.push_back({"data ends at the end", b.bytes,
                         Listed{{"a", "aa"}, {"last", std::string(700, 'L')}}});
        // The case above holds its own copy, so this changes only the next one: 700 bytes
        // declared, 699 present.
        b.bytes.pop_back();
        cases.push_back({"data one byte past the end", b.bytes, std::nullopt});
    }
    {
        // The walk steps over padding that is missing after the last member.
        auto b = Builder().add("a", "aa");
        // The header and two data bytes, 514 in all. The next header would be due at 1024, past
        // the end, and the walk must take that as the end of the archive and not as an error.
        b.bytes.resize(512 + 2);
        cases.push_back({"no padding after last member", b.bytes, Listed{{"a", "aa"}}});
    }
    cases.push_back({"blank size field",
                     Builder().add("blank", "", '0', "", "            ").add("n", "x").bytes,
                     Listed{{"blank", ""}, {"n", "x"}}});
    // One unreadable size fails the whole listing, even though the member before it is sound:
    // without the size there is no way to find the next header.
    cases.push_back({"size with digit 8",
                     Builder().add("a", "x").add("b", "", '0', "", "00000000008").end().bytes,
                     std::nullopt});
    cases.push_back(
        {"size with digit 9", Builder().add("b", "", '0', "", "9").end().bytes, std::nullopt});
    cases.push_back(
        {"base-256 size", Builder().add("b", "", '0', "", "\x80").end().bytes, std::nullopt});
    {
        auto b = Builder().add("one", "Z", '0', "", std::string("000000000") + "1 7");
        cases.push_back({"size digits after a blank", b.end().bytes, Listed{{"one", "Z"}}});
    }
    // The largest size field runs far past the end: refused, never wrapped.
    cases.push_back({"largest size", Builder().add("huge", "", '0', "", "777777777777").end().bytes,
                     std::nullopt});
    {
        // The first header is at 0 and the second at 1024: a header and one block of data each.
        // list checks neither field, so telling an archive from other bytes is left to isUstar.
        auto b = Builder().add("a", "aa").add("b", "bb").end();
        b.bytes[Builder::CHKSUM_OFFSET] ^= 1;
        b.bytes[512 + 512 + Builder::CHKSUM_OFFSET] = 'x';
        b.bytes[ustar::MAGIC_OFFSET] = 'X';
        b.bytes[512 + 512 + ustar::MAGIC_OFFSET] = '\0';
        cases.push_back({"checksum and magic ignored", b.bytes, Listed{{"a", "aa"}, {"b", "bb"}}});
    }
    // Only type '0' and the old NUL type are files. The others are still stepped over by their
    // size: the 600 bytes of dir/with-data take two blocks, and a walk that ignored them would
    // read 'D's as a header. The pax and long-name records do not rename the member after them.
    cases.push_back({"other member types skipped",
                     Builder()
                         .add("dir/", "", '5')
                         .add("dir/with-data", std::string(600, 'D'), '5')
                         .add("hard", "", '1')
                         .add("sym", "", '2')
                         .add("fifo", "", '6')
                         .add("pax", "27 path=pretend-name-here\n", 'x')
                         .add("././@LongLink", "a-very-long-name", 'L')
                         .add("real", "R")
                         .add("old-style", "O", '\0')
                         .add("7", "seven", '7')
                         .end()
                         .bytes,
                     Listed{{"real", "R"}, {"old-style", "O"}}});
    // The size is checked before the type, so a member that would be skipped can still fail the
    // walk.
    cases.push_back({"broken member of another type",
                     Builder().add("d", "", '5', "", "9").add("a", "x").end().bytes, std::nullopt});
    // An empty file has no data block, so the next header follows at once, 512 bytes on.
    cases.push_back(
        {"zero-length files",
         Builder().add("e1", "").add("mid", "m").add("e2", "").add("e3", "").end().bytes,
         Listed{{"e1", ""}, {"mid", "m"}, {"e2", ""}, {"e3", ""}}});
    cases.push_back({"ten files", tenFiles(false), firstEight()});
    cases.push_back({"ninth file truncated", tenFiles(true), firstEight()});
    // The prefix is left out of listed names, although find accepts it as part of a path.
    cases.push_back({"name from the name field alone",
                     Builder().add("prog", "P", '0', "usr/bin").end().bytes,
                     Listed{{"prog", "P"}}});
    {
        const std::string full(ustar::NAME_LEN, 'n');
        cases.push_back({"100-byte name without NUL",
                         Builder().add(full, "N", '0', "pfx").end().bytes, Listed{{full, "N"}}});
    }
    cases.push_back({"spaces around names",
                     Builder().add("  lead", "1").add("trail  ", "2").end().bytes,
                     Listed{{"  lead", "1"}, {"trail", "2"}}});
    return cases;
}

TEST(UstarList, Cases) {
    for (const auto& c : listCases()) {
        SCOPED_TRACE(c.what);
        const Text archive(c.archive.data(), c.archive.size());
        ustar::Entry out[ustar::MAX_LIST];
        const auto listed = ustar::list(archive, out);
        // After an error nothing is expected of the slots, so they are not looked at.
        if (!c.listed) {
            ASSERT_FALSE(listed.ok());
            EXPECT_EQ(listed.error(), Error::Truncated);
            continue;
        }
        ASSERT_TRUE(listed.ok()) << errorName(listed.error()).ptr;
        ASSERT_EQ(listed.value(), c.listed->size());
        for (uint64_t i = 0; i < listed.value(); ++i) {
            EXPECT_EQ(str(out[i].name), (*c.listed)[i].first) << i;
            EXPECT_EQ(str(out[i].data), (*c.listed)[i].second) << i;
            EXPECT_TRUE(inside(archive, out[i].name)) << i;
            EXPECT_TRUE(inside(archive, out[i].data)) << i;
            // Data starts on a block boundary, right after a header.
            EXPECT_EQ((out[i].data.ptr - archive.ptr) % ustar::BLOCK_SIZE, 0) << i;
        }
    }
}

TEST(UstarList, LeavesSlotsPastTheCountAlone) {
    const auto bytes = Builder().add("only", "1").end().bytes;
    ustar::Entry out[ustar::MAX_LIST];
    const Text marker("untouched");
    // The pointers are compared below, not the text, so a slot written with equal text would still
    // be noticed.
    for (auto& e : out)
        e = {marker, marker};
    const auto listed = ustar::list(Text(bytes.data(), bytes.size()), out);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value(), 1u);
    for (uint64_t i = 1; i < ustar::MAX_LIST; ++i)
        EXPECT_EQ(out[i].name.ptr, marker.ptr);
}

// --- Lookup ------------------------------------------------------------------------

struct FindCase {
    const char* wanted;
    // Absent: no such file. "!": Truncated. Otherwise the data of the match.
    std::optional<std::string> data;
    std::string name = ""; // the returned name when it differs from `wanted`
};

// Runs each lookup on the same archive and tells three outcomes apart. A missing file is a success
// without a value, while Truncated is an error.
void expectFinds(const std::vector<char>& bytes, std::initializer_list<FindCase> cases) {
    const Text archive(bytes.data(), bytes.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const auto found = ustar::find(archive, cstrText(c.wanted));
        // An absent optional compares unequal to "!", so this is sound before the check for
        // absence. No file in these archives may hold just "!" as its data.
        if (c.data == "!") {
            ASSERT_FALSE(found.ok());
            EXPECT_EQ(found.error(), Error::Truncated);
            continue;
        }
        ASSERT_TRUE(found.ok()) << errorName(found.error()).ptr;
        if (!c.data) {
            EXPECT_FALSE(found.value().has_value());
            continue;
        }
        ASSERT_TRUE(found.value().has_value());
        const ustar::Entry& e = *found.value();
        EXPECT_EQ(str(e.data), *c.data);
        EXPECT_EQ(str(e.name), c.name.empty() ? c.wanted : c.name);
        EXPECT_TRUE(inside(archive, e.name));
        EXPECT_TRUE(inside(archive, e.data));
    }
}

// Paths are compared byte for byte: no case folding, no joining of double slashes, no dropping of
// a leading "./" or "/". A member stored as "./dot" is found only under that spelling.
TEST(UstarFind, ExactPaths) {
    expectFinds(Builder()
                    .add("bin/", "", '5')
                    .add("bin/initd", "INITD")
                    .add("lib/libc.so", "LIBC")
                    .add("./dot", "DOT")
                    .add("bin/initd", "SECOND")
                    .add("empty", "")
                    .end()
                    .bytes,
                {
                    {"bin/initd", "INITD"}, // the first of two with one path
                    {"lib/libc.so", "LIBC"},
                    {"empty", ""},
                    {"Bin/initd", std::nullopt},
                    {"initd", std::nullopt},
                    {"bin/initd/", std::nullopt},
                    {"/bin/initd", std::nullopt},
                    {"bin//initd", std::nullopt},
                    {"./bin/initd", std::nullopt},
                    {"dot", std::nullopt},
                    {"./dot", "DOT"},
                    {"bin/", std::nullopt}, // a directory is not a file
                    {"bin", std::nullopt},
                    {"", std::nullopt},
                });
}

// A member with a prefix answers to two paths, prefix/name and the bare name, and the entry
// returned carries the bare name in both cases. Blanks at the end of the prefix are trimmed, so
// "opt  " gives "opt/spaced".
TEST(UstarFind, ThroughThePrefix) {
    expectFinds(Builder()
                    .add("initd", "PREFIXED", '0', "usr/bin")
                    .add("other", "PLAIN")
                    .add("spaced", "S", '0', "opt  ")
                    .end()
                    .bytes,
                {
                    {"usr/bin/initd", "PREFIXED", "initd"},
                    {"initd", "PREFIXED"},
                    {"usr/bin", std::nullopt},
                    {"usr/bin/", std::nullopt},
                    {"usr/bin//initd", std::nullopt},
                    {"./usr/bin/initd", std::nullopt},
                    {"other", "PLAIN"},
                    {"/other", std::nullopt}, // an empty prefix composes nothing
                    {"opt/spaced", "S", "spaced"},
                });
}

// f7 lies before the broken member and is found. A missing name has to pass f8 on its way to the
// end, so the answer is Truncated and not absence.
TEST(UstarFind, StopsAtBrokenMembersOnlyOnItsWay) {
    // Every member before the match is checked; what lies after it is not read.
    expectFinds(tenFiles(true), {
                                    {"f7", std::string(700, 'h')},
                                    {"f8", "!"},
                                    {"f9", "!"},
                                    {"missing", "!"},
                                });
    // The limit of eight entries belongs to the listing; a lookup reaches the ninth and tenth
    // files too.
    expectFinds(tenFiles(false), {
                                     {"f8", std::string(800, 'i')},
                                     {"f9", std::string(900, 'j')},
                                 });
    expectFinds(Builder().add("d", "", '5', "", "8").add("a", "x").end().bytes, {{"a", "!"}});
    auto cut = Builder().add("a", "x").add("b", std::string(600, 'b')).bytes;
    // b's header is at 1024 and its data at 1536. The archive shrinks from 2560 to 2048 bytes,
    // which leaves 512 of the 600.
    cut.resize(cut.size() - 512); // b's data runs 88 bytes past the end
    expectFinds(cut, {{"a", "x"}, {"b", "!"}, {"c", "!"}});
}

} // namespace

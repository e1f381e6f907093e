/*
 * Checks how packages are read, from single numbers and file lines up to the report printed for a
 * whole ramdisk. A package here is a tar archive built in memory: file describes a member, package
 * joins a control text with a payload, and archive turns the members into bytes. The outcome
 * helpers flatten a result into one string, either its fields or the name of its error, so a table
 * row needs a single expected value. The report tests read the fake serial port instead, and reset
 * it first so that earlier output does not count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "kernel/orik/kelt/pkg/vnx_report.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/ustar_builder.hpp"

namespace {

// type is the tar type flag: '0' for a regular file, '5' for a directory. size_field goes to the
// builder as it stands; the damaged archive test uses it to plant a bad size.
struct Member {
    std::string name;
    std::string data;
    char type;
    std::string size_field;
};

Member file(std::string name, std::string data, char type = '0', std::string size_field = "") {
    return Member{std::move(name), std::move(data), type, std::move(size_field)};
}

std::string archive(const std::vector<Member>& members) {
    ustar_test::Builder b;
    for (const Member& m : members)
        b.add(m.name, m.data, m.type, "", m.size_field);
    b.end();
    // Built from iterators, not from a C string, because an archive holds zero bytes that would
    // end it early.
    return std::string(b.bytes.begin(), b.bytes.end());
}

Text text(const std::string& s) { return Text(s.data(), s.size()); }

// 64 hex digits, the length a file line must start with; the tests take one away or add a letter
// to break it.
const std::string DIGEST(64, 'a');

// A control text with every required key, after `before` and before `after`.
std::string control(const std::string& before = "", const std::string& after = "") {
    // A later value wins, so `after` can override a required key, while a valid value in `before`
    // is replaced by the fixed one. Rows that use `before` therefore test whether the line parses,
    // not which value it leaves.
    return before +
           "format: 1\npackage: hello\nversion: 1.0\narch: x86_64\nsummary: says hello\n"
           "maintainer: Vorn developers\n" +
           after;
}

// The payload is present under the default name data.tar.zst. A control text that names another
// payload finds it only if `more` brings that member.
std::string package(const std::string& control_text, std::vector<Member> more = {}) {
    std::vector<Member> members = {file("vnx.control", control_text),
                                   file("data.tar.zst", "payload")};
    members.insert(members.end(), more.begin(), more.end());
    return archive(members);
}

std::string outcome(const Result<vnx::Meta>& m) {
    if (!m.ok())
        return std::string(errorName(m.error()).ptr, errorName(m.error()).len);
    const auto s = [](Text t) { return std::string(t.ptr, t.len); };
    return s(m.value().name) + " " + s(m.value().version) + " " + s(m.value().arch) + " " +
           s(m.value().summary) + "|" + s(m.value().maintainer) + "|" + s(m.value().payload_name);
}

std::string outcome(const std::string& pkg) { return outcome(vnx::meta(text(pkg))); }

// The rows also fix which error comes first. A value's limit is judged where the value stands, so
// an arch of 17 bytes gives BadValue before the bad line after it, and a package name of 65 bytes
// fails even though a good one follows. A missing payload is reported before missing keys.
TEST(VnxMeta, ControlTextRulesAndTheOrderOfTheirErrors) {
    const std::string ok = "hello 1.0 x86_64 says hello|Vorn developers|data.tar.zst";
    const std::string only_format = "format: 1\n";
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, passing for the one accepted format;
    // it must give BadValue instead. Likewise 1_0 has to be read as 10, not cut off at 1.
    struct Case {
        const char* what;
        std::string pkg;
        std::string want;
    } cases[] = {
        {"all keys", package(control()), ok},
        {"CR LF line ends read as LF",
         package("format: 1\r\npackage: hello\r\nversion: 1.0\r\n"
                 "arch: x86_64\r\nsummary: says hello\r\n"
                 "maintainer: Vorn developers\r\n"),
         ok},
        {"no final LF", package(control().substr(0, control().size() - 1)), ok},
        {"comments, blank lines, unknown keys", package(control("# about\n\nhomepage: x\n")), ok},
        {"blanks around the colon", package(control("format :\t 1 \n")), ok},
        {"no blanks at all", package(control("format:1\n")), ok},
        {"a value holding a colon", package(control("", "summary: a: b\n")),
         "hello 1.0 x86_64 a: b|Vorn developers|data.tar.zst"},
        {"leading plus", package(control("", "format: +1\n")), ok},
        {"a later value wins", package(control("", "version: 2.0\n")),
         "hello 2.0 x86_64 says hello|Vorn developers|data.tar.zst"},
        {"not an archive", "not a package", "NotPackage"},
        {"no control member", archive({file("data.tar.zst", "x")}), "MissingMember"},
        {"line without a colon", package(control("", "oops\n")), "BadControl"},
        {"blanks then # is not a comment", package(control("  # note\n")), "BadControl"},
        {"empty value", package(control("format:\n")), "BadControl"},
        {"empty key", package(control(" : 1\n")), "BadControl"},
        {"format 2", package(control("", "format: 2\n")), "BadValue"},
        {"1_0 reads as 10", package(control("", "format: 1_0\n")), "BadValue"},
        {"format not a number", package(control("", "format: one\n")), "BadValue"},
        {"format past 32 bits", package(control("", "format: 4294967297\n")), "BadValue"},
        {"format missing", package("package: hello\n"), "MissingKey"},
        {"package of 64 bytes", package(control("", "package: " + std::string(64, 'p') + "\n")),
         std::string(64, 'p') + " 1.0 x86_64 says hello|Vorn developers|data.tar.zst"},
        {"package of 65 bytes, even if set again later",
         package(control("", "package: " + std::string(65, 'p') + "\npackage: ok\n")), "BadValue"},
        {"value limit before a later syntax error",
         package(control("", "arch: " + std::string(17, 'a') + "\noops\n")), "BadValue"},
        {"only format, no payload", archive({file("vnx.control", only_format)}), "MissingMember"},
        {"only format, with payload", package(only_format), "MissingKey"},
        {"named payload present",
         archive({file("vnx.control", control("", "payload: bits.tar\n")), file("bits.tar", "x")}),
         "hello 1.0 x86_64 says hello|Vorn developers|bits.tar"},
        {"named payload absent", package(control("", "payload: bits.tar\n")), "MissingMember"},
        {"payload a directory only",
         archive({file("vnx.control", control()), file("data.tar.zst", "", '5')}), "MissingMember"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.pkg), c.want) << c.what;
}

TEST(VnxMeta, ADamagedArchiveIsTruncated) {
    // A member before the control text has a size field that is not octal.
    const std::string pkg = archive(
        {file("junk", "x", '0', "9"), file("vnx.control", control()), file("data.tar.zst", "x")});
    // The rest of the archive is a complete package, so the error can only come from the bad size.
    // Without a size the next header cannot be located, and the scan must not go on to find
    // vnx.control.
    EXPECT_EQ(outcome(pkg), "Truncated");
}

// A control text on its own gets the answer the whole package gets, as long
// as the payload is there; the payload's name comes without a lookup.
TEST(VnxControl, TheRulesOfMetaLessThePayloadLookup) {
    // None of these texts names a payload, so package supplies the default one, the lookup
    // succeeds and both calls must agree. They cover success, a syntax error, bad values and
    // missing keys.
    const std::string texts[] = {
        control(),
        control("", "oops\n"),
        control("", "format: 2\n"),
        control("", "arch: " + std::string(17, 'a') + "\n"),
        "package: hello\n",
        "format: 1\n",
        "",
    };
    for (const std::string& t : texts)
        EXPECT_EQ(outcome(vnx::control(text(t))), outcome(package(t))) << t;
    // No archive is involved, so bits.tar is reported as named; through package the same text
    // gives MissingMember.
    EXPECT_EQ(outcome(vnx::control(text(control("", "payload: bits.tar\n")))),
              "hello 1.0 x86_64 says hello|Vorn developers|bits.tar");
}

// One sign at most, and underscores only between digits. Minus is accepted for zero alone, and
// 4294967295 is the largest value that fits. The 0 in the failing rows is a filler that is not
// compared.
TEST(VnxNumber, FormatValues) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"1", true, 1},
        {"+1", true, 1},
        {"0001", true, 1},
        {"1_000", true, 1000},
        {"-0", true, 0},
        {"-0_0", true, 0},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"-1", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"++1", false, 0},
        {"_1", false, 0},
        {"1_", false, 0},
        {"1__0", false, 0},
        {"+_1", false, 0},
        {"1 0", false, 0},
        {"0x1", false, 0},
    };
    for (const auto& c : cases) {
        const auto r = vnx::parseNumber(cstrText(c.text));
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok && r.ok())
            EXPECT_EQ(r.value(), c.value) << c.text;
    }
}

TEST(VnxFiles, FileLinesAndTheirCount) {
    const std::string good = DIGEST + " 644 /bin/hello";
    // The digest takes hex digits of either case, and runs of blanks or tabs may separate the
    // fields. The failing rows each break one rule: 63 or 65 digest characters, a fourth mode
    // digit, an 8 in an octal mode, a relative path, no path, or a second path.
    struct Line {
        std::string line;
        bool ok;
    } lines[] = {
        {good, true},
        {std::string(64, 'F') + "\t\t755   /lib/x", true},
        {DIGEST.substr(1) + " 644 /bin/hello", false},
        {DIGEST + "g" + " 644 /x", false},
        {DIGEST + " 6444 /bin/hello", false},
        {DIGEST + " 648 /bin/hello", false},
        {DIGEST + " 644 bin/hello", false},
        {DIGEST + " 644", false},
        {DIGEST + " 644 /a /b", false},
    };
    for (const auto& l : lines)
        EXPECT_EQ(vnx::isFileLine(text(l.line)), l.ok) << l.line;

    const auto count = [](std::vector<Member> more) {
        return vnx::fileCount(text(package(control(), more)));
    };
    EXPECT_EQ(count({file("vnx.files", good + "\n# comment\r\n" + good + "\r\n")}), 2u);
    // One bad line makes the whole count 0, not 2. A missing or empty list gives 0 as well, so the
    // count alone does not tell these apart.
    EXPECT_EQ(
        count({file("vnx.files", good + "\n" + good + "\n" + DIGEST.substr(1) + " 644 /x\n")}), 0u);
    EXPECT_EQ(count({}), 0u);
    EXPECT_EQ(count({file("vnx.files", "")}), 0u);
}

TEST(VnxReport, OneLinePerListedPackage) {
    fake::reset();
    const std::string good = package(control(), {file("vnx.files", DIGEST + " 644 /bin/hello\n")});
    // Each package is an archive stored as the data of a member of this outer one. Names not
    // ending in .vnx give no line. A good package is reported under the name in its control text,
    // a failed one under its member name, and a failure stops neither the later members nor the
    // overall success.
    const std::string ramdisk = archive({
        file("initd", "\x7f"
                      "ELF"),
        file("hello.vnx", good),
        file("broken.vnx", package("package: x\n")),
        file("plain.vnx", "not an archive"),
        file("readme", "text"),
        file(".vnx", "four bytes of name are enough"),
    });
    ASSERT_TRUE(vnx::reportPackages(text(ramdisk)).ok());
    EXPECT_EQ(fake::hw().serial(), "[orik] vnx: hello 1.0 x86_64 payload=data.tar.zst files=1\r\n"
                                   "[orik] vnx: broken.vnx 解析失败=MissingKey\r\n"
                                   "[orik] vnx: plain.vnx 解析失败=NotPackage\r\n"
                                   "[orik] vnx: .vnx 解析失败=NotPackage\r\n");
}

TEST(VnxReport, OnlyTheFirstEightFilesAreListed) {
    fake::reset();
    std::vector<Member> members;
    for (int i = 0; i < 8; ++i)
        members.push_back(file("file" + std::to_string(i), "x"));
    // The ninth member is a valid package, so the empty output comes from its position and not
    // from its content. The eight before it are not packages, which shows that the limit counts
    // files of every kind.
    members.push_back(file("late.vnx", package(control())));
    ASSERT_TRUE(vnx::reportPackages(text(archive(members))).ok());
    EXPECT_EQ(fake::hw().serial(), "");
}

} // namespace

/*
 * Reads a package's control text and file list in place. Lines yields the lines that matter,
 * readKeyLine() stores each known key in Values, and required() makes a Meta of them once the
 * mandatory keys are present. meta() runs this on a whole archive and looks for the payload before
 * required(), while control() runs it on a bare text. The resulting texts are views, so the
 * caller's buffer must outlive them. The first error ends the reading.
 */
#include "kernel/orik/kelt/pkg/vnx.hpp"

#include "kernel/orik/kelt/fs/ustar.hpp"

namespace vnx {

namespace {

constexpr char LF = '\n';
constexpr char CR = '\r';

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks no bounds: callers must keep from <= to <= t.len, or the length wraps.
Text slice(Text t, uint64_t from, uint64_t to) { return Text(t.ptr + from, to - from); }

// Both loops stop where the ends meet, so a text of blanks alone becomes empty, which
// readKeyLine() then refuses.
Text trimBlanks(Text t) {
    uint64_t from = 0;
    uint64_t to = t.len;
    while (from < to && isBlank(t[from]))
        ++from;
    while (to > from && isBlank(t[to - 1]))
        --to;
    return slice(t, from, to);
}

// An empty optional means the key was not seen. A repeated key overwrites the earlier value, so
// the last one counts.
struct Values {
    std::optional<uint32_t> format;
    std::optional<Text> package, version, arch, summary, maintainer, payload;
    uint64_t format_line = 0; // where the last `format` and `payload` lines are
    uint64_t payload_line = 0;
};

// The member `name` of `pkg`: Truncated passes on, absence is MissingMember.
Result<Text> member(Text pkg, Text name) {
    const auto found = ustar::find(pkg, name);
    if (!found.ok())
        return found.error();
    if (!found.value())
        return Error::MissingMember;
    return found.value()->data;
}

// Fills `fault` (when there is one to fill).
void blame(Fault* fault, Text what, uint64_t line) {
    if (fault != nullptr)
        *fault = Fault{what, line};
}

// One key line of the control text into `v`.
Status readKeyLine(Text line, Values& v, Fault* fault, uint64_t number) {
    // Only the first colon separates: "summary: a: b" has the value "a: b".
    uint64_t colon = 0;
    while (colon < line.len && line[colon] != ':')
        ++colon;
    if (colon == line.len) {
        blame(fault, Text(), number);
        return Error::BadControl;
    }
    const Text key = trimBlanks(slice(line, 0, colon));
    const Text value = trimBlanks(slice(line, colon + 1, line.len));
    // Holds for unknown keys too: they may be ignored further down, but not without a value.
    if (key.empty() || value.empty()) {
        blame(fault, key, number);
        return Error::BadControl;
    }

    if (key == Text("format")) {
        const auto n = parseNumber(value);
        if (!n.ok()) {
            blame(fault, key, number);
            return n.error();
        }
        v.format = n.value();
        v.format_line = number;
        return {};
    }
    // Ties each text key to its length limit and its field in Values. A new key needs a row here,
    // and one in required() if it is mandatory.
    const struct {
        Text key;
        uint64_t max;
        std::optional<Text> Values::*slot;
    } keys[] = {
        {"package", MAX_PACKAGE, &Values::package},
        {"version", MAX_VERSION, &Values::version},
        {"arch", MAX_ARCH, &Values::arch},
        {"summary", MAX_SUMMARY, &Values::summary},
        {"maintainer", MAX_MAINTAINER, &Values::maintainer},
        {"payload", MAX_PAYLOAD, &Values::payload},
    };
    for (const auto& k : keys) {
        if (!(key == k.key))
            continue;
        const auto checked = limit(value, k.max);
        if (!checked.ok()) {
            blame(fault, k.key, number);
            return checked.error();
        }
        v.*k.slot = checked.value();
        // Kept because a missing payload member is noticed only later, in meta(), when the line
        // itself is gone.
        if (k.slot == &Values::payload)
            v.payload_line = number;
        return {};
    }
    return {}; // a key the format does not know
}

// The key lines of a control text into `v`, then the `format` value.
Status readControl(Text text, Values& v, Fault* fault) {
    Lines lines(text);
    Text line;
    while (lines.next(line)) {
        const Status s = readKeyLine(line, v, fault, lines.number());
        if (!s.ok())
            return s.error();
    }
    // Looked at after the whole text, so a bad line anywhere is reported before a missing or
    // unsupported format.
    if (!v.format) {
        blame(fault, "format", 0);
        return Error::MissingKey;
    }
    if (*v.format != FORMAT_VERSION) {
        blame(fault, "format", v.format_line);
        return Error::BadValue;
    }
    return {};
}

Text payloadName(const Values& v) { return v.payload.value_or(PAYLOAD_DEFAULT); }

// The values read, or MissingKey when a required one is absent.
Result<Meta> required(const Values& v, Fault* fault) {
    // The order of the rows decides which key is named when several are missing. `payload` is left
    // out because payloadName() has a default for it.
    const struct {
        Text key;
        const std::optional<Text>& value;
    } keys[] = {{"package", v.package},
                {"version", v.version},
                {"arch", v.arch},
                {"summary", v.summary},
                {"maintainer", v.maintainer}};
    for (const auto& k : keys) {
        if (!k.value) {
            blame(fault, k.key, 0);
            return Error::MissingKey;
        }
    }
    // `format` is not tested in the loop above: callers must have had success from readControl(),
    // which guarantees it.
    return Meta{*v.format,  *v.package,    *v.version,    *v.arch,
                *v.summary, *v.maintainer, payloadName(v)};
}

} // namespace

Text trimCr(Text line) {
    if (line.len > 0 && line[line.len - 1] == CR)
        return slice(line, 0, line.len - 1);
    return line;
}

Result<Text> limit(Text value, uint64_t max) {
    if (value.len > max)
        return Error::BadValue;
    return value;
}

Result<uint32_t> parseNumber(Text text) {
    uint64_t i = 0;
    bool negative = false;
    if (i < text.len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.len)
        return Error::BadValue;
    uint64_t value = 0;
    bool after_digit = false;
    for (; i < text.len; ++i) {
        const char c = text[i];
        // Looking ahead refuses "1__0" and "1_", while "1_000" gives 1000.
        if (c == '_') {
            // Only between two digits.
            if (!after_digit || i + 1 == text.len || !isDigit(text[i + 1]))
                return Error::BadValue;
            after_digit = false;
            continue;
        }
        if (!isDigit(c))
            return Error::BadValue;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after every digit, so `value` is at most 4294967295 before the next step and its
        // 64 bits cannot wrap.
        if (value > 0xFFFFFFFFull)
            return Error::BadValue;
        after_digit = true;
    }
    if (negative && value != 0)
        return Error::BadValue;
    return static_cast<uint32_t>(value);
}

std::optional<FileLine> parseFileLine(Text line) {
    Text fields[3];
    uint64_t count = 0;
    uint64_t pos = 0;
    for (Text word = nextWord(line, pos); !word.empty(); word = nextWord(line, pos)) {
        // A fourth word is refused before it could be written past `fields`; a path with a blank
        // in it fails here.
        if (count == 3)
            return std::nullopt;
        fields[count++] = word;
    }
    if (count != 3)
        return std::nullopt;
    const FileLine f{fields[0], fields[1], fields[2]};
    // path[0] can be read because the loop above stores no empty word. The mode "755" passes,
    // "0755" is too long.
    if (f.digest.len != 64 || f.mode.len != 3 || f.path[0] != '/')
        return std::nullopt;
    for (uint64_t k = 0; k < f.digest.len; ++k)
        if (!isHex(f.digest[k]))
            return std::nullopt;
    for (uint64_t k = 0; k < f.mode.len; ++k)
        if (f.mode[k] < '0' || f.mode[k] > '7')
            return std::nullopt;
    return f;
}

bool isFileLine(Text line) { return parseFileLine(line).has_value(); }

Result<Meta> meta(Text pkg, Fault* fault) {
    if (!ustar::isUstar(pkg))
        return Error::NotPackage;
    const auto control_text = member(pkg, CONTROL_MEMBER);
    if (!control_text.ok()) {
        blame(fault, CONTROL_MEMBER, 0);
        return control_text.error();
    }

    Values v;
    const Status read = readControl(control_text.value(), v, fault);
    if (!read.ok())
        return read.error();

    // Only the member's presence matters; its data is not looked at. With the default name,
    // payload_line is still 0, as no line asked for it.
    const auto payload = member(pkg, payloadName(v));
    if (!payload.ok()) {
        blame(fault, payloadName(v), v.payload_line);
        return payload.error();
    }
    return required(v, fault);
}

Result<Meta> control(Text text, Fault* fault) {
    Values v;
    const Status read = readControl(text, v, fault);
    if (!read.ok())
        return read.error();
    return required(v, fault);
}

bool Lines::next(Text& line) {
    // A null pointer marks the end. After a final LF the rest is empty but not null, so one more
    // empty line is counted and skipped.
    while (rest_.ptr != nullptr) {
        uint64_t end = 0;
        while (end < rest_.len && rest_[end] != LF)
            ++end;
        Text raw = slice(rest_, 0, end);
        if (end < rest_.len)
            rest_ = slice(rest_, end + 1, rest_.len);
        else
            rest_ = Text();
        ++number_;
        // The CR goes first, so a line holding just CR LF counts as empty. Leading blanks stay: "
        // # x" is no comment and reaches the caller.
        line = trimCr(raw);
        if (!line.empty() && line[0] != '#')
            return true;
    }
    return false;
}

uint64_t fileCount(Text pkg) {
    const auto files = ustar::find(pkg, FILES_MEMBER);
    if (!files.ok() || !files.value())
        return 0;
    uint64_t count = 0;
    Lines lines(files.value()->data);
    Text line;
    while (lines.next(line)) {
        // One bad line voids the whole count, so 0 may also mean a damaged list.
        if (!isFileLine(line))
            return 0;
        ++count;
    }
    return count;
}

bool isPackageName(Text name) {
    constexpr Text SUFFIX = ".vnx";
    // Keeps the subtraction below from wrapping. The bare name ".vnx" passes.
    if (name.len < SUFFIX.len)
        return false;
    return Text(name.ptr + name.len - SUFFIX.len, SUFFIX.len) == SUFFIX;
}

bool describe(Text file, Text pkg, fmt::Sink out) {
    // On failure there is no Meta to take a name from, so the line shows the file's name. An
    // unusable file list does not count as failure and shows as files=0.
    const auto m = meta(pkg);
    if (!m.ok()) {
        fmt::write(out, "vnx: {} 解析失败={}", file, errorName(m.error()));
        return false;
    }
    const Meta& v = m.value();
    fmt::write(out, "vnx: {} {} {} payload={} files={}", v.name, v.version, v.arch, v.payload_name,
               fileCount(pkg));
    return true;
}

} // namespace vnx

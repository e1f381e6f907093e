/*
 * Turns a package's control fields into warning lines. broken() tests name, version and
 * architecture independently of one another, so a single package can give up to three lines, in
 * that order, and one that passes the three tests gives an empty vector.
 */
#include "tools/vnx/conventions.hpp"

namespace conventions {

namespace {

std::string str(Text t) { return std::string(t.ptr, t.len); }

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool nameKeeps(Text name) {
    // The length test comes first so that name[0] is not read from an empty name.
    if (name.len == 0 || !isLowerOrDigit(name[0]))
        return false;
    for (uint64_t i = 0; i < name.len; ++i)
        if (!isLowerOrDigit(name[i]) && name[i] != '+' && name[i] != '-' && name[i] != '.')
            return false;
    return true;
}

bool archKnown(Text arch) {
    for (const char* known : KNOWN_ARCHES)
        if (str(arch) == known)
            return true;
    return false;
}

} // namespace

std::vector<std::string> broken(const vnx::Meta& meta) {
    std::vector<std::string> lines;
    if (!nameKeeps(meta.name))
        lines.push_back("package name '" + str(meta.name) +
                        "': use lower-case letters, digits and +-. only, beginning with a "
                        "letter or digit");
    // Just the first character counts: '1.0-beta' passes, 'v1.0' and an empty version do not.
    if (meta.version.len == 0 || !isDigit(meta.version[0]))
        lines.push_back("version '" + str(meta.version) + "': a version begins with a digit");
    if (!archKnown(meta.arch)) {
        std::string known;
        for (const char* a : KNOWN_ARCHES)
            known += std::string(known.empty() ? "" : ", ") + a;
        lines.push_back("arch '" + str(meta.arch) + "': not an architecture Vorn knows (" + known +
                        ")");
    }
    return lines;
}

} // namespace conventions

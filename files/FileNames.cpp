/*
 * Checks names from the network and normalises them, once they are UTF-8. SafeParts is the common
 * step: it splits at '/' or '\', drops empty and "." parts, and refuses a ".." part or any control
 * byte. SafeSubDirectory and SafeRelativeFile join what is left with '/'. ShownName escapes a name
 * for a log line.
 */
#include "files/FileNames.h"

#include <cstdio>
#include <vector>

#include "platform/File.h"
#include "platform/Text.h"

namespace files {

namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool HasControl(const std::string& s) {
    for (unsigned char c : s)
        if (IsControl(c)) return true;
    return false;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Splits at either separator; false on a ".." part or a control character.
bool SafeParts(const std::string& utf8, std::vector<std::string>* parts) {
    if (HasControl(utf8)) return false;
    std::string part;
    // flush returns false on a ".." part. For "\2017\\02\" it sees "", "2017", "", "02" and "",
    // and keeps two parts.
    auto flush = [&]() {
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(part);
        part.clear();
        return true;
    };
    for (char c : utf8) {
        if (!IsSeparator(c)) {
            part += c;
        } else if (!flush()) {
            return false;
        }
    }
    return flush();
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

}  // namespace

std::string NameText(const std::string& gbk) {
    return platform::GbkToUtf8(gbk);
}

std::string ShownName(const std::string& gbk) {
    std::string out;
    for (unsigned char c : platform::GbkToUtf8(gbk)) {
        // The backslash is escaped as well, so a name containing the text \x0A cannot pass for an
        // escaped newline. The escaping works on the bytes after conversion.
        if (IsControl(c) || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

bool IsSafeFileName(const std::string& utf8) {
    if (utf8.empty() || utf8 == "." || utf8 == ".." || HasControl(utf8)) return false;
    for (char c : utf8)
        if (IsSeparator(c)) return false;
    return true;
}

bool SafeSubDirectory(const std::string& utf8, std::string* out) {
    std::vector<std::string> parts;
    if (!SafeParts(utf8, &parts)) return false;
    *out = Join(parts);
    return true;
}

bool SafeRelativeFile(const std::string& utf8, std::string* out) {
    // A leading separator is caught here because SafeParts would drop the empty part before it and
    // turn "/etc/passwd" into a relative path.
    if (utf8.empty() || IsSeparator(utf8[0])) return false;
    std::vector<std::string> parts;
    // A trailing separator names a directory: "a/" splits into the single part "a" but is still
    // refused.
    if (!SafeParts(utf8, &parts) || parts.empty() || IsSeparator(utf8.back())) return false;
    if (!IsSafeFileName(parts.back())) return false;
    *out = Join(parts);
    return true;
}

bool IsInside(const std::string& base, const std::string& path) {
    if (base.empty() || path.size() <= base.size()) return false;
    if (path.compare(0, base.size(), base) != 0) return false;
    // The byte after the prefix must begin a new level. "/d/data" does not contain
    // "/d/database/x", while the base "/" does contain "/x".
    return base.back() == '/' || path[base.size()] == '/';
}

// Creates every missing level of a directory path; true when it exists
// afterwards.
bool MakeDirectories(const std::string& path) {
    if (path.empty() || platform::IsDirectory(path)) return true;
    // Each prefix ending before a slash is created in turn: "/d/data/x" tries "/d", then
    // "/d/data", then the whole path. The first failure stops the loop.
    size_t at = path[0] == '/' ? 1 : 0;
    for (;;) {
        const size_t slash = path.find('/', at);
        const std::string level = path.substr(0, slash);
        if (!level.empty() && !platform::MakeDirectory(level)) return false;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

}  // namespace files

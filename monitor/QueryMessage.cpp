/*
 * Turns the lines of one request into name/value fields, and upper-cases ASCII letters without
 * touching GBK double-byte characters. ParseQueryFields splits each line at its first '=', trims
 * blanks, then upper-cases and checks the name. It requires TYPE as the first name. Only that
 * first value is upper-cased.
 */
#include "monitor/QueryMessage.h"

namespace {

std::string_view TrimBlanks(std::string_view s) {
    size_t begin = 0, end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    return s.substr(begin, end - begin);
}

bool NameCharacter(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
           c == '=' || c == '_' || c == '\r' || c == '\n';
}

bool GbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool GbkTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

}  // namespace

std::string UpperCaseAscii(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // A lead byte followed by a valid trail byte is skipped as one character, so in 0x81 0x61
        // the 0x61 stays lower-case. A lead byte at the end, or before a non-trail byte, is
        // handled as a single byte.
        if (GbkLead(c) && i + 1 < out.size() && GbkTrail(static_cast<unsigned char>(out[i + 1]))) {
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            out[i] = char(c - 'a' + 'A');
        }
    }
    return out;
}

QueryError ParseQueryFields(const std::vector<std::string>& lines, QueryFields* fields) {
    fields->clear();
    for (const std::string& line : lines) {
        // Because the line is split at the first '=', a name can never hold '=', while a value
        // may.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return QueryError::MalformedMessage;
        std::string name = UpperCaseAscii(TrimBlanks(std::string_view(line).substr(0, eq)));
        for (unsigned char c : name)
            if (!NameCharacter(c)) return QueryError::InvalidFieldName;
        const bool first = fields->empty();
        if (first && name != "TYPE") return QueryError::NeedMessageType;
        std::string_view value = TrimBlanks(std::string_view(line).substr(eq + 1));
        fields->push_back({std::move(name), first ? UpperCaseAscii(value) : std::string(value)});
    }
    return QueryError::None;
}

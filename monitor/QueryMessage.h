#pragma once
// A request parsed into its fields, and the errors a request can earn.
//
// Each line is name=value. Names are held in upper case and may hold only
// digits, ASCII letters, '.', '=', '_', CR and LF; the first field must be
// `type`, and its value (the message type) is held in upper case too. Other
// values keep their case and their bytes (GBK) as the client sent them.
#include <string>
#include <string_view>
#include <vector>

struct QueryField {
    std::string name;
    std::string value;
};
using QueryFields = std::vector<QueryField>;

enum class QueryError {
    None,
    InvalidVersion,
    MalformedMessage,
    InvalidFieldName,
    NeedMessageType,
    UnknownMessage,
    UnknownField,
    MissingField,
};

// Parses the lines of one message in order; None, or the error at the first
// line that breaks a rule (fields holds the lines before it).
QueryError ParseQueryFields(const std::vector<std::string>& lines, QueryFields* fields);

// ASCII letters in upper case; GBK double-byte characters are left whole,
// so that a trail byte that looks like a letter is not changed.
std::string UpperCaseAscii(std::string_view text);

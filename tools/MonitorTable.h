#pragma once
// A monitor reply as an operator reads it on a terminal (UTF-8): a title,
// then one row per field with a label, the field's name and its value;
// RunStatus grouped into communication, counters, market and a grid of the
// six tables. A value that does not apply (a single space) shows as "-".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using ReplyFields = std::vector<std::pair<std::string, std::string>>;

std::string RenderReply(const ReplyFields& fields);

// Columns a UTF-8 text takes on a terminal: two for CJK and full-width
// characters, one for the others.
int DisplayWidth(std::string_view utf8);

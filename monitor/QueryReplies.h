#pragma once
// Every reply of the monitor protocol, built whole, in GBK as it goes on the
// wire: lines of name=value ending in CR LF, and an empty line at the end.
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/QueryMessage.h"
#include "platform/Clock.h"

// A protocol version in hundredths (1.00 is 100), written "1.00".
std::string FormatQueryVersion(uint32_t version);

// type=Error with the code's text; `appended` (raw bytes) follows the text,
// as InvalidVersion shows the value the client gave.
std::string ErrorReply(QueryError code, std::string_view appended = {});
std::string VersionReply(uint32_t version);
// `list`: one "version=x.yy" line with CR LF per supported version.
std::string SupportedVersionReply(const std::string& list);
std::string DateTimeReply(const platform::WallTime& now);
std::string HeartBeatReply();
std::string StaticStatusReply(int32_t versionDate);

// What the log keeps of a reply before it is sent (module "QueryConnection"):
// errors at Error as "错误日志…", Version replies at Info, each without its
// line breaks; nothing for the others.
void LogQueryReply(const std::string& reply);

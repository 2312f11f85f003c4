/*
 * Builds every protocol reply as one complete GBK string that ends in an empty CR LF line, and
 * logs replies by their first line. Error texts are written here in UTF-8 and converted to GBK
 * once, on first use, into a table indexed by error code. ErrorReply appends the caller's raw
 * bytes after that text. LogQueryReply converts the reply back to UTF-8 and drops its CR LF pairs
 * before logging.
 */
#include "monitor/QueryReplies.h"

#include <cstdio>

#include "platform/Text.h"
#include "runtime/SimpleLogger.h"

namespace {

// The text after "error=" of each code, UTF-8 here and GBK on the wire.
const char* ErrorText(QueryError code) {
    switch (code) {
        case QueryError::InvalidVersion:
            return "InvalidVersion\r\ntext=用户通过SetVersion消息设置的版本号无效，格式必须是0.00, "
                   "您当前输入为";
        case QueryError::MalformedMessage:
            return "MalformedMessage\r\ntext=消息中的行不符合“字段名=字段值”的格式";
        case QueryError::InvalidFieldName:
            return "InvalidFieldName\r\ntext=字段名中有非法字符";
        case QueryError::NeedMessageType:
            return "NeedMessageType\r\ntext=消息的第一个字段并非type字段";
        case QueryError::UnknownMessage:
            return "UnknownMessage\r\ntext=收到未知类型的消息";
        case QueryError::UnknownField:
            return "UnknownField\r\ntext=消息中有多余或未知的字段";
        case QueryError::MissingField:
            return "MissingField\r\ntext=消息中缺少了必要的字段";
        case QueryError::None:
            break;
    }
    return "";
}

// Gives every code from None to MissingField a slot in the GBK table; None's slot holds the
// converted empty string. A code added after MissingField needs this bound raised.
constexpr int kErrorCodes = int(QueryError::MissingField) + 1;

// The GBK bytes of every error's text, made once.
const std::string& ErrorTextGbk(QueryError code) {
    // The language initialises a function-local static once, even across threads. The array is
    // never deleted, so it stays valid for the whole run.
    static const auto* texts = [] {
        auto* t = new std::string[kErrorCodes];
        for (int i = 0; i < kErrorCodes; ++i) t[i] = platform::Utf8ToGbk(ErrorText(QueryError(i)));
        return t;
    }();
    return texts[int(code)];
}

std::string WithoutLineBreaks(const std::string& reply) {
    std::string out;
    out.reserve(reply.size());
    for (size_t i = 0; i < reply.size(); ++i) {
        // Only a CR directly followed by LF is dropped; a lone CR or a lone LF is kept.
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') {
            ++i;
            continue;
        }
        out.push_back(reply[i]);
    }
    return out;
}

std::string FirstLineUpper(const std::string& reply) {
    std::string line = reply.substr(0, reply.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return UpperCaseAscii(line);
}

}  // namespace

std::string FormatQueryVersion(uint32_t version) {
    char buf[24];
    // For 205, 205/100 is 2 and 205%100 is 5, padded to "05", which gives "2.05".
    std::snprintf(buf, sizeof buf, "%01u.%02u", version / 100, version % 100);
    return buf;
}

std::string ErrorReply(QueryError code, std::string_view appended) {
    std::string r = "type=Error\r\nerror=";
    r += ErrorTextGbk(code);
    r.append(appended);
    r += "\r\n\r\n";
    return r;
}

std::string VersionReply(uint32_t version) {
    return "type=Version\r\nversion=" + FormatQueryVersion(version) + "\r\n\r\n";
}

std::string SupportedVersionReply(const std::string& list) {
    return "type=SupportedVersion\r\n" + list + "\r\n";
}

std::string DateTimeReply(const platform::WallTime& now) {
    char buf[80];
    std::snprintf(buf, sizeof buf,
                  "type=DateTime\r\ndate=%04d-%02d-%02d\r\ntime=%02d:%02d:%02d\r\n\r\n", now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    return buf;
}

std::string HeartBeatReply() {
    return "type=HeartBeat\r\n\r\n";
}

std::string StaticStatusReply(int32_t versionDate) {
    return "type=StaticStatus\r\nprogVersion=" + std::to_string(versionDate) +
           "\r\nsystemType=NQ\r\n\r\n";
}

void LogQueryReply(const std::string& reply) {
    const std::string first = FirstLineUpper(reply);
    // The comparison uses the upper-cased first line with trailing blanks and CR removed, so
    // "type=Error\r\n…" matches "TYPE=ERROR".
    if (first == "TYPE=ERROR") {
        velk::log("QueryConnection", velk::LevelError, "错误日志%s",
                  platform::GbkToUtf8(WithoutLineBreaks(reply)).c_str());
    } else if (first == "TYPE=VERSION") {
        velk::log("QueryConnection", velk::LevelInfo, "%s",
                  platform::GbkToUtf8(WithoutLineBreaks(reply)).c_str());
    }
}

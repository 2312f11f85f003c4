/*
 * Answers one client's messages in order. MessageReader splits the incoming bytes into messages,
 * answer parses each into fields and picks a reply, and LogQueryReply records the reply before the
 * sink gets it. The session keeps its current version and handler. The three version messages are
 * answered here, and every other type goes to the current version's handler.
 */
#include "monitor/QuerySession.h"

#include "monitor/QueryReplies.h"

QuerySession::QuerySession(const VersionRegistry& registry)
    : registry_(registry),
      version_(VersionRegistry::kDefaultVersion),
      handler_(registry.find(VersionRegistry::kDefaultVersion)) {}

bool QuerySession::receive(std::string_view bytes, const ReplySink& onReply) {
    return reader_.feed(bytes, [this, &onReply](const MessageReader::Lines& lines) {
        const std::string reply = answer(lines);
        LogQueryReply(reply);
        return onReply(reply);
    });
}

std::string QuerySession::answer(const std::vector<std::string>& lines) {
    QueryFields fields;
    const QueryError error = ParseQueryFields(lines, &fields);
    if (error != QueryError::None) return ErrorReply(error);
    // Reached only when the message had no lines, since any line either fails parsing or puts TYPE
    // first.
    if (fields.empty()) return ErrorReply(QueryError::NeedMessageType);
    const std::string& type = fields[0].value;
    if (type == "QUERYSUPPORTEDVERSION") {
        return fields.size() == 1 ? SupportedVersionReply(registry_.supportedList())
                                  : ErrorReply(QueryError::UnknownField);
    }
    if (type == "QUERYVERSION") {
        return fields.size() == 1 ? VersionReply(version_) : ErrorReply(QueryError::UnknownField);
    }
    if (type == "SETVERSION") return setVersion(fields);
    if (handler_ == nullptr) return ErrorReply(QueryError::UnknownMessage);
    return handler_->answer(fields);
}

std::string QuerySession::setVersion(const QueryFields& fields) {
    if (fields.size() == 1) return ErrorReply(QueryError::MissingField);
    if (fields[1].name != "VERSION") return ErrorReply(QueryError::UnknownField);
    const std::string& v = fields[1].value;
    bool wellFormed = v.size() == 4;
    for (char c : v) wellFormed = wellFormed && ((c >= '0' && c <= '9') || c == '.');
    if (!wellFormed) return ErrorReply(QueryError::InvalidVersion, v);
    // d.dd: the digits around the point; any other placing names no version.
    int requested = 0;
    // Only a point in second place yields a number: "2.05" gives 200+0+5 = 205, while "10.0"
    // leaves 0 and is rejected below.
    if (v.find('.') == 1) requested = 100 * (v[0] - '0') + 10 * (v[2] - '0') + (v[3] - '0');
    VersionHandler* handler = requested > 0 ? registry_.find(uint32_t(requested)) : nullptr;
    if (handler == nullptr) return ErrorReply(QueryError::InvalidVersion, v);
    // Version and handler change together, and only after the lookup succeeds, so a rejected
    // SETVERSION leaves the session as it was.
    version_ = uint32_t(requested);
    handler_ = handler;
    return VersionReply(version_);
}

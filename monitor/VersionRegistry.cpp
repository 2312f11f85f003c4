/*
 * Answers the request types that depend on the protocol version and keeps one handler per
 * registered version. The registry owns the handlers in registration order and builds its
 * supported-version list at the same time. CheckDefaultVersion logs an Error when the default
 * version has no handler.
 */
#include "monitor/VersionRegistry.h"

#include "monitor/QueryReplies.h"
#include "monitor/RunStatusReply.h"
#include "platform/Clock.h"
#include "runtime/SimpleLogger.h"

VersionHandler::VersionHandler(uint32_t version, velk::concurrent::SharedPtr<QueryHost> host)
    : version_(version), host_(std::move(host)) {
    // The static reply is built once here. Without a host, it uses the version date 0.
    staticStatus_ = StaticStatusReply(host_ ? host_->GetVersionDate() : 0);
}

std::string VersionHandler::answer(const QueryFields& fields) {
    // Only a request made of the type field alone is answered; any extra field gets UnknownField.
    // The type is read from the first field, so fields must not be empty.
    if (fields.size() >= 2) return ErrorReply(QueryError::UnknownField);
    const std::string& type = fields[0].value;
    if (type == "QUERYDATETIME") return DateTimeReply(platform::Now());
    if (type == "QUERYSTATICSTATUS") return staticStatus_;
    // Without a host, this type falls through to UnknownMessage.
    if (type == "QUERYRUNSTATUS" && host_) {
        MonitorStatus status;
        // Each request reads a fresh status snapshot from the host.
        host_->ReadStatus(&status);
        return RunStatusReply(host_->config(), status);
    }
    if (type == "HEARTBEAT") return HeartBeatReply();
    return ErrorReply(QueryError::UnknownMessage);
}

VersionRegistry::VersionRegistry(velk::concurrent::SharedPtr<QueryHost> host)
    : host_(std::move(host)) {}

void VersionRegistry::registerVersion(uint32_t version) {
    // Registering a version twice adds a second handler and a second list line, but find always
    // returns the first one.
    handlers_.push_back(std::make_unique<VersionHandler>(version, host_));
    list_ += "version=" + FormatQueryVersion(version) + "\r\n";
}

VersionHandler* VersionRegistry::find(uint32_t version) const {
    for (const auto& h : handlers_)
        if (h->version() == version) return h.get();
    return nullptr;
}

bool CheckDefaultVersion(const VersionRegistry& registry) {
    if (registry.find(VersionRegistry::kDefaultVersion) != nullptr) return true;
    velk::log("QuerySupport", velk::LevelError, "没有设置小站监控缺省版本，缺省版本应该为 %s 版",
              FormatQueryVersion(VersionRegistry::kDefaultVersion).c_str());
    return false;
}

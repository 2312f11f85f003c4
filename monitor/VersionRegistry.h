#pragma once
// The protocol versions the monitor service speaks, each with the handler
// that answers the requests particular to it. One registry per service;
// exactly one version is registered, 1.00, which is also the version every
// connection starts with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor/QueryHost.h"
#include "monitor/QueryMessage.h"
#include "runtime/concurrent.h"

class VersionHandler {
  public:
    VersionHandler(uint32_t version, velk::concurrent::SharedPtr<QueryHost> host);
    virtual ~VersionHandler() = default;
    VersionHandler(const VersionHandler&) = delete;
    VersionHandler& operator=(const VersionHandler&) = delete;

    uint32_t version() const { return version_; }
    // The reply (GBK) to a request whose type the protocol itself does not
    // answer.
    virtual std::string answer(const QueryFields& fields);

  private:
    uint32_t version_;
    velk::concurrent::SharedPtr<QueryHost> host_;
    // Fixed for the life of the handler.
    std::string staticStatus_;
};

class VersionRegistry {
  public:
    // 1.00
    static constexpr uint32_t kDefaultVersion = 100;

    // Empty; QuerySupport registers the versions it speaks.
    explicit VersionRegistry(velk::concurrent::SharedPtr<QueryHost> host);

    // Builds the version's handler and adds its line to the list.
    void registerVersion(uint32_t version);
    // The handler of a version, or nullptr.
    VersionHandler* find(uint32_t version) const;
    // "version=x.yy" and CR LF per version, in registration order.
    const std::string& supportedList() const { return list_; }

  private:
    velk::concurrent::SharedPtr<QueryHost> host_;
    std::vector<std::unique_ptr<VersionHandler>> handlers_;
    std::string list_;
};

// The check before the service listens: false, with the Error line, when the
// default version has no handler.
bool CheckDefaultVersion(const VersionRegistry& registry);

#pragma once
// What file reception needs from the receive controller that owns it: the
// configuration and the station's own paths, the channel states that hold
// the files being received, the TCP session for uploads, and the two calls
// back into the station (open a received notice, draw the operator's
// attention). The controller implements it; tests implement it to watch.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/CRcvConf.h"
#include "packet/DecodeContext.h"

struct FileHostPaths {
    std::string programDir;  // where an upgrade is stored
    std::string configFile;  // uploaded for "#CfgFile"
    std::string listFile;    // the received-file list of this run
};

class FileHost {
  public:
    virtual ~FileHost() = default;

    virtual const CRcvConf& config() const = 0;
    virtual const FileHostPaths& paths() const = 0;
    // The channels in their order, primary first; null past the last one.
    virtual ChannelState* GetChannel(int32_t index) = 0;
    virtual ChannelState* FindChannel(uint32_t channelId) = 0;
    // Sends a packet over the TCP session, if there is one: queues length
    // bytes (waiting while the session's queue is full). 0 when queued, -1
    // when there is no session to send on.
    virtual int SendPacket(const uint8_t* bytes, size_t length) = 0;
    // A notice has arrived: the window opens it (unless the station exits).
    virtual void OpenDocument(const std::string& path) = 0;
    // The window flashes and beeps this many more times.
    virtual void SetAlertCount(int32_t count) = 0;
};

#pragma once
// The answer to the master station's request for one of the station's files
// (type 42): the station's log of a given day ("#LogFile"), its
// configuration ("#CfgFile"), or a file below the default data directory,
// sent back over the TCP session as a run of enciphered file data packets,
// or the refusal when the file cannot be served. Nothing at all is sent when
// the station does not use TCP.
#include <cstdint>
#include <string>

#include "files/FileHost.h"
#include "packet/Packet.h"

namespace files {

// Where a request's name leads: empty with refused set when the name may not
// be served (outside the data directory, or not a plain relative name).
struct UploadTarget {
    std::string path;
    bool refused = false;
};
UploadTarget ResolveUpload(const FileHost& host, const std::string& rawName, int32_t logFileNumber);

// Serves one request on the file handler's thread.
void ServeUpload(FileHost& host, const Packet& request);

}  // namespace files

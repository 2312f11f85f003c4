#pragma once
// One file being received, and the list of them that a channel holds.
#include <cstdint>
#include <list>
#include <string>

#include "files/FileHeader.h"
#include "packet/DecodeContext.h"
#include "platform/File.h"

struct CRcvFile {
    // The open temporary file (destination + ".tmp").
    platform::File file;
    // The header of the packet that started the file; its position is the
    // number of bytes written so far, the position the next packet must have.
    files::FileHeader header;
    // Tick of the last chunk written.
    uint32_t lastTick = 0;
    // Where the file goes when it is complete, worked out once at its start.
    std::string destination;

    std::string tempPath() const { return destination + ".tmp"; }
};

class RcvFileList : public ChannelFiles {
  public:
    std::list<CRcvFile> entries;
};

// The channel's list, made on first use.
RcvFileList& FilesOf(ChannelState& channel);
// The channel's list, or null while it has none.
const RcvFileList* FilesOfOrNull(const ChannelState& channel);

#include "files/CRcvFile.h"

#include <memory>

RcvFileList& FilesOf(ChannelState& channel) {
    auto* list = dynamic_cast<RcvFileList*>(channel.files.get());
    if (list == nullptr) {
        channel.files = std::make_shared<RcvFileList>();
        list = static_cast<RcvFileList*>(channel.files.get());
    }
    return *list;
}

const RcvFileList* FilesOfOrNull(const ChannelState& channel) {
    return dynamic_cast<const RcvFileList*>(channel.files.get());
}

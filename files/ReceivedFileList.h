#pragma once
// The received-file list: one line of text per completed file, in a daily
// file of the log directory (named once at start-up, NQHQmmdd.Lst), GBK
// with CR LF line ends, appended by the file handler's thread and read by
// the file list.
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace files {

// Local "%Y-%m-%d %H:%M:%S" of seconds since 1970.
std::string LocalTimeText(int64_t seconds);

// The line of a completed file, UTF-8, ending in "\n": the completion time
// "%H:%M:%S", the file length and the received length (the same for a
// completed file) right-aligned in 10 characters each, the file's own time
// and the destination path, so that the path begins at character 53.
std::string ListLine(const platform::WallTime& completed, int32_t fileLength, int32_t fileTime,
                     const std::string& destination);

// Appends line to the list file as GBK with CR LF, creating the file when
// it does not exist and never truncating it; the file is opened and closed
// for this one line. False when any step failed.
bool AppendListLine(const std::string& listFile, const std::string& line);

}  // namespace files

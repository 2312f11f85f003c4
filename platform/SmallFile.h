#pragma once
// Reading a small file whole: the station's configuration and run
// parameters. Such a file is read only when it is a regular file of at most
// a given size, so that a name pointing at a FIFO, a device such as
// /dev/zero or a huge file can neither hang the station (SIGTERM would then
// go unanswered) nor fill its memory.
#include <cstddef>
#include <string>

#include "platform/File.h"

namespace platform {

enum class SmallFileResult {
    Ok,
    NotFound,    // nothing by that name
    NotRegular,  // a directory, FIFO, socket or device
    TooLarge,    // more than the bound
    Failed,      // could not be read; the FileError says why
};

// Reads the whole file at path into *out (emptied first) when it is a regular
// file of at most maxBytes. err, when given, receives the file error of a
// NotFound or Failed result.
SmallFileResult ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out,
                              FileError* err = nullptr);

// A short text for the operator: why the file was not read (empty for Ok).
std::string SmallFileProblem(SmallFileResult result, size_t maxBytes, const FileError& err);

}  // namespace platform

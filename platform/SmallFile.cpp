#include "platform/SmallFile.h"

#include "platform/ErrorText.h"

namespace platform {

SmallFileResult ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out,
                              FileError* err) {
    out->clear();
    FileError local;
    FileError* e = err != nullptr ? err : &local;
    *e = FileError{};
    // The kind of file is looked at before it is opened: opening a FIFO for
    // reading waits for a writer.
    FileStatus status;
    if (!StatFile(path, &status, e)) {
        return e->cause == FileCause::NotFound ? SmallFileResult::NotFound
                                               : SmallFileResult::Failed;
    }
    if (!status.isRegular) return SmallFileResult::NotRegular;
    if (status.size < 0 || uint64_t(status.size) > maxBytes) return SmallFileResult::TooLarge;

    File file;
    if (!file.open(path, false)) {
        *e = file.error();
        return e->cause == FileCause::NotFound ? SmallFileResult::NotFound
                                               : SmallFileResult::Failed;
    }
    // Read one byte past the bound: a file swapped for a bigger one (or an
    // endless one) after the look is cut off here.
    std::string content;
    char buf[16384];
    for (;;) {
        size_t got = 0;
        if (!file.read(buf, sizeof buf, &got)) {
            *e = file.error();
            return SmallFileResult::Failed;
        }
        if (got == 0) break;
        content.append(buf, got);
        if (content.size() > maxBytes) return SmallFileResult::TooLarge;
    }
    *out = std::move(content);
    return SmallFileResult::Ok;
}

std::string SmallFileProblem(SmallFileResult result, size_t maxBytes, const FileError& err) {
    switch (result) {
        case SmallFileResult::Ok:
            return std::string();
        case SmallFileResult::NotFound:
            return "文件不存在";
        case SmallFileResult::NotRegular:
            return "不是普通文件";
        case SmallFileResult::TooLarge:
            return "文件超过 " + std::to_string(maxBytes) + " 字节";
        case SmallFileResult::Failed:
            break;
    }
    return OsErrorText(err.osError);
}

}  // namespace platform

/*
 * Builds the rows of the received-file list from the day's list file, read whole and split into
 * lines, followed by one row for each file still arriving. Each row is numbered on from the
 * previous one and converted to UTF-8. Its path is taken from byte 60 of its GBK form. The
 * overload that takes a handler does all of this inside the handler's inspectReceiving callback.
 */
#include "files/FileListModel.h"

#include <cstdio>

#include "files/ReceivedFileList.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace files {

namespace {

// A day's list holds a line per file; far more than that is not a list.
constexpr int64_t kMaxListBytes = 64 << 20;

// For n up to 99999 the prefix is seven bytes (1 gives "    1: "). A list line's path starts at
// its byte 53, so these seven bytes put the path at kPathColumn.
std::string Numbered(int n, const std::string& gbkRest) {
    char number[32];
    std::snprintf(number, sizeof number, "%5d: ", n);
    return number + gbkRest;
}

// The path is cut from the GBK bytes before conversion, because a GBK character and its UTF-8 form
// differ in width.
FileListLine LineOf(const std::string& gbk) {
    return FileListLine{platform::GbkToUtf8(gbk), PathFromColumn(gbk)};
}

// Adds the list file's lines; false when it exists and could not be read.
bool ReadListFile(const std::string& listFile, FileListModel& model) {
    platform::File f;
    // A missing list file counts as an empty list, not an error; any other failure to open is
    // reported.
    if (!f.open(listFile, false)) return f.error().cause == platform::FileCause::NotFound;
    int64_t size = 0;
    // An unknown size, or one over 64 MiB, fails before anything is read, so the model gets no
    // lines.
    if (!f.size(&size) || size > kMaxListBytes) return false;
    std::string bytes(size_t(size), '\0');
    size_t got = 0;
    const bool read = f.read(bytes.data(), bytes.size(), &got);
    // Lines from a read that came up short are still added, and the read's failure is returned
    // only after the loop.
    bytes.resize(got);
    size_t start = 0;
    // A final line with no newline still becomes a row, and a trailing newline adds no empty one:
    // "a\r\nb\n" gives "a" and "b".
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool whole = end != std::string::npos;
        if (!whole) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        model.lines.push_back(LineOf(Numbered(int(model.lines.size()) + 1, line)));
        start = end + 1;
    }
    return read;
}

}  // namespace

std::string PathFromColumn(const std::string& gbkLine) {
    // For example, a 53-byte list line behind its seven-byte number is exactly 60 bytes long, so
    // it has no path.
    if (gbkLine.size() <= kPathColumn) return std::string();
    return platform::GbkToUtf8(gbkLine.substr(kPathColumn));
}

FileListModel BuildFileList(const std::string& listFile,
                            const std::vector<ReceivingFile>& receiving) {
    FileListModel model;
    // The error is recorded, but the arriving files are still appended below whatever lines were
    // read.
    if (!ReadListFile(listFile, model))
        model.error = "不能打开或读取文件列表文件 " + listFile + " ！";
    for (const ReceivingFile& r : receiving) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %10d %10d  ", int(r.fileLength), int(r.received));
        const std::string rest = platform::Utf8ToGbk("正在接收") + numbers +
                                 LocalTimeText(r.fileTime) + "  " + platform::Utf8ToGbk(r.tempPath);
        model.lines.push_back(LineOf(Numbered(int(model.lines.size()) + 1, rest)));
    }
    return model;
}

FileListModel BuildFileList(const std::string& listFile, FileHandler* handler) {
    if (handler == nullptr) return BuildFileList(listFile, std::vector<ReceivingFile>());
    FileListModel model;
    handler->inspectReceiving([&](const std::vector<ReceivingFile>& receiving) {
        model = BuildFileList(listFile, receiving);
    });
    return model;
}

}  // namespace files

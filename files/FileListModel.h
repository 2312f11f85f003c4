#pragma once
// What the file list shows, without any toolkit: the lines of the day's
// received-file list, numbered from 1, followed by the files still being
// received, each line with the path a double click opens. The desktop
// window only draws it; the terminal prints it (tavrel --list-files).
#include <string>
#include <vector>

#include "files/FileHandler.h"

namespace files {

// Where the path begins in a line of the list: its 60th byte as GBK (the
// number in five places, ": ", then a list-file line whose path begins at
// its 53rd).
constexpr size_t kPathColumn = 60;

struct FileListLine {
    std::string text;  // UTF-8
    std::string path;  // UTF-8, from the path column on; empty for a shorter line
};

struct FileListModel {
    std::vector<FileListLine> lines;
    // "不能打开或读取文件列表文件 %s ！" when the list file exists but could
    // not be read; the lines read until then are kept.
    std::string error;

    // The path of line i, empty when there is no such line.
    std::string pathAt(size_t i) const { return i < lines.size() ? lines[i].path : std::string(); }
};

// The path part of a line as GBK bytes, as UTF-8.
std::string PathFromColumn(const std::string& gbkLine);

FileListModel BuildFileList(const std::string& listFile,
                            const std::vector<ReceivingFile>& receiving);
// The same, the list file and the handler's entries read in one step under
// the handler's lock; handler may be null (nothing being received).
FileListModel BuildFileList(const std::string& listFile, FileHandler* handler);

}  // namespace files

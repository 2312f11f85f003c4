/*
 * Formats and appends lines of the received-file list. ListLine builds a fixed-column line in
 * UTF-8, and AppendListLine converts it to GBK with CR LF and writes it at the end of the list
 * file.
 */
#include "files/ReceivedFileList.h"

#include <cstdio>

#include "platform/File.h"
#include "platform/Text.h"

namespace files {

// Breaks the seconds down with platform::ToLocal and zero-pads every field, so the text is always
// 19 characters.
std::string LocalTimeText(int64_t seconds) {
    const platform::WallTime t = platform::ToLocal(seconds);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

std::string ListLine(const platform::WallTime& completed, int32_t fileLength, int32_t fileTime,
                     const std::string& destination) {
    char head[96];
    // The head is 8 + 1 + 10 + 1 + 10 + 2 + 19 + 2 = 53 characters, so the destination starts at
    // column 53 unless a length needs more than 10 digits.
    std::snprintf(head, sizeof head, "%02d:%02d:%02d %10d %10d  %s  ", completed.hour,
                  completed.minute, completed.second, int(fileLength), int(fileLength),
                  LocalTimeText(fileTime).c_str());
    return head + destination + "\n";
}

bool AppendListLine(const std::string& listFile, const std::string& line) {
    std::string text = platform::Utf8ToGbk(line);
    // Text mode on the station's original platform: every line feed is
    // written as CR LF.
    std::string bytes;
    bytes.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    platform::File f;
    int64_t end = 0;
    // Writes at the current size taken after opening, so earlier lines are kept. It fails when the
    // directory does not exist.
    if (!f.openOrCreate(listFile) || !f.size(&end) || !f.writeAt(end, bytes.data(), bytes.size()))
        return false;
    // The result of close is returned, so a failure at closing also counts as a failed append.
    return f.close();
}

}  // namespace files

#include "shell/ListFiles.h"

#include "files/FileListModel.h"
#include "platform/Clock.h"
#include "runtime/Util.h"

std::string DailyLogName(const CRcvConf& conf, const char* ext) {
    const platform::WallTime today = platform::Now();
    char stem[32];
    std::snprintf(stem, sizeof stem, "NQHQ%02d%02d", today.month, today.day);
    return velk::util::JoinPath(velk::util::TrimPath(conf.szLogPath), std::string(stem) + ext);
}

int PrintFileList(const std::string& listFile, FILE* out, FILE* err) {
    // Another process's transfers in progress cannot be seen from here: the
    // lines are those of the list file.
    const files::FileListModel model = files::BuildFileList(listFile, nullptr);
    for (const files::FileListLine& line : model.lines)
        std::fprintf(out, "%s\n", line.text.c_str());
    if (model.error.empty()) return 0;
    std::fprintf(err, "%s\n", model.error.c_str());
    return 1;
}

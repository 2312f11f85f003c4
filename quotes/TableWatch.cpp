/*
 * Checks at most once a second whether an open table's file is still at its path, logging a loss,
 * and creates the missing directories above a table path level by level.
 */
#include "quotes/TableWatch.h"

#include "platform/Clock.h"
#include "platform/File.h"
#include "runtime/SimpleLogger.h"

bool TableWatch::lost(CDbf& table, const char* module) {
    const uint32_t now = platform::TickCount();
    // Unsigned subtraction keeps the interval right across a wrap of the tick counter: lastLook_
    // 0xFFFFFF00 and now 0x000002E8 give 1000, so the file is looked at.
    if (started_ && now - lastLook_ < kIntervalMs) return false;
    started_ = true;
    lastLook_ = now;
    if (table.FileStillAtPath()) return false;
    velk::log(module, velk::LevelError,
              "表文件 %s 已被删除、移走或替换，小站写入的数据无人可见，将重建此表！",
              table.path().c_str());
    return true;
}

bool MakeTableDirectory(const std::string& tablePath) {
    const size_t slash = tablePath.find_last_of('/');
    // A bare file name, or one directly under the root such as "/T.DBF", has no directory to
    // create.
    if (slash == std::string::npos || slash == 0) return true;
    const std::string dir = tablePath.substr(0, slash);
    if (platform::IsDirectory(dir)) return true;
    // Each missing level from the top down.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        // For "/a/b/c/T.DBF" this makes "/a" then "/a/b"; the search starts at 1 to skip a leading
        // root slash. Failures here are ignored, because only the last MakeDirectory decides the
        // result.
        platform::MakeDirectory(dir.substr(0, at));
    }
    platform::FileError error;
    if (platform::MakeDirectory(dir, &error)) return true;
    velk::log("Quota", velk::LevelError, "创建目录 %s 失败，错误码：%d", dir.c_str(),
              error.osError);
    return false;
}

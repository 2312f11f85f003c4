#pragma once
// Tables live in a directory that operators and their scripts can reach: a
// table file (or its whole directory) may be deleted, moved away or replaced
// while we hold it open. We would go on writing into a file nobody sees, so
// each table looks once a second whether its file is still the one at its
// path, and the table rebuilds itself when it is not.
#include <cstdint>
#include <string>

#include "dbf/CDbf.h"

class TableWatch {
  public:
    static constexpr uint32_t kIntervalMs = 1000;

    // True when it is time to look (the first call, then once a second) and
    // the table's file is no longer at its path; logged at Error under
    // module.
    bool lost(CDbf& table, const char* module);

  private:
    bool started_ = false;
    uint32_t lastLook_ = 0;
};

// Creates the directories above a table's path that are missing; true when
// the table's directory exists afterwards.
bool MakeTableDirectory(const std::string& tablePath);

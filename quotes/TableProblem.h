#pragma once
// Tables describe what the operator must be told (a file that does not fit
// its schema); the quote side, which opened them, shows it as the error box
// through the UI host, at the moment the table operation failed.
#include "dbf/CDbf.h"

// Shows the table's pending problem, if any, and forgets it. True when a box
// was shown.
bool ShowTableProblem(CDbf& table);

// Shows whatever problem the table met while a packet was handled (a record
// operation that had to open the table again and found it unfit), when the
// handling ends.
class TableProblemGuard {
  public:
    explicit TableProblemGuard(CDbf& table) : table_(table) {}
    ~TableProblemGuard() { ShowTableProblem(table_); }
    TableProblemGuard(const TableProblemGuard&) = delete;
    TableProblemGuard& operator=(const TableProblemGuard&) = delete;

  private:
    CDbf& table_;
};

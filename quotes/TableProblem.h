#pragma once
// Tables describe what the operator must be told (a file that does not fit
// its schema); the quote side, which opened them, shows it as the error box
// through the UI host, at the moment the table operation failed.
#include "dbf/CDbf.h"

// Shows the table's pending problem, if any, and forgets it. True when a box
// was shown.
bool ShowTableProblem(CDbf& table);

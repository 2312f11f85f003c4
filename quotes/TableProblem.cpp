/*
 * Takes a table's pending problem, shows it as an error box, and reports whether there was one.
 */
#include "quotes/TableProblem.h"

#include "platform/UiHost.h"

bool ShowTableProblem(CDbf& table) {
    const DbfProblem problem = table.TakeProblem();
    if (problem.empty()) return false;
    platform::ShowMessageBox(problem.text, "错误", platform::BoxIcon::Error);
    return true;
}

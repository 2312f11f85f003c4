#pragma once
// The two standard pickers of the settings pages: a file to open and a
// folder. Both return 0 and store the choice in path when the operator
// confirms, -1 (path unchanged) otherwise. GUI thread.
#include <string>

class QWidget;

namespace velk::util {

// The standard file-open dialog, starting where path points.
int ChooseFile(std::string& path, QWidget* parent = nullptr);
// The standard folder picker titled "请选择路径："; only folders of the
// file system can be chosen.
int BrowseFolder(std::string& path, QWidget* parent = nullptr);

}  // namespace velk::util

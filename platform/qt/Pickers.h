#pragma once
// The two standard pickers: a file and a folder, for the settings pages'
// "…" buttons. Both return 0 and store the choice in path when the operator
// confirms, -1 (path unchanged) otherwise. GUI thread.
#include <string>

class QWidget;

namespace velk::util {

// The standard file-open dialog, opened in the folder of path with its
// name chosen. A file that does not exist yet may be named: a new
// station's tables do not.
int ChooseFile(std::string& path, QWidget* parent = nullptr);
// The standard folder picker titled "请选择路径："; only folders of the
// file system can be chosen.
int BrowseFolder(std::string& path, QWidget* parent = nullptr);

}  // namespace velk::util

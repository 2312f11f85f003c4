#pragma once
// The file and folder choosers behind the settings pages' "…" buttons. Each
// takes the field's current path (where the chooser starts) and, when the
// operator picks something, replaces it and returns 0; -1 when cancelled,
// with the path unchanged. The pages take them as functions, so that tests
// can stand in for the operator.
#include <functional>
#include <string>

class QWidget;

struct PathChoosers {
    using Chooser = std::function<int(std::string& path)>;
    Chooser chooseFile;    // a table or the market-open flag file
    Chooser browseFolder;  // the default data path, the bulletin path

    // The standard pickers (platform/qt/Pickers.h), owned by parent's
    // window.
    static PathChoosers Standard(QWidget* parent);
};

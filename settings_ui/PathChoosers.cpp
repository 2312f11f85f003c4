/*
 * Binds the standard file and folder pickers to parent, so a page calls a chooser with just the
 * path.
 */
#include "settings_ui/PathChoosers.h"

#include "platform/qt/Pickers.h"

PathChoosers PathChoosers::Standard(QWidget* parent) {
    PathChoosers c;
    c.chooseFile = [parent](std::string& path) { return velk::util::ChooseFile(path, parent); };
    c.browseFolder = [parent](std::string& path) { return velk::util::BrowseFolder(path, parent); };
    return c;
}

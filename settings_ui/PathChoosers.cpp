#include "settings_ui/PathChoosers.h"

#include <QFileDialog>
#include <QFileInfo>

#include "settings_ui/PageTools.h"

using settings::FromQ;
using settings::ToQ;

PathChoosers PathChoosers::Standard(QWidget* parent) {
    PathChoosers c;
    c.chooseFile = [parent](std::string& path) { return ChooseFile(path, parent); };
    c.browseFolder = [parent](std::string& path) { return BrowseFolder(path, parent); };
    return c;
}

int ChooseFile(std::string& path, QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QFileInfo current(ToQ(path));
    if (!path.empty()) {
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return -1;
    path = FromQ(dialog.selectedFiles().constFirst());
    return 0;
}

int BrowseFolder(std::string& path, QWidget* parent) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, QStringLiteral("请选择路径："),
                                                             ToQ(path), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return -1;
    path = FromQ(chosen);
    return 0;
}

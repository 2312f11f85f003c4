/*
 * Opens Qt's standard file and folder dialogs modally, starting from the folder of the current
 * path. The choice is written back into path only when the operator confirms; otherwise path keeps
 * its value and -1 is returned.
 */
#include "platform/qt/Pickers.h"

#include <QFileDialog>
#include <QFileInfo>

namespace velk::util {
namespace {

// Where the folder picker opens: the folder of the current path, or the
// folder itself.
QString StartOf(const std::string& path) {
    if (path.empty()) return QString();
    const QFileInfo info(QString::fromStdString(path));
    // An existing folder opens at itself; any other path, existing or not, opens at its parent
    // folder.
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

}  // namespace

int ChooseFile(std::string& path, QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which ExistingFile would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!path.empty()) {
        const QFileInfo current(QString::fromStdString(path));
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    // Cancelling, or accepting with no file selected, returns -1 before path is touched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return -1;
    path = dialog.selectedFiles().constFirst().toStdString();
    return 0;
}

int BrowseFolder(std::string& path, QWidget* parent) {
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, QString::fromUtf8("请选择路径："), StartOf(path), QFileDialog::ShowDirsOnly);
    // An empty result is how the dialog reports cancelling.
    if (chosen.isEmpty()) return -1;
    path = chosen.toStdString();
    return 0;
}

}  // namespace velk::util

/*
 * Runs the standard pickers under a simulated operator: Pick arms a timer before the blocking
 * call, finds the modal file dialog by its name field, and either rejects it or enters a path and
 * accepts. Each test checks the new path after a pick and the unchanged path after a cancel, in a
 * temporary directory whose folder has a non-ASCII name.
 */
#include "settings_ui/PathChoosers.h"

#include <sys/stat.h>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "settings_ui/SettingsTestSupport.h"

namespace {

// Once the chooser is up: notes its title, then picks path ("" cancels) as
// an operator would, by typing it into the name field (or going into the
// folder) and pressing the Open button.
void Pick(std::string* title, const std::string& path) {
    QTimer::singleShot(20, [title, path] {
        auto* dialog = dynamic_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (name == nullptr) {
            // Re-arms itself every 20 ms until the dialog and its name field exist.
            Pick(title, path);  // not up yet
            return;
        }
        *title = dialog->windowTitle().toStdString();
        if (path.empty()) {
            dialog->reject();
            return;
        }
        if (dialog->fileMode() == QFileDialog::Directory) {
            // A folder is picked by going into it with the name field left empty.
            dialog->setDirectory(QString::fromStdString(path));
            name->clear();
        } else {
            name->setText(QString::fromStdString(path));
        }
        static_cast<QDialog*>(dialog)->accept();
    });
}

class PathChoosersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settingstest::App();
        ASSERT_EQ(0, mkdir(dir.file("行情").c_str(), 0755));
    }
    testsupport::TempDir dir;
};

TEST_F(PathChoosersTest, TheFolderChooserIsTitledAndTakesAFolder) {
    std::string title;
    std::string path = dir.path();
    Pick(&title, dir.file("行情"));
    EXPECT_EQ(0, BrowseFolder(path));
    EXPECT_EQ("请选择路径：", title);
    EXPECT_EQ(dir.file("行情"), path);

    Pick(&title, "");
    EXPECT_EQ(-1, BrowseFolder(path));
    EXPECT_EQ(dir.file("行情"), path);
}

TEST_F(PathChoosersTest, TheFileChooserTakesAFileThatDoesNotExistYet) {
    std::string title;
    std::string path = dir.file("行情/NQHQ.DBF");
    // NQXX.DBF does not exist, so the file chooser must take a name that is not yet on disk.
    Pick(&title, dir.file("行情/NQXX.DBF"));
    EXPECT_EQ(0, ChooseFile(path));
    EXPECT_EQ(dir.file("行情/NQXX.DBF"), path);

    Pick(&title, "");
    EXPECT_EQ(-1, ChooseFile(path));
    EXPECT_EQ(dir.file("行情/NQXX.DBF"), path);
}

}  // namespace

/*
 * Drives the modal pickers with qttest::ModalAnswerer: each action given to then answers one
 * dialog, and the tests expect a dialog opened with no action left to end cancelled. TypeAndOpen
 * records where the file dialog started and which name it offered, then types a name and accepts.
 * That is how the tests see both ChooseFile's starting point and the path it stores.
 */
#include "platform/qt/Pickers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include "tests/support/QtTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The operator's choice in a file dialog: the name typed into its name
// field (a field with the focus ignores a programmatic selection), then
// the Open button.
qttest::ModalAnswerer::Action TypeAndOpen(const std::string& name, QString* startedIn = nullptr,
                                          QString* preset = nullptr) {
    // Captures by value, pointers included, so their targets must outlive the dialog; an ASSERT
    // failing here ends only this action, not the test.
    return [=](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(QFileDialog::AnyFile, d->fileMode());
        auto* field = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nullptr, field);
        if (startedIn != nullptr) *startedIn = d->directory().absolutePath();
        // Read before the name is overwritten, so preset holds the name ChooseFile selected.
        if (preset != nullptr) *preset = field->text();
        field->setText(QString::fromStdString(name));
        static_cast<QDialog*>(d)->accept();
    };
}

TEST(PickersTest, ChooseFileStartsAtThePathAndStoresTheChosenFile) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("NQHQ.DBF"), "x");
    qttest::ModalAnswerer op;
    QString startedIn, preset;
    op.then(TypeAndOpen("NQHQ.DBF", &startedIn, &preset));
    // old.DBF does not exist; the dialog still starts in its folder and offers its name.
    std::string path = dir.file("old.DBF");
    EXPECT_EQ(0, velk::util::ChooseFile(path));
    EXPECT_EQ(dir.file("NQHQ.DBF"), path);
    EXPECT_EQ(QString::fromStdString(dir.path()), startedIn);
    EXPECT_EQ("old.DBF", preset) << "the current name is offered";

    // Cancelled: -1 and the path as it was.
    EXPECT_EQ(-1, velk::util::ChooseFile(path));
    EXPECT_EQ(dir.file("NQHQ.DBF"), path);
    // Only one action was given; the second, cancelled dialog still counts as seen.
    EXPECT_EQ(2, op.windowsSeen());
}

TEST(PickersTest, ChooseFileTakesAFileThatDoesNotExistYet) {
    // A new station names its tables before the first of them is written.
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path())).mkdir(QString::fromUtf8("行情")));
    qttest::ModalAnswerer op;
    // The name is typed as a full path into a subfolder with a non-ASCII name, and the file is
    // never created.
    op.then(TypeAndOpen(dir.file("行情/NQXX.DBF")));
    std::string path = dir.file("行情/NQHQ.DBF");
    EXPECT_EQ(0, velk::util::ChooseFile(path));
    EXPECT_EQ(dir.file("行情/NQXX.DBF"), path);
    EXPECT_FALSE(testsupport::Exists(path)) << "choosing creates nothing";
}

TEST(PickersTest, BrowseFolderOffersFoldersOnlyUnderItsTitle) {
    testsupport::TempDir dir;
    QDir(QString::fromStdString(dir.path())).mkdir(QString::fromUtf8("行情"));
    qttest::ModalAnswerer op;
    op.then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(QString::fromUtf8("请选择路径："), d->windowTitle());
        EXPECT_EQ(QFileDialog::Directory, d->fileMode());
        EXPECT_TRUE(d->testOption(QFileDialog::ShowDirsOnly));
        // StartOf keeps an existing folder as the starting point instead of moving to its parent.
        EXPECT_EQ(QString::fromStdString(dir.path()), d->directory().absolutePath())
            << "it opens at the current folder";
        d->setDirectory(QString::fromStdString(dir.file("行情")));
        // The name field is emptied so that accepting takes the folder shown, not a typed name.
        if (auto* field = d->findChild<QLineEdit*>("fileNameEdit")) field->clear();
        static_cast<QDialog*>(d)->accept();
    });
    std::string path = dir.path();
    EXPECT_EQ(0, velk::util::BrowseFolder(path));
    EXPECT_EQ(dir.file("行情"), path);
    // No second action: the cancelled picker returns -1 and path keeps the chosen folder.
    EXPECT_EQ(-1, velk::util::BrowseFolder(path));
    EXPECT_EQ(dir.file("行情"), path);
}

}  // namespace

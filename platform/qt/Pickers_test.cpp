#include "platform/qt/Pickers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include "tests/support/QtTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(PickersTest, ChooseFileStoresTheChosenFileAndCancelKeepsThePath) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("NQHQ.DBF"), "x");
    qttest::ModalAnswerer op;
    op.then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(QFileDialog::ExistingFile, d->fileMode());
        EXPECT_EQ(QDir(QString::fromStdString(dir.path())), d->directory());
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nullptr, name);
        name->setText("NQHQ.DBF");
        static_cast<QDialog*>(d)->accept();
    });
    std::string path = dir.file("old.DBF");
    EXPECT_EQ(0, velk::util::ChooseFile(path));
    EXPECT_EQ(dir.file("NQHQ.DBF"), path);

    // Cancelled: -1 and the path as it was.
    EXPECT_EQ(-1, velk::util::ChooseFile(path));
    EXPECT_EQ(dir.file("NQHQ.DBF"), path);
    EXPECT_EQ(2, op.windowsSeen());
}

TEST(PickersTest, BrowseFolderOffersFoldersOnlyUnderItsTitle) {
    testsupport::TempDir dir;
    QDir(QString::fromStdString(dir.path())).mkdir("data");
    qttest::ModalAnswerer op;
    op.then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(QString::fromUtf8("请选择路径："), d->windowTitle());
        EXPECT_EQ(QFileDialog::Directory, d->fileMode());
        EXPECT_TRUE(d->testOption(QFileDialog::ShowDirsOnly));
        d->setDirectory(QString::fromStdString(dir.file("data")));
        static_cast<QDialog*>(d)->accept();
    });
    std::string path = dir.path();
    EXPECT_EQ(0, velk::util::BrowseFolder(path));
    EXPECT_EQ(dir.file("data"), path);
    EXPECT_EQ(-1, velk::util::BrowseFolder(path));
    EXPECT_EQ(dir.file("data"), path);
}

}  // namespace

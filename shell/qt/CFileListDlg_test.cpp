/*
 * Checks CFileListDlg against a three-line model: lines sorted by their numbers, the selection
 * driving both selectedPath and the path label, a double click passing the selected path to the
 * opener, an empty model keeping the label's first text, and a model's error shown as a message
 * box before the window runs.
 */
#include "shell/qt/CFileListDlg.h"

#include <gtest/gtest.h>

#include <QTest>

#include "shell/ShellTestSupport.h"
#include "tests/support/QtTestSupport.h"

namespace {

// Each line pairs its shown text with its path; the second has an empty path and the third ends in
// .tmp, a file still being received.
files::FileListModel Model(std::string error = "") {
    files::FileListModel m;
    m.error = std::move(error);
    m.lines = {
        {"    1: 10:15:07       1234       1234  2024-03-01 09:30:00  /s/bulletin/公告.txt",
         "/s/bulletin/公告.txt"},
        {"    2: short", ""},
        {"    3: 正在接收      16122       8011  2024-03-01 09:31:00  /s/data/big.bin.tmp",
         "/s/data/big.bin.tmp"},
    };
    return m;
}

TEST(CFileListDlgTest, LinesInNumberOrderWithThePathOfTheSelectedOne) {
    // Handed over out of order: the list sorts by its numbers.
    files::FileListModel model = Model();
    // Swapping the first and last lines makes the list's sort do the ordering.
    std::swap(model.lines[0], model.lines[2]);
    std::vector<std::string> opened;
    CFileListDlg dlg(model, [&](const std::string& p) { opened.push_back(p); });
    EXPECT_EQ("文件列表", dlg.windowTitle());
    ASSERT_EQ(3, dlg.list()->count());
    EXPECT_EQ("1120", dlg.list()->objectName());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dlg.list()->item(i)->text().startsWith(QString("    %1: ").arg(i + 1)));
    EXPECT_EQ(0, dlg.list()->currentRow()) << "the first line is selected";
    EXPECT_EQ("/s/bulletin/公告.txt", dlg.selectedPath());
    EXPECT_EQ("/s/bulletin/公告.txt", dlg.pathLabel()->text());
    EXPECT_EQ("1121", dlg.pathLabel()->objectName());

    // Changing the current row selects the line, and itemSelectionChanged updates the label.
    dlg.list()->setCurrentRow(2);
    EXPECT_EQ("/s/data/big.bin.tmp", dlg.pathLabel()->text());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QRect r = dlg.list()->visualItemRect(dlg.list()->item(2));
    // A double click, as the operator gives it: the first click lands, then the second.
    QTest::mouseClick(dlg.list()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // The opener is connected only to itemDoubleClicked, so a single click leaves it uncalled.
    EXPECT_TRUE(opened.empty()) << "one click only selects";
    QTest::mouseDClick(dlg.list()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_EQ(std::vector<std::string>{"/s/data/big.bin.tmp"}, opened)
        << "a file being received opens as its temporary file";

    // onSelectionChanged copies the selected path into the label even when it is empty, so the old
    // path is cleared.
    dlg.list()->setCurrentRow(1);
    EXPECT_EQ("", dlg.selectedPath()) << "a line shorter than the path column has no path";
    EXPECT_EQ("", dlg.pathLabel()->text());
}

// With no lines nothing gets selected, onSelectionChanged returns early and the label keeps its
// initial text; a null opener is accepted.
TEST(CFileListDlgTest, EmptyListKeepsThePathDisplaysInitialText) {
    CFileListDlg dlg(files::FileListModel(), nullptr);
    EXPECT_EQ(0, dlg.list()->count());
    EXPECT_EQ("", dlg.selectedPath());
    EXPECT_EQ("文件名称", dlg.pathLabel()->text());
}

// Only the third line is left, so the check inside the window sees a list of one line after the
// error box.
TEST(CFileListDlgTest, AnUnreadableListIsReportedThenTheLinesThereAreShown) {
    shelltest::RecordingUiHost ui;
    files::FileListModel model = Model("不能打开或读取文件列表文件 /s/Log/NQHQ0213.Lst ！");
    model.lines.erase(model.lines.begin(), model.lines.begin() + 2);
    CFileListDlg dlg(model, nullptr);
    qttest::ModalAnswerer op;
    // The callback runs on the modal window that exec opens; accepting it lets exec return.
    op.then([](QWidget* w) {
        EXPECT_EQ(1, static_cast<CFileListDlg*>(w)->list()->count());
        static_cast<QDialog*>(w)->accept();
    });
    dlg.exec();
    // exec shows the box through the recording host before the dialog runs, and the answerer sees
    // one window, the list.
    ASSERT_EQ(1u, ui.boxes().size());
    EXPECT_EQ("不能打开或读取文件列表文件 /s/Log/NQHQ0213.Lst ！", ui.boxes()[0].text);
    EXPECT_EQ("错误", ui.boxes()[0].title);
    EXPECT_EQ(platform::BoxIcon::None, ui.boxes()[0].icon);
    EXPECT_EQ(platform::BoxButtons::Ok, ui.boxes()[0].buttons);
    EXPECT_EQ(1, op.windowsSeen());
}

}  // namespace

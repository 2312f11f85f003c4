// Start-up with a settings sheet (a desktop): the sheet stands in as an
// editor that the test drives; what start-up does around it is the real
// thing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "runtime/RunParams.h"
#include "shell/FrontEnd.h"
#include "shell/HeadlessLoop.h"
#include "shell/ShellTestSupport.h"
#include "shell/TavrelApp.h"
#include "shell/TerminalView.h"
#include "tests/support/TestSupport.h"

namespace {

using shelltest::RecordingUiHost;

class TavrelAppEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RunParams is process-wide, so it is cleared before each test and again in TearDown.
        velk::RunParams::instance().clear();
        // This sets paths, so the editor can check that it was given the program directory's
        // Tavrel.cfg.
        ASSERT_EQ(0, app.FindProgramDirectory(dir.path()));
        app.SetConfigEditor(
            [this](CRcvConf& conf, const ConfigPaths& paths) {
                // Each opening of the sheet records the configuration it was opened on, before the
                // answer replaces it.
                seen.push_back(conf);
                EXPECT_EQ(dir.file("Tavrel.cfg"), paths.cfgPath);
                // With no answer set the sheet is cancelled and conf is left untouched.
                if (!answer) return -1;  // cancelled
                conf = *answer;
                return 0;
            },
            &ui);
    }
    void TearDown() override { velk::RunParams::instance().clear(); }

    CRcvConf loopback() const { return shelltest::LoopbackConfig(dir.path(), 47511, 47512); }

    testsupport::TempDir dir;
    RecordingUiHost ui;
    CTavrelApp app;
    std::vector<CRcvConf> seen;        // what the sheet opened on
    std::unique_ptr<CRcvConf> answer;  // what the operator enters; none cancels
};

TEST_F(TavrelAppEditorTest, AMissingConfigurationOpensTheSheetAndStartUpGoesOnWithIt) {
    // The answer is set before loading; the missing file makes start-up open the sheet on a
    // default-constructed configuration.
    answer = std::make_unique<CRcvConf>(loopback());
    EXPECT_EQ(0, app.LoadConfiguration());
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(CRcvConf().mcRcvPort1, seen[0].mcRcvPort1) << "the defaults";
    EXPECT_EQ(1, ui.count("不存在，创建新配置！"));
    EXPECT_EQ(1, ui.count("配置参数已保存,重启程序后生效！"));
    // The entered port 47511 is what start-up goes on with, and it has already been saved.
    EXPECT_EQ(47511, app.conf.mcRcvPort1);

    // Saved: the next start reads it and opens no sheet.
    CTavrelApp next;
    ASSERT_EQ(0, next.FindProgramDirectory(dir.path()));
    // This editor fails the test if it is ever called, proving that the saved file needs no
    // editing.
    next.SetConfigEditor(
        [](CRcvConf&, const ConfigPaths&) -> int {
            ADD_FAILURE() << "no sheet for a complete configuration";
            return -1;
        },
        &ui);
    EXPECT_EQ(0, next.LoadConfiguration());
    EXPECT_EQ(app.conf, next.conf);
}

TEST_F(TavrelAppEditorTest, AnIncompleteConfigurationOpensTheSheetOnWhatWasRead) {
    CRcvConf incomplete = loopback();
    // A short AuthID makes the configuration need editing. The sheet opens on what was read,
    // including port 47511, and the answer is what gets saved.
    incomplete.AuthID = "short";
    ASSERT_EQ(0, incomplete.WriteToIni(dir.file("Tavrel.cfg")));
    answer = std::make_unique<CRcvConf>(loopback());
    EXPECT_EQ(0, app.LoadConfiguration());
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("short", seen[0].AuthID);
    EXPECT_EQ(47511, seen[0].mcRcvPort1);
    // The box names the item to fix.
    EXPECT_EQ(1, ui.count("行情授权ID;"));
    CRcvConf reread;
    ASSERT_EQ(0, reread.ReadFromIni(dir.file("Tavrel.cfg"), dir.path()));
    EXPECT_EQ(loopback().AuthID, reread.AuthID);
}

TEST_F(TavrelAppEditorTest, ACancelledOrRefusedSheetEndsStartUpAndWritesNothing) {
    // No answer means a cancel: the run ends with kExitConfigure, writes no file, and the headless
    // list of items is not shown either.
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.LoadConfiguration());
    EXPECT_EQ(1u, seen.size());
    EXPECT_FALSE(testsupport::Exists(dir.file("Tavrel.cfg")));
    EXPECT_EQ(0, ui.count("请创建配置文件")) << "the headless list is not shown";

    // TCP without a server of centre one.
    CRcvConf tcp = loopback();
    // rcvZSXX set to 1 makes the entered configuration use TCP with no centre-one server, so it is
    // refused after the sheet and nothing is written.
    tcp.rcvZSXX = 1;
    answer = std::make_unique<CRcvConf>(tcp);
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.LoadConfiguration());
    EXPECT_EQ(1, ui.count("TCP行情没有配置通信中心一的任何服务器"));
    EXPECT_FALSE(testsupport::Exists(dir.file("Tavrel.cfg")));
}

TEST_F(TavrelAppEditorTest, SlashCfgEditsTheFileAndEnds) {
    CRcvConf onDisk = loopback();
    onDisk.usrId = "ONDISK";
    ASSERT_EQ(0, onDisk.WriteToIni(dir.file("Tavrel.cfg")));
    CRcvConf edited = onDisk;
    edited.usrId = "EDITED";
    answer = std::make_unique<CRcvConf>(edited);

    // The real run: the sheet's boxes go to the editor's host. It enters
    // the program directory; the test comes back out afterwards.
    char cwd[4096];
    // Run enters the program directory, so the working directory is saved here and restored at the
    // end.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    const std::string d = dir.path();
    // The lowercase "/cfg" reaches the same edit-only path as "/Cfg" in the next test.
    const char* argv[] = {"tavrel", "--dir", d.c_str(), "/cfg"};
    // No desktop is passed, so the editor set in SetUp serves as the sheet.
    EXPECT_EQ(CTavrelApp::kExitOk, app.Run(4, argv, nullptr));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("ONDISK", seen[0].usrId);
    EXPECT_EQ(1, ui.count("配置参数已保存,重启程序后生效！"));
    CRcvConf reread;
    ASSERT_EQ(0, reread.ReadFromIni(dir.file("Tavrel.cfg"), dir.path()));
    EXPECT_EQ("EDITED", reread.usrId);
    // No Log directory is made, so an edit-only run stops before PrepareDirectories.
    EXPECT_FALSE(testsupport::Exists(dir.file("Log"))) << "nothing is received";

    // Cancelled: the file stays as it was.
    const std::string before = testsupport::ReadFile(dir.file("Tavrel.cfg"));
    answer.reset();
    // With the answer reset the same run is cancelled, and the file's bytes stay unchanged.
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.Run(4, argv, nullptr));
    EXPECT_EQ(before, testsupport::ReadFile(dir.file("Tavrel.cfg")));
    EXPECT_EQ(0, chdir(cwd));
}

// A front-end with a settings sheet, as the desktop's is; its window is
// never needed here.
class SheetFrontEnd : public FrontEnd {
  public:
    MainView& view() override { return view_; }
    WindowLoop& loop() override { return loop_; }
    platform::WindowMessageTarget& messageTarget() override { return loop_; }
    platform::UiHost& uiHost() override { return ui; }
    // Reporting a settings sheet makes Run use editConfig as the editor for that run.
    bool hasSettingsSheet() const override { return true; }
    // Counts the openings, and cancels or answers the same way the fixture's editor does.
    int editConfig(CRcvConf& conf, const ConfigPaths&) override {
        ++sheets;
        if (!answer) return -1;
        conf = *answer;
        return 0;
    }
    // The window is never reached in an edit-only run, so attach and run do nothing.
    void attach(CTavrelDlg&, const std::atomic<int>*) override {}
    void run(CTavrelDlg&, CTavrelDlg::InitResult, const std::atomic<int>*) override {}

    RecordingUiHost ui;
    std::unique_ptr<CRcvConf> answer;
    int sheets = 0;

  private:
    // The view's standard-stream output is never driven in these tests.
    TerminalView view_{TerminalView::ForStandardStreams()};
    HeadlessLoop loop_;
};

TEST(TavrelAppFrontEndTest, TheFrontEndsSheetAndBoxesServeStartUpForThatRunOnly) {
    velk::RunParams::instance().clear();
    testsupport::TempDir dir;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    const std::string d = dir.path();
    const char* argv[] = {"tavrel", "--dir", d.c_str(), "/Cfg"};
    SheetFrontEnd desktop;
    desktop.answer =
        std::make_unique<CRcvConf>(shelltest::LoopbackConfig(dir.path(), 47521, 47522));
    CTavrelApp app;
    // The app has no editor of its own; the sheet comes from the front-end passed in.
    EXPECT_EQ(CTavrelApp::kExitOk, app.Run(4, argv, nullptr, &desktop));
    EXPECT_EQ(1, desktop.sheets);
    EXPECT_EQ(1, desktop.ui.count("配置参数已保存,重启程序后生效！"));
    CRcvConf saved;
    ASSERT_EQ(0, saved.ReadFromIni(dir.file("Tavrel.cfg"), dir.path()));
    EXPECT_EQ(47521, saved.mcRcvPort1);

    // The next run on the terminal has no sheet: "/Cfg" only checks.
    EXPECT_EQ(CTavrelApp::kExitOk, app.Run(4, argv, nullptr));
    EXPECT_EQ(1, desktop.sheets);
    EXPECT_EQ(0, desktop.ui.count("检查无误")) << "the terminal's boxes are its own";
    EXPECT_EQ(0, chdir(cwd));
    velk::RunParams::instance().clear();
}

}  // namespace

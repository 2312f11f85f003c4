/*
 * Drives the real settings sheet as an operator would: each test queues a zero-delay timer that
 * finds the modal sheet once exec() has started, types into its controls and clicks OK or Cancel,
 * then checks the returned code, the record and the file on disk. SetUp creates the application
 * and points the configuration paths into a fresh temporary directory; tests read the boxes shown
 * through ui.
 */
#include "settings_ui/EditConfig.h"

#include <sys/stat.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include "settings_ui/CConfBasic.h"
#include "settings_ui/CConfComm.h"
#include "settings_ui/SettingsTestSupport.h"

namespace {

using settingstest::Type;

class EditConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settingstest::App();
        paths = ConfigPaths::ForProgramDir(dir.path());
    }
    // Runs operator on the sheet once it is open and modal.
    void whenTheSheetIsOpen(std::function<void(CRcvPropertySheet&)> operatorDoes) {
        // The zero-delay shot fires only after the call under test has entered the sheet's event
        // loop, so it must be queued before that call.
        QTimer::singleShot(0, [this, operatorDoes] {
            auto* sheet = dynamic_cast<CRcvPropertySheet*>(QApplication::activeModalWidget());
            sawSheet = sheet != nullptr;
            if (sheet == nullptr) {
                // Nothing to operate: end whatever is modal so the test ends.
                if (QWidget* w = QApplication::activeModalWidget()) w->close();
                return;
            }
            operatorDoes(*sheet);
        });
    }

    testsupport::TempDir dir;
    ConfigPaths paths;
    settingstest::ScriptedUiHost ui;
    bool sawSheet = false;
};

TEST_F(EditConfigTest, OkHandsBackTheEditedRecordAndCancelLeavesItAlone) {
    CRcvConf conf = settingstest::GoodConf(dir.path());
    // The copy lets the test prove that Cancel changed nothing, field by field.
    const CRcvConf before = conf;
    whenTheSheetIsOpen([](CRcvPropertySheet& s) {
        Type(s.basic().controls().defaultDataPath, "/cancelled");
        s.cancelButton()->click();
    });
    EXPECT_EQ(-1, EditConfig(conf, dir.path()));
    EXPECT_TRUE(sawSheet);
    EXPECT_EQ(before, conf);

    whenTheSheetIsOpen([](CRcvPropertySheet& s) {
        EXPECT_EQ("Tavrel参数配置", s.windowTitle().toStdString());
        Type(s.basic().controls().defaultDataPath, "/edited");
        s.okButton()->click();
    });
    EXPECT_EQ(0, EditConfig(conf, dir.path()));
    EXPECT_EQ("/edited", conf.szDefaultDataPath);
    // Only the typed path differs; every other field must come back exactly as it went in.
    CRcvConf expected = before;
    expected.szDefaultDataPath = "/edited";
    EXPECT_EQ(expected, conf);
}

TEST_F(EditConfigTest, SavedSettingsAreWhatTheNextLoadReads) {
    CRcvConf conf = settingstest::GoodConf(dir.path());
    whenTheSheetIsOpen([](CRcvPropertySheet& s) {
        // The communication page is shown before its control is typed into, as the operator would
        // do it.
        s.tabBar()->setCurrentIndex(CRcvPropertySheet::kCommPage);
        Type(s.comm().controls().usrId, "7777");
        s.okButton()->click();
    });
    ASSERT_EQ(0, EditCheckAndSave(conf, paths));
    EXPECT_EQ("配置参数已保存,重启程序后生效！", ui.last().text);
    CRcvConf read;
    int lastFileError = 0;
    ConfigMessages messages;
    ASSERT_EQ(0, LoadConfig(read, paths, lastFileError, messages))
        << ::testing::PrintToString(ui.texts());
    EXPECT_EQ("7777", read.usrId);
    // The whole record read back equals the edited one, so the save and load lose no field.
    EXPECT_EQ(conf, read);

    // A cancelled sheet saves nothing.
    const std::string file = testsupport::ReadFile(paths.cfgPath);
    whenTheSheetIsOpen([](CRcvPropertySheet& s) {
        Type(s.comm().controls().usrId, "8888");
        s.cancelButton()->click();
    });
    EXPECT_EQ(-1, EditCheckAndSave(conf, paths));
    EXPECT_EQ(file, testsupport::ReadFile(paths.cfgPath));
}

TEST_F(EditConfigTest, AFailedSaveIsReported) {
    // Tavrel.cfg cannot be written where a directory stands.
    ASSERT_EQ(0, mkdir(paths.cfgPath.c_str(), 0755));
    CRcvConf conf = settingstest::GoodConf(dir.path());
    whenTheSheetIsOpen([](CRcvPropertySheet& s) { s.okButton()->click(); });
    EXPECT_EQ(-1, EditCheckAndSave(conf, paths));
    EXPECT_EQ("配置参数写入失败", ui.last().text);
    EXPECT_EQ("严重错误", ui.last().title);
}

TEST_F(EditConfigTest, TheMainWindowsEditStartsFromTheFile) {
    CRcvConf onDisk = settingstest::GoodConf(dir.path());
    onDisk.usrId = "FROMFILE";
    // The file holds a value unlike GoodConf's, so the sheet can be seen to start from the file
    // rather than from defaults.
    ASSERT_EQ(0, onDisk.WriteToIni(paths.cfgPath));
    std::string shown;
    whenTheSheetIsOpen([&shown](CRcvPropertySheet& s) {
        s.tabBar()->setCurrentIndex(CRcvPropertySheet::kCommPage);
        shown = s.comm().controls().usrId->text().toStdString();
        Type(s.comm().controls().usrId, "EDITED");
        s.okButton()->click();
    });
    ASSERT_EQ(0, EditConfigFromFile(paths));
    EXPECT_EQ("FROMFILE", shown);
    CRcvConf read;
    int lastFileError = 0;
    ConfigMessages messages;
    ASSERT_EQ(0, LoadConfig(read, paths, lastFileError, messages));
    EXPECT_EQ("EDITED", read.usrId);

    // With no file at all the sheet opens on the defaults.
    testsupport::TempDir empty;
    const ConfigPaths fresh = ConfigPaths::ForProgramDir(empty.path());
    std::string port;
    whenTheSheetIsOpen([&port](CRcvPropertySheet& s) {
        port = s.comm().controls().port1->text().toStdString();
        s.cancelButton()->click();
    });
    EXPECT_EQ(-1, EditConfigFromFile(fresh));
    EXPECT_EQ("4003", port);
    // Cancel on the defaults must not create the file.
    EXPECT_FALSE(testsupport::Exists(fresh.cfgPath));
}

}  // namespace

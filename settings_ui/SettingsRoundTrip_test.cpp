// A fresh station configured entirely through the settings sheet: a test
// fills the sheet as an operator would at first start, the sheet's Tavrel.cfg
// is saved, and the real `tavrel --headless` starts with it and receives
// from the real `tavrel-master` on loopback multicast.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include "settings_ui/CConfBasic.h"
#include "settings_ui/CConfComm.h"
#include "settings_ui/CConfQuota.h"
#include "settings_ui/EditConfig.h"
#include "settings_ui/SettingsTestSupport.h"
#include "tests/E2eStation.h"

namespace {

using settingstest::Type;

class SettingsRoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override { settingstest::App(); }
    void TearDown() override {
        if (station.running()) {
            station.signal(SIGTERM);
            station.wait(20000);
        }
    }
    std::string log() const { return e2e::LogText(dir.path()); }

    // The operator at first start: the default data path and the derived
    // paths, multicast on this test's channels bound to loopback, the
    // authorisation ID; OK.
    void fillTheSheet(CRcvPropertySheet& s) {
        const QString data = QString::fromStdString(dir.file("data"));
        Type(s.basic().controls().defaultDataPath, data);
        s.basic().controls().derivePaths->click();  // the question: OK

        s.tabBar()->setCurrentIndex(CRcvPropertySheet::kQuotePage);
        EXPECT_TRUE(s.quota().controls().byMulticast->isChecked());
        EXPECT_EQ(data + "/NQInfo/NQHQ.DBF", s.quota().controls().nqhq->text());

        s.tabBar()->setCurrentIndex(CRcvPropertySheet::kCommPage);
        const CConfComm::Controls& c = s.comm().controls();
        Type(c.addr1, QString::fromStdString(channels.group1));
        Type(c.port1, QString::number(channels.port1));
        Type(c.addr2, QString::fromStdString(channels.group2));
        Type(c.port2, QString::number(channels.port2));
        settingstest::ClickBox(c.bindInterfaces);
        Type(c.netCard1, "127.0.0.1");
        Type(c.netCard2, "127.0.0.1");
        settingstest::ClickBox(c.showAuthId);
        Type(c.authId, "TEST0000000001");
        QTest::mouseClick(s.okButton(), Qt::LeftButton);
    }

    testsupport::TempDir dir;
    e2e::Channels channels = e2e::Channels::ForThisProcess(3);
    settingstest::ScriptedUiHost ui;
    e2e::Child station;
};

TEST_F(SettingsRoundTripTest, AStationConfiguredThroughTheSheetReceives) {
    ASSERT_FALSE(dir.path().empty());
    const ConfigPaths paths = ConfigPaths::ForProgramDir(dir.path());

    // First start: no configuration, the defaults in the sheet.
    CRcvConf conf;
    int lastFileError = 0;
    ConfigMessages messages;
    ASSERT_EQ(0, LoadConfig(conf, paths, lastFileError, messages));
    ASSERT_EQ(kFileNotFound, lastFileError);
    bool filled = false;
    QTimer::singleShot(0, [&] {
        auto* sheet = dynamic_cast<CRcvPropertySheet*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, sheet);
        fillTheSheet(*sheet);
        filled = true;
        // Should OK have been refused, the sheet would still be open.
        if (sheet->isVisible()) sheet->reject();
    });
    ASSERT_EQ(0, EditCheckAndSave(conf, paths)) << ::testing::PrintToString(ui.texts());
    ASSERT_TRUE(filled);
    EXPECT_EQ("配置参数已保存,重启程序后生效！", ui.last().text);
    const std::string cfg = testsupport::ReadFile(paths.cfgPath);
    EXPECT_NE(std::string::npos, cfg.find("dwFlag=1048576")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("mcRcvAddr1=" + channels.group1)) << cfg;

    // The station starts with what was entered and hears the master.
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                              dir.file("station.out")));
    ASSERT_TRUE(
        e2e::WaitFor([&] { return log().find("通信模块启动成功") != std::string::npos; }, 20000))
        << testsupport::ReadFile(dir.file("station.out")) << log();
    std::vector<std::string> master{e2e::MasterProgram(), "--truth", dir.file("truth")};
    for (const char* a : {"--progress", "0", "--securities", "60", "--seed", "18", "--day-speed",
                          "4000", "--round-interval", "0.25", "--info-interval", "1",
                          "--base-interval", "2", "--status-interval", "0.5", "--rate", "0"})
        master.push_back(a);
    for (const std::string& a : channels.masterArgs()) master.push_back(a);
    e2e::Child sender;
    ASSERT_TRUE(sender.start(master, dir.file("master.out")));
    ASSERT_EQ(0, sender.wait(60000)) << testsupport::ReadFile(dir.file("master.out"));

    // The tables, where the derived paths put them, end equal to the truth.
    const std::string tables = dir.file("data/NQInfo");
    e2e::TablesVersusTruth r;
    e2e::WaitFor(
        [&] {
            r = e2e::CompareTables(dir.file("truth"), tables, mastersim::CompareMode::Exact);
            return r.equal;
        },
        15000);
    EXPECT_TRUE(r.equal) << r.report;
    EXPECT_NE(std::string::npos, r.report.find("NQHQ.DBF equal (61 records")) << r.report;
    station.signal(SIGTERM);
    EXPECT_EQ(0, station.wait(20000)) << testsupport::ReadFile(dir.file("station.out"));
    // The summary names what the operator entered.
    const std::string text = log();
    EXPECT_EQ(1, e2e::CountLines(text, "  主用组播地址：" + channels.group1)) << text;
    EXPECT_EQ(1, e2e::CountLines(text, "  主用组播网卡绑定：从地址为 127.0.0.1 的网卡接收数据"));
    EXPECT_EQ(1, e2e::CountLines(text, "  AuthID：TEST0000000001"));
    EXPECT_EQ(1, e2e::CountLines(text, "  日志路径：" + dir.file("Log")));
    const e2e::Totals totals = e2e::ParseTotals(text);
    EXPECT_TRUE(totals.found);
    EXPECT_GT(totals.packets, 0);
    EXPECT_EQ(0, totals.errors);
    EXPECT_TRUE(testsupport::Exists(dir.file("Log")));
    EXPECT_TRUE(testsupport::Exists(dir.file("data/NQInfo")));
}

}  // namespace

/*
 * Tests the start-up steps of CTavrelApp one at a time against a temporary program directory. The
 * steps covered are finding and entering the directory, making the data, log and bulletin
 * directories and the day's log file, loading and checking the configuration, and taking the
 * password options. Each fixture clears the process-wide RunParams and gives the app a loopback
 * configuration under that directory. The tests check the return values and the files left on
 * disk. Message boxes raised by the steps are recorded in ui, and the tests count them by text,
 * title and icon.
 */
#include "shell/TavrelApp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "runtime/RunParams.h"
#include "shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using shelltest::RecordingUiHost;

class TavrelAppTest : public ::testing::Test {
  protected:
    // RunParams is a singleton shared by every test, so it is cleared on both sides; otherwise the
    // fileLogLevel set further down would leak into later tests.
    void SetUp() override {
        velk::RunParams::instance().clear();
        // The streamed box count shows, on failure, how many messages the step raised.
        ASSERT_EQ(0, app.FindProgramDirectory(dir.path())) << ui.boxes().size();
        // Ports 47501 and 47502, with the paths under dir, so the steps that read conf never touch
        // the real working directory.
        app.conf = shelltest::LoopbackConfig(dir.path(), 47501, 47502);
    }
    void TearDown() override { velk::RunParams::instance().clear(); }

    testsupport::TempDir dir;
    RecordingUiHost ui;
    CTavrelApp app;
};

TEST_F(TavrelAppTest, ProgramDirectoryIsTheExecutablesOrTheOneNamed) {
    EXPECT_EQ(dir.path(), app.progDir);
    EXPECT_EQ(dir.file("Tavrel.cfg"), app.paths.cfgPath);
    EXPECT_EQ(dir.file("NQHQ_v12.Cfg"), app.paths.oldCfgPath);
    EXPECT_EQ(dir.file("runParams.Cfg"), app.RunParamsPath());

    // An empty option leaves the choice to the system: progDir is exePath cut at its last slash,
    // here the test binary.
    CTavrelApp own;
    ASSERT_EQ(0, own.FindProgramDirectory(""));
    EXPECT_EQ(own.exePath.substr(0, own.exePath.rfind('/')), own.progDir);
    EXPECT_NE(std::string::npos, own.exePath.find("shell_tests"));

    CTavrelApp missing;
    // A named directory that does not exist fails with exactly one error box naming it.
    EXPECT_EQ(-1, missing.FindProgramDirectory(dir.file("absent")));
    ASSERT_EQ(1u, ui.boxes().size());
    EXPECT_EQ("严重错误", ui.boxes()[0].title);
    EXPECT_EQ(platform::BoxIcon::Error, ui.boxes()[0].icon);
    EXPECT_EQ(1, ui.count("程序目录 " + dir.file("absent") + " 不存在或不能访问"));
}

TEST_F(TavrelAppTest, AProgramDirectoryThatCannotBeEnteredEndsTheStart) {
    // Gone between the look and the change (or not enterable): fatal.
    app.progDir = dir.file("gone");
    EXPECT_EQ(-1, app.EnterProgramDirectory());
    ASSERT_EQ(1u, ui.boxes().size());
    EXPECT_EQ("严重错误", ui.boxes()[0].title);
    EXPECT_EQ(1, ui.count("不能进入程序目录 " + dir.file("gone") + "：" + std::strerror(ENOENT)));
}

TEST_F(TavrelAppTest, DirectoriesAndTheDaysLogFileAreMadeInOrder) {
    // The fake clock fixes the day, so the day-stamped Log and Lst names are known in advance.
    platform::ScopedFakeClock clock;  // 2017-02-13
    ASSERT_EQ(0, app.PrepareDirectories());
    EXPECT_TRUE(platform::IsDirectory(dir.file("data")));
    EXPECT_TRUE(platform::IsDirectory(dir.file("bulletin")));
    EXPECT_EQ(dir.file("Log/NQHQ0213.Log"), app.logFile);
    EXPECT_EQ(dir.file("Log/NQHQ0213.Lst"), app.listFile);
    EXPECT_EQ(app.logFile, app.paths.logFile);
    EXPECT_EQ(app.listFile, app.paths.listFile);
    EXPECT_TRUE(testsupport::Exists(app.logFile));
    // Only the list file's name is set here; nothing creates it.
    EXPECT_FALSE(testsupport::Exists(app.listFile)) << "the list belongs to file reception";
    EXPECT_TRUE(ui.boxes().empty());

    // The log file takes its level from the run parameters and writes GBK.
    velk::RunParams::instance().fileLogLevel = 400;
    app.OpenLog();
    velk::log("Tavrel", 300, "不写入");
    velk::log("Tavrel", 400, "写入日志");
    // The file is written in GBK, so it is converted before searching; a kept line ends in
    // "module:text" and CRLF.
    const std::string text = platform::GbkToUtf8(testsupport::ReadFile(app.logFile));
    EXPECT_EQ(std::string::npos, text.find("不写入"));
    EXPECT_NE(std::string::npos, text.find("Tavrel:写入日志\r\n"));
}

TEST_F(TavrelAppTest, EachDirectoryOrLogFileFailureEndsStartUpWithItsMessage) {
    testsupport::WriteFile(dir.file("plain"), "a file, not a directory");
    const std::string underFile = dir.file("plain/sub");
    // Each case makes exactly one step fail: either a configured path under a plain file, which
    // cannot be made into a directory, or a directory already standing where the day's log file
    // goes.
    struct Case {
        const char* message;
        std::string CRcvConf::*member;  // the path made to fail
        bool logFileIsDirectory;
    };
    const Case cases[] = {
        {"创建缺省数据路径时出错，程序退出！", &CRcvConf::szDefaultDataPath, false},
        {"创建日志路径时出错，程序退出！", &CRcvConf::szLogPath, false},
        {"创建日志文件时出错，程序退出！", nullptr, true},
        {"创建公告路径时出错，程序退出！", &CRcvConf::szTYBulletinPath, false},
    };
    platform::ScopedFakeClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh directory per case, so directories made by an earlier case cannot hide this
        // one's failure.
        testsupport::TempDir fresh;
        app.conf = shelltest::LoopbackConfig(fresh.path(), 47501, 47502);
        if (c.member != nullptr) app.conf.*(c.member) = underFile;
        if (c.logFileIsDirectory) {
            ASSERT_EQ(0, mkdir(fresh.file("Log").c_str(), 0755));
            ASSERT_EQ(0, mkdir(fresh.file("Log/NQHQ0213.Log").c_str(), 0755));
        }
        // ui keeps every box across cases, so each case expects exactly one more.
        const size_t before = ui.boxes().size();
        EXPECT_EQ(-1, app.PrepareDirectories());
        const auto boxes = ui.boxes();
        ASSERT_EQ(before + 1, boxes.size());
        EXPECT_EQ(c.message, boxes.back().text);
        EXPECT_EQ("严重错误", boxes.back().title);
        EXPECT_EQ(platform::BoxIcon::Error, boxes.back().icon);
    }
}

TEST_F(TavrelAppTest, ConfigurationToFixIsListedAndNothingIsWritten) {
    // No configuration at all.
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.LoadConfiguration());
    EXPECT_EQ(1, ui.count("请创建配置文件 " + dir.file("Tavrel.cfg")));
    EXPECT_FALSE(testsupport::Exists(dir.file("Tavrel.cfg")));

    // A configuration without its authorisation ID and ports.
    CRcvConf incomplete = shelltest::LoopbackConfig(dir.path(), 47501, 47502);
    incomplete.AuthID = "short";
    ASSERT_EQ(0, incomplete.WriteToIni(dir.file("Tavrel.cfg")));
    std::string text = testsupport::ReadFile(dir.file("Tavrel.cfg"));
    // Erasing from the key through its newline removes the whole mcRcvPort1 line, so the port
    // reads as missing.
    const size_t at = text.find("mcRcvPort1=");
    ASSERT_NE(std::string::npos, at);
    text.erase(at, text.find('\n', at) - at + 1);
    testsupport::WriteFile(dir.file("Tavrel.cfg"), text);

    EXPECT_EQ(CTavrelApp::kExitConfigure, app.LoadConfiguration());
    // The items are listed in this order, the authorisation ID first, and the box repeats them one
    // per indented line.
    EXPECT_EQ((std::vector<std::string>{"行情授权ID", "主用组播端口"}), app.itemsToFix);
    const auto boxes = ui.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(std::string::npos,
              boxes.back().text.find("中完成以下配置项后重新启动：\n  行情授权ID\n  主用组播端口"))
        << boxes.back().text;
    // The refused file is left byte for byte as it was.
    EXPECT_EQ(text, testsupport::ReadFile(dir.file("Tavrel.cfg")));

    // Complete: loaded, and the check of "/Cfg" passes.
    ASSERT_EQ(
        0, shelltest::LoopbackConfig(dir.path(), 47501, 47502).WriteToIni(dir.file("Tavrel.cfg")));
    EXPECT_EQ(0, app.LoadConfiguration());
    EXPECT_EQ(47501, app.conf.mcRcvPort1);
    // Once the configuration is complete, the check-only path passes and shows its one
    // confirmation box.
    EXPECT_EQ(CTavrelApp::kExitOk, app.CheckConfigurationOnly());
    EXPECT_EQ(1, ui.count("检查无误"));
}

TEST_F(TavrelAppTest, CheckOnlyRefusesTcpWithoutACentreOneServer) {
    CRcvConf c = shelltest::LoopbackConfig(dir.path(), 47501, 47502);
    // rcvFGKCJXX set to 1 makes the configuration use TCP, while the loopback one names no
    // centre-one server.
    c.rcvFGKCJXX = 1;
    ASSERT_EQ(0, c.WriteToIni(dir.file("Tavrel.cfg")));
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.CheckConfigurationOnly());
    EXPECT_EQ(1, ui.count("TCP行情没有配置通信中心一的任何服务器"));

    // A normal start is refused as well: the session would have nowhere to go.
    CTavrelApp run;
    const std::string d = dir.path();
    const char* argv[] = {"tavrel", "--headless", "--dir", d.c_str(), "-p", "pw"};
    std::atomic<int> signal{0};
    char cwd[4096];
    // Run changes into the program directory, so the working directory is saved and restored.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    EXPECT_EQ(CTavrelApp::kExitConfigure, run.Run(6, argv, &signal));
    ASSERT_EQ(0, chdir(cwd));
    // No data directory exists, so the refusal came before PrepareDirectories.
    EXPECT_FALSE(testsupport::Exists(dir.file("data")));
}

TEST_F(TavrelAppTest, PasswordOptionsAreCheckedBeforeAnythingStarts) {
    CommandLine cl;
    cl.passwordFile = dir.file("pw");
    testsupport::WriteFile(cl.passwordFile, "from-file\n");
    // 0644 lets group and others read the file, which is refused; 0600 is accepted, and the
    // trailing newline is not part of the password.
    ASSERT_EQ(0, chmod(cl.passwordFile.c_str(), 0644));
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.TakePasswordOptions(cl, false));
    EXPECT_EQ(1, ui.count("同组或其他用户可以读取"));
    EXPECT_FALSE(app.hasPresetPassword);

    ASSERT_EQ(0, chmod(cl.passwordFile.c_str(), 0600));
    EXPECT_EQ(0, app.TakePasswordOptions(cl, false));
    EXPECT_TRUE(app.hasPresetPassword);
    EXPECT_EQ("from-file", app.presetPassword);

    CommandLine change;
    change.changePassword = true;
    // Changing the password needs both TCP in the configuration and a way to ask for the
    // passwords; each of the two refusals names its missing condition, and only both together
    // return 0.
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.TakePasswordOptions(change, true));
    EXPECT_EQ(1, ui.count("本站不经TCP登录主站"));
    app.conf.rcvFGKCJXX = 1;
    EXPECT_EQ(CTavrelApp::kExitConfigure, app.TakePasswordOptions(change, false));
    EXPECT_EQ(1, ui.count("需要在终端上输入旧密码和新密码"));
    EXPECT_EQ(0, app.TakePasswordOptions(change, true));
}

}  // namespace

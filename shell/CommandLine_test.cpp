/*
 * Checks ParseCommandLine, WantsDesktop and HidePasswordArguments with table-driven cases, where
 * each row gives the arguments and the expected result and SCOPED_TRACE prints the arguments of a
 * failing row. The cases pin down the getopt-style "-p" scan, the removal of front-end and Qt
 * options before that scan, the whole-line "/Cfg" rule and the in-place starring of password
 * values.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CommandLine Parse(std::vector<const char*> args) {
    // ParseCommandLine skips argv[0], so a program name is put in front. args is a local copy, so
    // args.data() stays valid for the call.
    args.insert(args.begin(), "tavrel");
    return ParseCommandLine(int(args.size()), args.data());
}

TEST(CommandLine, StationOptionsFollowGetoptAndTheWholeLineDecidesConfigurationMode) {
    struct Case {
        std::vector<const char*> args;
        bool configMode;
        bool hasPassword;
        const char* password;
    };
    // "/Cfg -p x" is not configuration mode, because the whole line must be "/Cfg". "-q value"
    // yields nothing, since only "p" takes a value. The 30-character password keeps its first 19
    // characters, and the 20 Chinese characters keep 19 characters (57 bytes), none of them split.
    // The last row shows the front-end options taken out before "/CFG" is matched without regard
    // to case.
    const Case cases[] = {
        {{"/Cfg"}, true, false, ""},
        {{"/cfg"}, true, false, ""},
        {{"/Cfg", "-p", "x"}, false, true, "x"},
        {{"-p", "secret"}, false, true, "secret"},
        {{"-psecret"}, false, true, "secret"},
        {{"-xp", "secret"}, false, true, "secret"},
        {{"other", "-p", "secret"}, false, true, "secret"},
        {{"-p"}, false, false, ""},
        {{"--", "-p", "secret"}, false, false, ""},
        {{"-q", "value"}, false, false, ""},
        {{"-p", "0123456789abcdefghijKLMNOPQRST"}, false, true, "0123456789abcdefghi"},
        {{"-p", "密码密码密码密码密码密码密码密码密码密码"},
         false,
         true,
         "密码密码密码密码密码密码密码密码密码密"},
        {{"--headless", "--dir", "/opt/tavrel", "/CFG"}, true, false, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const CommandLine cl = Parse(c.args);
        EXPECT_EQ(c.configMode, cl.configMode);
        EXPECT_EQ(c.hasPassword, cl.hasPassword);
        EXPECT_EQ(c.password, cl.password);
        // None of these rows may produce a front-end error; a "-p" without a value is dropped
        // without one.
        EXPECT_TRUE(cl.errors.empty());
    }
}

TEST(CommandLine, FrontEndOptionsAreTakenOutAndCheckedThemselves) {
    // The front-end options come out, and "-p" still finds "pw" after them.
    CommandLine cl = Parse({"--headless", "--dir", "/srv/station", "-p", "pw"});
    EXPECT_TRUE(cl.headless);
    EXPECT_EQ("/srv/station", cl.programDir);
    EXPECT_EQ("pw", cl.password);

    cl = Parse({"--dir=/srv/other"});
    EXPECT_EQ("/srv/other", cl.programDir);
    EXPECT_FALSE(cl.headless);

    // A missing value, an empty value after "=" and an empty next argument each give exactly one
    // error.
    for (auto args : {std::vector<const char*>{"--dir"}, std::vector<const char*>{"--dir="},
                      std::vector<const char*>{"--dir", ""}}) {
        cl = Parse(args);
        ASSERT_EQ(1u, cl.errors.size());
        EXPECT_EQ("--dir needs a directory", cl.errors[0]);
    }
    EXPECT_TRUE(Parse({"--help"}).help);
    const CommandLine list = Parse({"--list-files", "--dir", "/srv/station"});
    EXPECT_TRUE(list.listFiles);
    EXPECT_EQ("/srv/station", list.programDir);
    EXPECT_FALSE(list.configMode);
    EXPECT_NE(std::string::npos, CommandLineUsage("tavrel").find("--dir DIR"));
}

TEST(CommandLine, ToolkitOptionsPassThroughAndAreNeverReadAsTheStationsOwn) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> toolkit;
        bool platform;
        bool hasPassword;
        const char* password;
    };
    // "-platformtheme" is a value option but not "platform", so no window is wanted. "-reverse" is
    // a flag without a value, so "-pkey" after it belongs to the station. "-platform" alone is
    // passed through without platformGiven. "-plain" is no Qt option, so it is read as "-p" with
    // the value "lain".
    const Case cases[] = {
        {{"-platform", "vnc:port=5901"}, {"-platform", "vnc:port=5901"}, true, false, ""},
        {{"--platform", "offscreen", "-p", "pw"}, {"--platform", "offscreen"}, true, true, "pw"},
        {{"-platform=xcb"}, {"-platform=xcb"}, true, false, ""},
        {{"-platformtheme", "gtk3"}, {"-platformtheme", "gtk3"}, false, false, ""},
        {{"-style", "fusion", "-reverse", "-pkey"},
         {"-style", "fusion", "-reverse"},
         false,
         true,
         "key"},
        {{"-display", ":1", "-geometry", "800x600+0+0"},
         {"-display", ":1", "-geometry", "800x600+0+0"},
         false,
         false,
         ""},
        {{"-platform"}, {"-platform"}, false, false, ""},
        {{"-plain"}, {}, false, true, "lain"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const CommandLine cl = Parse(c.args);
        EXPECT_EQ(c.toolkit, cl.toolkitOptions);
        EXPECT_EQ(c.platform, cl.platformGiven);
        EXPECT_EQ(c.hasPassword, cl.hasPassword);
        EXPECT_EQ(c.password, cl.password);
        EXPECT_FALSE(cl.configMode);
    }
    // Qt's options are taken out before the whole-line check, so "/Cfg" stands alone.
    EXPECT_TRUE(Parse({"-platform", "offscreen", "/Cfg"}).configMode)
        << "the toolkit's options are not part of the station's command line";
}

TEST(CommandLine, TheWindowOpensWithADisplayOrAPlatformUnlessHeadlessOrPrinting) {
    struct Case {
        std::vector<const char*> args;
        const char* display;
        const char* wayland;
        const char* qpa;
        bool desktop;
    };
    // Null and empty environment values both mean no display. "/Cfg" with "-platform" still wants
    // the window, and "--headless" wins over "-platform" in either order.
    const Case cases[] = {
        {{}, nullptr, nullptr, nullptr, false},
        {{}, "", "", "", false},
        {{}, ":0", nullptr, nullptr, true},
        {{}, nullptr, "wayland-0", nullptr, true},
        {{}, nullptr, nullptr, "offscreen", true},
        {{"-platform", "vnc:port=5901"}, nullptr, nullptr, nullptr, true},
        {{"--headless"}, ":0", nullptr, nullptr, false},
        {{"--headless", "-platform", "xcb"}, ":0", nullptr, nullptr, false},
        {{"--help"}, ":0", nullptr, nullptr, false},
        {{"/Cfg", "-platform", "vnc:port=5901"}, nullptr, nullptr, nullptr, true},
        {{"--platform", "xcb"}, nullptr, nullptr, nullptr, true},
        {{"-platform", "vnc", "--headless"}, nullptr, nullptr, nullptr, false},
        // The file list is printed, wherever the station runs.
        {{"--list-files"}, ":0", nullptr, nullptr, false},
        {{"--list-files", "-platform", "offscreen"}, nullptr, nullptr, "offscreen", false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown + (c.display ? c.display : "-"));
        EXPECT_EQ(c.desktop, WantsDesktop(Parse(c.args), c.display, c.wayland, c.qpa));
    }
}

TEST(CommandLine, PasswordFileAndChangePassword) {
    // A password file alone sets no password and gives no error. "-p" together with it gives the
    // exclusion error, and only that one.
    CommandLine cl = Parse({"--password-file", "/etc/tavrel/pw", "--change-password"});
    EXPECT_EQ("/etc/tavrel/pw", cl.passwordFile);
    EXPECT_TRUE(cl.changePassword);
    EXPECT_FALSE(cl.hasPassword);
    EXPECT_TRUE(cl.errors.empty());
    EXPECT_EQ("/x", Parse({"--password-file=/x"}).passwordFile);
    cl = Parse({"--password-file"});
    ASSERT_EQ(1u, cl.errors.size());
    EXPECT_EQ("--password-file needs a file", cl.errors[0]);
    cl = Parse({"-p", "pw", "--password-file", "/x"});
    ASSERT_EQ(1u, cl.errors.size());
    EXPECT_EQ("-p and --password-file exclude each other", cl.errors[0]);
    const std::string usage = CommandLineUsage("tavrel");
    EXPECT_NE(std::string::npos, usage.find("--password-file FILE"));
    EXPECT_NE(std::string::npos, usage.find("--change-password"));
}

TEST(CommandLine, PasswordValuesAreHiddenInTheProcessesOwnArguments) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> after;
    };
    // "--dir" consumes "-pdir" and "-display" consumes "-pdisplay", so neither is starred. "--"
    // stops the scan, and each of two "-p" values is starred to its own length.
    const Case cases[] = {
        {{"-p", "secret", "--dir", "-pdir"}, {"-p", "******", "--dir", "-pdir"}},
        {{"-xpsecret"}, {"-xp******"}},
        {{"--headless", "-p", "a", "-p", "bc"}, {"--headless", "-p", "*", "-p", "**"}},
        {{"--", "-p", "kept"}, {"--", "-p", "kept"}},
        {{"/Cfg"}, {"/Cfg"}},
        // Qt's options are Qt's: "-platform" holds no password.
        {{"-platform", "vnc:port=5901", "-p", "pw"}, {"-platform", "vnc:port=5901", "-p", "**"}},
        {{"-platform=xcb", "-display", "-pdisplay"}, {"-platform=xcb", "-display", "-pdisplay"}},
        {{"-style", "fusion", "-pkey"}, {"-style", "fusion", "-p***"}},
    };
    for (const Case& c : cases) {
        // storage owns writable copies. argv points into them and ends with a null pointer like a
        // real argv. The comparison leaves out the program name and that terminator.
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "tavrel");
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        HidePasswordArguments(int(storage.size()), argv.data());
        std::vector<std::string> after(argv.begin() + 1, argv.end() - 1);
        EXPECT_EQ(c.after, after);
    }
}

}  // namespace

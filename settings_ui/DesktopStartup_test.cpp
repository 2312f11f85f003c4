/*
 * A table test of DisplayAvailable: each case sets the fake environment and the arguments, and
 * states whether a display counts as available.
 */
#include "settings_ui/DesktopStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> g_env;

// An unset name returns null, as getenv does, so the case with an empty DISPLAY exercises the
// empty-string check rather than absence.
const char* FakeEnv(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(DesktopStartupTest, ADisplayIsUsedUnlessTheRunIsHeadless) {
    struct Case {
        std::vector<const char*> args;
        std::map<std::string, std::string> env;
        bool desktop;
    };
    const Case cases[] = {
        {{"tavrel"}, {}, false},
        {{"tavrel"}, {{"DISPLAY", ":0"}}, true},
        {{"tavrel"}, {{"DISPLAY", ""}}, false},
        {{"tavrel"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{"tavrel"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{"tavrel", "/Cfg", "-platform", "vnc:port=5901"}, {}, true},
        {{"tavrel", "--platform", "xcb"}, {}, true},
        {{"tavrel", "--headless"}, {{"DISPLAY", ":0"}}, false},
        {{"tavrel", "-platform", "vnc", "--headless"}, {}, false},
    };
    for (const Case& k : cases) {
        g_env = k.env;
        std::string line;
        // The joined arguments label each case in a failure's trace, so a failing row can be told
        // apart.
        for (const char* a : k.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(k.desktop,
                  DesktopStartup::DisplayAvailable(int(k.args.size()), k.args.data(), &FakeEnv));
    }
}

}  // namespace

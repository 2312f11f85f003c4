/*
 * Pins the exact text RenderReply produces for a RunStatus, an Error, a StaticStatus and a reply
 * without a type. It also checks DisplayWidth on ASCII, CJK, mixed and cut input.
 */
#include "tools/MonitorTable.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitorTable, RunStatusIsGroupedWithTheTablesInAGrid) {
    // Each entry covers a case. userId's empty value stays empty, and single spaces show as "-".
    // numOfToDealPkts comes before numOfPkts in the reply yet prints after it, in kCounters order.
    // futureField has no row of its own, so it follows numOfTyFile with a blank label.
    const ReplyFields f = {
        {"type", "RunStatus"},
        {"tcpCommStatus", "BAD"},
        {"userId", ""},
        {"serverAddress", " "},
        {"serverPort", " "},
        {"ucpCommStatus", "OK"},
        {"udpChannel", "2000011"},
        {"numOfToDealPkts", "0"},
        {"numOfPkts", "1234"},
        {"marketStatus", "上午开市"},
        {"numOf_NQXX", "301"},
        {"NQXX_QuotaTime", "09:30:05.12"},
        {"numOf_NQHQ", "12"},
        {"NQHQ_QuotaTime", "09:30:05"},
        {"numOfTyFile", "2"},
        {"futureField", "x"},
    };
    const std::string t = RenderReply(f);
    EXPECT_EQ(
        "运行状态 RunStatus\n"
        "  通信\n"
        "    TCP 通信状态    tcpCommStatus       BAD\n"
        "    小站号          userId              \n"
        "    服务器地址      serverAddress       -\n"
        "    服务器端口      serverPort          -\n"
        "    组播通信状态    ucpCommStatus       OK\n"
        "    主用频道        udpChannel          2000011\n"
        "  计数\n"
        "    收到包数        numOfPkts           1234\n"
        "    待处理包数      numOfToDealPkts     0\n"
        "  市场\n"
        "    市场状态        marketStatus        上午开市\n"
        "  行情库\n"
        "    表                  记录数   行情时间\n"
        "    NQXX.DBF               301   09:30:05.12\n"
        "    NQHQ.DBF                12   09:30:05\n"
        "  文件\n"
        "    收到文件数      numOfTyFile         2\n"
        "                    futureField         x\n",
        t);
}

TEST(MonitorTable, ErrorsAndOtherRepliesShowEveryField) {
    EXPECT_EQ(
        "错误 Error\n  UnknownMessage: 收到未知类型的消息\n",
        RenderReply(
            {{"type", "Error"}, {"error", "UnknownMessage"}, {"text", "收到未知类型的消息"}}));
    EXPECT_EQ(
        "静态信息 StaticStatus\n"
        "    程序版本        progVersion         20170213\n"
        "    系统类型        systemType          NQ\n",
        RenderReply({{"type", "StaticStatus"}, {"progVersion", "20170213"}, {"systemType", "NQ"}}));
    // Without a type field, the title is "(no type)" and the lone field goes through rest() with a
    // blank label.
    EXPECT_EQ("(no type)\n                    a                   b\n", RenderReply({{"a", "b"}}));
}

TEST(MonitorTable, CjkCharactersTakeTwoColumns) {
    EXPECT_EQ(0, DisplayWidth(""));
    EXPECT_EQ(3, DisplayWidth("abc"));
    EXPECT_EQ(8, DisplayWidth("市场状态"));
    // Three ASCII columns, a space and one wide character make 3+1+2 = 6.
    EXPECT_EQ(6, DisplayWidth("TCP 通"));
    EXPECT_EQ(4, DisplayWidth("“ab”"));  // curly quotes are narrow
    EXPECT_EQ(1, DisplayWidth("\xe5"));  // a cut sequence still counts
}

}  // namespace

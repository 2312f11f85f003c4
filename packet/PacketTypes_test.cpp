/*
 * Tests the routing table and the display names. The first test sends every type through
 * RoutePacket under four pairings of packet flags and receive options. All four option sets come
 * from defaults plus the three table switches and rcvMcast. The second test checks PacketTypeName,
 * including that a file kind replaces the name only for file data.
 */
#include "packet/PacketTypes.h"

#include <gtest/gtest.h>

#include "packet/Packet.h"

namespace {

using R = PacketRoute;

// Every type's route, for a multicast packet and a TCP packet, in multicast
// mode and in TCP mode, with the three optional tables off and on.
TEST(PacketTypes, RouteOfEveryTypeUnderConditionAAndTheTableSwitches) {
    // type is an int so that rows can list -1 and 127, and it is narrowed to int8_t where it is
    // used. The four route columns match the four EXPECT_EQ calls below, in the same order.
    struct Row {
        int type;
        R mcastInMcastMode, tcpInMcastMode, tcpInTcpMode, tcpWithTablesOff;
    } rows[] = {
        // type  mcast/mcast     tcp/mcast      tcp/tcp        tcp, switches off
        {2, R::Session, R::Session, R::Session, R::Session},
        {4, R::Session, R::Dropped, R::Session, R::Session},
        {5, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        {6, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        {8, R::Session, R::Session, R::Session, R::Session},
        {11, R::Quote, R::Dropped, R::Quote, R::Quote},
        {12, R::Quote, R::Dropped, R::Quote, R::Quote},
        {21, R::Quote, R::Dropped, R::Quote, R::Quote},
        {22, R::Quote, R::Dropped, R::Quote, R::Quote},
        {23, R::Quote, R::Dropped, R::Quote, R::Quote},
        {24, R::Quote, R::Quote, R::Quote, R::Dropped},
        {26, R::Quote, R::Quote, R::Quote, R::Dropped},
        {27, R::Quote, R::Quote, R::Quote, R::Dropped},
        {28, R::Session, R::Session, R::Session, R::Session},
        {41, R::File, R::Dropped, R::File, R::File},
        {42, R::File, R::Dropped, R::File, R::File},
        {52, R::Session, R::Session, R::Session, R::Session},
        {62, R::Session, R::Session, R::Session, R::Session},
        // Types only the station sends.
        {1, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        {7, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        {43, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        {51, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        {61, R::NoAction, R::NoAction, R::NoAction, R::NoAction},
        // Not packet types.
        {0, R::Unknown, R::Unknown, R::Unknown, R::Unknown},
        {3, R::Unknown, R::Unknown, R::Unknown, R::Unknown},
        {25, R::Unknown, R::Unknown, R::Unknown, R::Unknown},
        {63, R::Unknown, R::Unknown, R::Unknown, R::Unknown},
        {127, R::Unknown, R::Unknown, R::Unknown, R::Unknown},
        {-1, R::Unknown, R::Unknown, R::Unknown, R::Unknown},
    };
    // mcast keeps the default receive mode and turns on only the three table switches, which
    // condition A never looks at.
    ReceiveOptions mcast;
    for (int8_t t : {PacketType::kMarketMakingDeclarations, PacketType::kNonPublicDeclarations,
                     PacketType::kNonPublicTrades})
        mcast.setTableTaken(t, true);
    // A copy with the tables still on, so it differs from mcast only in rcvMcast.
    ReceiveOptions tcp = mcast;
    tcp.rcvMcast = 1;
    // Built from defaults, so none of the three tables is taken: the last column expects Dropped
    // for exactly types 24, 26 and 27.
    ReceiveOptions tcpTablesOff;
    tcpTablesOff.rcvMcast = 2;  // any non-zero value means TCP
    // The checksum bit plays no part in routing; only kFromTcp changes the outcome against mcast.
    const uint8_t kTcp = Packet::kFromTcp | Packet::kAdler32;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type);
        const int8_t type = int8_t(r.type);
        // kCrc32 lacks kFromTcp, so condition A holds and this column never shows Dropped for
        // condition-A types.
        EXPECT_EQ(RoutePacket(type, Packet::kCrc32, mcast), r.mcastInMcastMode);
        EXPECT_EQ(RoutePacket(type, kTcp, mcast), r.tcpInMcastMode);
        EXPECT_EQ(RoutePacket(type, kTcp, tcp), r.tcpInTcpMode);
        EXPECT_EQ(RoutePacket(type, kTcp, tcpTablesOff), r.tcpWithTablesOff);
    }
}

TEST(PacketTypes, DisplayNames) {
    struct Row {
        int type;
        const char* fileKind;
        const char* name;
    } rows[] = {
        {11, nullptr, "系统信息"},
        {21, nullptr, "证券信息"},
        {22, nullptr, "证券行情"},
        {23, nullptr, "协议转让投资者申报信息"},
        {24, nullptr, "做市转让申报信息"},
        {26, nullptr, "非公开转让申报信息"},
        {27, nullptr, "非公开转让成交信息"},
        {41, nullptr, "文件"},
        {41, "", "文件"},
        {41, "公告", "公告"},
        {22, "公告", "证券行情"},
        {12, nullptr, "其他信息"},
        {2, nullptr, "其他信息"},
        {0, nullptr, "其他信息"},
        {-5, nullptr, "其他信息"},
    };
    // Type 41 with nullptr and with "" checks both fallbacks to the file default. Type 22 with a
    // kind checks that the kind is ignored for any other type.
    for (const Row& r : rows)
        EXPECT_STREQ(PacketTypeName(int8_t(r.type), r.fileKind), r.name) << r.type;
}

}  // namespace

/*
 * Builds the RunStatus reply text. It writes a header line, then name=value lines in a fixed order
 * through a small writer that appends to the caller's string, and then the empty line that ends
 * the reply. Counters are printed as decimals, and packed table times are turned into clock text.
 * The finished text is converted to GBK as a whole.
 */
#include "monitor/RunStatusReply.h"

#include <cstdio>

#include "config/Ipv4Text.h"
#include "platform/Text.h"

namespace {

// Holds a reference to the string being built and only appends to it, so it must not outlive that
// string.
class Fields {
  public:
    explicit Fields(std::string& out) : out_(out) {}
    void add(const char* name, const std::string& value) {
        out_ += name;
        out_ += '=';
        out_ += value;
        out_ += "\r\n";
    }

  private:
    std::string& out_;
};

const std::string kNotApplicable = " ";

// The cast to long long matches %lld whichever type int64_t is on the platform.
std::string Count(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
}

// hhmmss as hh:mm:ss.
std::string Hms(int32_t t) {
    char buf[48];
    // Example: 93015 gives 93015/10000 = 9, 930%100 = 30 and 15, so the text is "09:30:15".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 10000, t / 100 % 100, t % 100);
    return buf;
}

// hhmmsscc as hh:mm:ss.cc.
std::string HmsCs(int32_t t) {
    char buf[64];
    // Example: 9301525 gives 9, 930%100 = 30, 93015%100 = 15 and 25, so the text is "09:30:15.25".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", t / 1000000, t / 10000 % 100,
                  t / 100 % 100, t % 100);
    return buf;
}

void AddChannel(Fields& f, const char* const names[4], const MonitorChannel& c, bool mcastInUse,
                bool bindInterfaces) {
    // The channel fields show values only while multicast is in use and the channel is present.
    // The interface field also needs interface binding; every other case gets the single space.
    const bool shown = mcastInUse && c.present;
    f.add(names[0], shown ? std::to_string(c.channelId) : kNotApplicable);
    f.add(names[1], shown ? FormatIpv4(c.groupAddr) : kNotApplicable);
    f.add(names[2], shown ? std::to_string(c.port) : kNotApplicable);
    f.add(names[3], shown && bindInterfaces ? FormatIpv4(c.nicAddr) : kNotApplicable);
}

}  // namespace

std::string RunStatusReply(const CRcvConf& conf, const MonitorStatus& s) {
    const bool tcpInUse = conf.tcpInUse();
    // A zero rcv_Mcast counts as multicast in use.
    const bool mcastInUse = conf.rcv_Mcast == 0;
    const bool bind = conf.hasFlag(CRcvConf::kFlagBindInterfaces);
    // The server fields need both TCP in use and a known server.
    const bool server = tcpInUse && s.hasServer;

    std::string text = "type=RunStatus\r\n";
    // Reserving after the header is assigned keeps the header and avoids regrowth across the
    // roughly thirty field lines.
    text.reserve(1024);
    Fields f(text);
    // Only a status of exactly 1 reads OK; any other value, 0 included, reads BAD.
    f.add("tcpCommStatus", s.tcpStatus == 1 ? "OK" : "BAD");
    f.add("userId", s.stationId);
    f.add("serverAddress", server ? s.serverAddress : kNotApplicable);
    f.add("serverPort", server ? std::to_string(s.serverPort) : kNotApplicable);
    f.add("ucpCommStatus", s.mcastStatus == 1 ? "OK" : "BAD");
    static const char* const kPrimary[4] = {"udpChannel", "udpAddress", "udpPort", "udpBindInf"};
    static const char* const kBackup[4] = {"udpChannel2", "udpAddress2", "udpPort2", "udpBindInf2"};
    AddChannel(f, kPrimary, s.primary, mcastInUse, bind);
    AddChannel(f, kBackup, s.backup, mcastInUse, bind);
    f.add("numOfToDealPkts", Count(s.queueLength));
    f.add("numOfSeqErrPkts", Count(s.outOfOrderPackets));
    f.add("numOfBytes", Count(s.bytesReceived));
    f.add("numOfPkts", Count(s.packetsReceived));
    f.add("numOfErrPkts", Count(s.errorPackets));
    f.add("numOfLostPkts", Count(s.lostPackets));
    f.add("marketStatus", s.marketStateText);
    f.add("marketOpenTime", s.openTimeText);
    f.add("numOf_NQXX", std::to_string(s.nqxx.count));
    f.add("NQXX_QuotaTime", HmsCs(s.nqxx.time));
    f.add("numOf_NQHQ", std::to_string(s.nqhq.count));
    f.add("NQHQ_QuotaTime", Hms(s.nqhq.time));
    f.add("numOf_NQXYXX", std::to_string(s.nqxyxx.count));
    f.add("NQXYXX_QuotaTime", Hms(s.nqxyxx.time));
    f.add("numOf_NQZSXX", std::to_string(s.nqzsxx.count));
    f.add("NQZSXX_QuotaTime", Hms(s.nqzsxx.time));
    f.add("numOf_NQFGKSBXX", std::to_string(s.nqfgksbxx.count));
    f.add("NQFGKSBXX_QuotaTime", Hms(s.nqfgksbxx.time));
    f.add("numOf_NQFGKCJXX", std::to_string(s.nqfgkcjxx.count));
    f.add("NQFGKCJXX_QuotaTime", Hms(s.nqfgkcjxx.time));
    f.add("numOfTyFile", std::to_string(s.receivedFileCount));
    // The empty line marks the end of the reply for the client.
    text += "\r\n";
    // Station number and market state are the only texts beyond ASCII.
    return platform::Utf8ToGbk(text);
}

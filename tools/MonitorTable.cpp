/*
 * Turns a reply's name/value pairs into terminal text. A Writer holds the fields by name and
 * remembers the order they first appeared in. Each printed row takes its field and marks it used,
 * and rest() prints whatever nothing took, so no field is dropped. RenderReply takes the type for
 * the title, lets RunStatusBody lay out RunStatus fields in fixed sections, then calls rest().
 * Alignment counts terminal columns through DisplayWidth, not bytes.
 */
#include "tools/MonitorTable.h"

#include <cstdint>
#include <map>
#include <set>

namespace {

struct Row {
    const char* field;
    const char* label;
};

const Row kCommunication[] = {
    {"tcpCommStatus", "TCP 通信状态"}, {"userId", "小站号"},
    {"serverAddress", "服务器地址"},   {"serverPort", "服务器端口"},
    {"ucpCommStatus", "组播通信状态"}, {"udpChannel", "主用频道"},
    {"udpAddress", "主用组播地址"},    {"udpPort", "主用组播端口"},
    {"udpBindInf", "主用接收网卡"},    {"udpChannel2", "备用频道"},
    {"udpAddress2", "备用组播地址"},   {"udpPort2", "备用组播端口"},
    {"udpBindInf2", "备用接收网卡"},
};
const Row kCounters[] = {
    {"numOfPkts", "收到包数"},       {"numOfBytes", "收到字节数"},
    {"numOfErrPkts", "错包数"},      {"numOfLostPkts", "丢失包数"},
    {"numOfSeqErrPkts", "乱序包数"}, {"numOfToDealPkts", "待处理包数"},
};
const Row kMarket[] = {
    {"marketStatus", "市场状态"},
    {"marketOpenTime", "开市时间"},
};
const char* const kTables[] = {"NQXX", "NQHQ", "NQXYXX", "NQZSXX", "NQFGKSBXX", "NQFGKCJXX"};
const Row kOthers[] = {
    {"numOfTyFile", "收到文件数"},
    {"progVersion", "程序版本"},
    {"systemType", "系统类型"},
    {"date", "日期"},
    {"time", "时间"},
    {"version", "协议版本"},
};

const std::map<std::string, std::string>& TitleOf() {
    static const std::map<std::string, std::string> titles = {
        {"RunStatus", "运行状态"},
        {"StaticStatus", "静态信息"},
        {"DateTime", "小站日期时间"},
        {"Version", "协议版本"},
        {"SupportedVersion", "支持的协议版本"},
        {"HeartBeat", "心跳"},
        {"Error", "错误"},
    };
    return titles;
}

uint32_t NextCodePoint(std::string_view s, size_t* i) {
    const unsigned char c = static_cast<unsigned char>(s[*i]);
    // The lead byte sets the length. A stray continuation byte counts alone. A sequence cut short
    // by the end of the text is counted as one byte, so a lone "\xe5" advances i by one.
    int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (*i + size_t(len) > s.size()) len = 1;
    // For three bytes, 0xFF>>4 keeps the lead byte's low four bits, and each following byte adds
    // six bits.
    uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
    *i += size_t(len);
    return cp;
}

bool Wide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Never truncates. "TCP 通信状态" is 3+1+8 = 12 columns, so padding to 16 adds 4 spaces.
std::string Pad(const std::string& text, int width) {
    const int w = DisplayWidth(text);
    return w >= width ? text : text + std::string(size_t(width - w), ' ');
}
std::string PadLeft(const std::string& text, int width) {
    const int w = DisplayWidth(text);
    return w >= width ? text : std::string(size_t(width - w), ' ') + text;
}

// Only a single space becomes "-"; an empty value stays empty.
std::string Shown(const std::string& value) {
    return value == " " ? "-" : value;
}

class Writer {
  public:
    // A repeated name keeps its first position in order_ but takes the last value.
    explicit Writer(const ReplyFields& fields) {
        for (const auto& [name, value] : fields) {
            if (values_.count(name) == 0) order_.push_back(name);
            values_[name] = value;
        }
    }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // Marks the name shown so that rest() skips it; an absent name gives an empty string.
    std::string take(const std::string& name) {
        used_.insert(name);
        auto it = values_.find(name);
        return it == values_.end() ? std::string() : it->second;
    }
    void section(const char* title) { out_ += std::string("  ") + title + "\n"; }
    void row(const std::string& label, const std::string& field, const std::string& value) {
        out_ += "    " + Pad(label, 16) + Pad(field, 20) + Shown(value) + "\n";
    }
    void rows(const Row* begin, const Row* end) {
        for (const Row* r = begin; r != end; ++r)
            if (has(r->field)) row(r->label, r->field, take(r->field));
    }
    // Fields no row above showed, in the reply's order.
    void rest() {
        for (const std::string& name : order_) {
            if (used_.count(name) != 0) continue;
            std::string label;
            // Fields outside the RunStatus sections take their label from kOthers, otherwise the
            // label column stays blank.
            for (const Row& r : kOthers)
                if (name == r.field) label = r.label;
            row(label, name, take(name));
        }
    }
    std::string& out() { return out_; }

  private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> order_;
    std::set<std::string> used_;
    std::string out_;
};

void RunStatusBody(Writer& w) {
    w.section("通信");
    w.rows(std::begin(kCommunication), std::end(kCommunication));
    w.section("计数");
    w.rows(std::begin(kCounters), std::end(kCounters));
    w.section("市场");
    w.rows(std::begin(kMarket), std::end(kMarket));
    w.section("行情库");
    w.out() += "    " + Pad("表", 16) + PadLeft("记录数", 10) + "   " + "行情时间" + "\n";
    for (const char* t : kTables) {
        const std::string count = "numOf_" + std::string(t);
        const std::string time = std::string(t) + "_QuotaTime";
        // A table gets a row when its count or its time is present; the missing one prints empty.
        if (!w.has(count) && !w.has(time)) continue;
        w.out() += "    " + Pad(std::string(t) + ".DBF", 16) + PadLeft(Shown(w.take(count)), 10) +
                   "   " + Shown(w.take(time)) + "\n";
    }
    // This heading has no rows of its own. The rest() call in RenderReply prints the leftover
    // fields, numOfTyFile among them, beneath it.
    w.section("文件");
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) width += Wide(NextCodePoint(utf8, &i)) ? 2 : 1;
    return width;
}

std::string RenderReply(const ReplyFields& fields) {
    Writer w(fields);
    // Taking the type first keeps rest() from printing it again as a row.
    const std::string type = w.take("type");
    auto title = TitleOf().find(type);
    w.out() += (title != TitleOf().end() ? title->second + " " : std::string()) +
               (type.empty() ? "(no type)" : type) + "\n";
    // Types other than Error and RunStatus get only rest(), which prints their fields in the
    // reply's order.
    if (type == "Error") {
        w.out() += "  " + w.take("error") + ": " + w.take("text") + "\n";
    } else if (type == "RunStatus") {
        RunStatusBody(w);
    }
    w.rest();
    return w.out();
}

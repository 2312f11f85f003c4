/*
 * Keeps two server lists, centre one and centre two, with a rotating position (list, entry, pass
 * start, attempt count) all under one mutex, and stores the lists in an ini file. Each list is
 * stored as four keys whose values hold one piece per entry, each followed by '|', and the number
 * of entries sits in a separate count section. Reading resizes each list to its count and fills
 * the entries from the pieces. Writing first checks with storable() that every list would read
 * back the same, then sets all keys. advance() moves through centre one and falls back to centre
 * two when a pass of centre one closes or the attempt cap is reached.
 */
#include "config/ServerInfos.h"

#include <utility>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "runtime/SimpleLogger.h"

using velk::concurrent::MutexLock;

namespace {

constexpr const char* kModule = "Tavrel";
constexpr char kSeparator = '|';
constexpr const char* kCountSection = "ServerInfoNUM";
const char* const kCountKeys[2] = {"Servers0", "Servers1"};
const char* const kListSections[2] = {"ServerInfo0", "ServerInfo1"};

// The pieces of a stored value: the texts between separators, the first
// starting at the beginning. A double-byte character is one unit, so a
// trail byte with the separator's code does not split.
std::vector<std::string> SplitPieces(const std::string& gbk) {
    // Starting with one empty piece means an empty value gives one empty piece and a trailing
    // separator gives an empty last piece: "a|b|" becomes "a", "b", "".
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < gbk.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(gbk[i]);
        // A lead byte in the last position has no trail byte and is kept as a single byte by the
        // last branch.
        if (platform::IniFile::IsGbkLeadByte(c) && i + 1 < gbk.size()) {
            pieces.back().append(gbk, i, 2);
            ++i;
        } else if (c == kSeparator) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(char(c));
        }
    }
    return pieces;
}

bool HasSeparatorOrLineBreak(const std::string& utf8) {
    // The view is given length 4 so the NUL byte is searched for as well; the literal alone would
    // stop before it.
    return utf8.find_first_of(std::string_view("|\r\n\0", 4)) != std::string::npos;
}

}  // namespace

// Goes through operator= so the copy is taken under other's lock.
ServerInfos::ServerInfos(const ServerInfos& other) {
    *this = other;
}

ServerInfos& ServerInfos::operator=(const ServerInfos& other) {
    if (this == &other) return *this;
    // The source's state is copied into locals under its lock and only then stored under this
    // object's lock, so the two locks are never held together.
    std::vector<ServerInfo> lists[2];
    uint32_t entry, list, pass, attempts;
    {
        MutexLock g(other.lock_);
        lists[0] = other.servers_[0];
        lists[1] = other.servers_[1];
        entry = other.curEntry_;
        list = other.curList_;
        pass = other.passStart_;
        attempts = other.attempts_;
    }
    MutexLock g(lock_);
    servers_[0] = std::move(lists[0]);
    servers_[1] = std::move(lists[1]);
    curEntry_ = entry;
    curList_ = list;
    passStart_ = pass;
    attempts_ = attempts;
    return *this;
}

bool ServerInfos::operator==(const ServerInfos& other) const {
    // Compares copies so that each lock is taken alone while copying; reading both objects'
    // members directly would need both locks at once.
    ServerInfos a(*this), b(other);
    return a.servers_[0] == b.servers_[0] && a.servers_[1] == b.servers_[1] &&
           a.curEntry_ == b.curEntry_ && a.curList_ == b.curList_ && a.passStart_ == b.passStart_ &&
           a.attempts_ == b.attempts_;
}

// An out-of-range list or entry, which setList can leave after shrinking a list, is repaired by
// going back to 0; null comes back only when the current list is empty.
const ServerInfo* ServerInfos::current() {
    MutexLock g(lock_);
    if (curList_ > 1) curList_ = 0;
    std::vector<ServerInfo>& servers = servers_[curList_];
    if (servers.empty()) return nullptr;
    if (curEntry_ >= servers.size()) curEntry_ = 0;
    return &servers[curEntry_];
}

bool ServerInfos::current(ServerInfo* out) {
    MutexLock g(lock_);
    // lock_ is held over current() and the copy, so the entry copied is the one current() chose.
    const ServerInfo* info = current();
    if (info == nullptr) return false;
    *out = *info;
    return true;
}

// advancedOnce belongs to the caller: while it is 0, the advance sets the pass start to the entry
// it moves to and sets the flag to 1. With A,B in centre one the pass therefore runs A, B, A
// before switching, trying the first entry twice.
void ServerInfos::advance(int& advancedOnce) {
    MutexLock g(lock_);
    if (servers_[kCentreOne].empty()) {
        // Without a centre-one server there is nowhere to go; centre two is
        // only ever the fall-back of centre one.
        curList_ = 0;
        curEntry_ = 0;
        passStart_ = 0;
        attempts_ = 0;
        return;
    }
    if (servers_[kCentreTwo].empty()) {
        curList_ = 0;
        // Widened to 64 bits so curEntry_ + 1 cannot wrap to 0 before the modulo.
        curEntry_ = uint32_t((uint64_t(curEntry_) + 1) % servers_[kCentreOne].size());
        return;
    }
    if (curList_ > 1) curList_ = 0;
    // attempts_ counts advances in the current list. The pass normally ends when next comes back
    // to passStart_, and the cap of 3 * n ends it even when passStart_ lies beyond a shortened
    // list and can no longer be reached.
    ++attempts_;
    const uint64_t n = servers_[curList_].size();
    const uint32_t next = uint32_t((uint64_t(curEntry_) + 1) % n);
    if (attempts_ <= 3 * n) {
        if (advancedOnce == 0) {
            curEntry_ = next;
            passStart_ = next;
            advancedOnce = 1;
            return;
        }
        // With centre one A,B and pass start 1: from entry 1 next is 0, so move to A; from A next
        // is 1, equal to the pass start, so fall through and switch to centre two.
        if (next != passStart_) {
            curEntry_ = next;
            return;
        }
    }
    // The other list starts at entry 0 with pass start 0, so later passes try every entry once.
    // attempts_ is 1 because this switch counts as the first attempt there.
    curList_ = curList_ == 0 ? 1 : 0;
    curEntry_ = 0;
    passStart_ = 0;
    attempts_ = 1;
}

bool ServerInfos::isCentreOneEmpty() const {
    MutexLock g(lock_);
    return servers_[kCentreOne].empty();
}

std::vector<ServerInfo> ServerInfos::list(int which) const {
    // An invalid index gives an empty list without taking the lock.
    if (!ValidList(which)) return {};
    MutexLock g(lock_);
    return servers_[which];
}

void ServerInfos::setList(int which, std::vector<ServerInfo> servers) {
    if (!ValidList(which)) return;
    MutexLock g(lock_);
    servers_[which] = std::move(servers);
}

uint32_t ServerInfos::currentList() const {
    MutexLock g(lock_);
    return curList_;
}

uint32_t ServerInfos::currentEntry() const {
    MutexLock g(lock_);
    return curEntry_;
}

uint32_t ServerInfos::passStart() const {
    MutexLock g(lock_);
    return passStart_;
}

uint32_t ServerInfos::attempts() const {
    MutexLock g(lock_);
    return attempts_;
}

// Returns 0 or -1; a file that cannot be loaded is logged with its OS error.
int ServerInfos::ReadServerLists(const std::string& iniPath) {
    platform::IniFile ini;
    if (!ini.load(iniPath)) {
        velk::log(kModule, velk::LevelError, "读取配置文件“%s”失败：%d", iniPath.c_str(),
                  ini.error().osError);
        return -1;
    }
    return ReadServerLists(ini);
}

int ServerInfos::ReadServerLists(const platform::IniFile& ini) {
    // One lock covers both lists, so no reader sees centre one from the file beside centre two
    // from before.
    MutexLock g(lock_);
    bool ok = true;
    for (int which : {kCentreOne, kCentreTwo}) {
        // A missing count reads as -1 and stops reading. The lists are handled in order, so a
        // missing Servers1 leaves centre one already read and resized while centre two is
        // unchanged.
        int32_t count = ini.getInt(kCountSection, kCountKeys[which], -1);
        if (count == -1) return -1;
        if (count < -1 || count > kMaxServers) {
            velk::log(kModule, velk::LevelWarn, "服务器组%d的数量%d无效", which, int(count));
            return -1;
        }
        // resize keeps existing entries up to the new count, and readList then overwrites them
        // member by member.
        servers_[which].resize(size_t(count));
        // Faulty pieces in one list still let the other list be read; only the result reports
        // them.
        if (!readList(ini, which)) ok = false;
    }
    return ok ? 0 : -1;
}

bool ServerInfos::readList(const platform::IniFile& ini, int which) {
    const char* section = kListSections[which];
    // rawValue yields at most maxBytes bytes; a missing key gives an empty value, which splits
    // into one empty piece.
    auto pieces = [&](const char* key, size_t maxBytes) {
        return SplitPieces(ini.rawValue(section, key, maxBytes).value_or(std::string()));
    };
    const std::vector<std::string> ids = pieces("StationId", kStationIdMaxBytes);
    const std::vector<std::string> addrs = pieces("ServerAddr", kValueMaxBytes);
    const std::vector<std::string> ports = pieces("Port", kValueMaxBytes);
    const std::vector<std::string> comments = pieces("Comment", kValueMaxBytes);

    bool ok = true;
    std::vector<ServerInfo>& servers = servers_[which];
    for (size_t i = 0; i < servers.size(); ++i) {
        ServerInfo& s = servers[i];
        // Members are taken in order; the first missing piece empties its
        // member and leaves the rest of the entry as it was.
        if (i >= ids.size()) {
            s.stationId.clear();
            ok = false;
            continue;
        }
        s.stationId = platform::GbkToUtf8(ids[i]);
        if (i >= addrs.size()) {
            s.serverAddr.clear();
            ok = false;
            continue;
        }
        s.serverAddr = platform::GbkToUtf8(addrs[i]);
        if (i >= ports.size()) {
            s.port = 0;
            ok = false;
            continue;
        }
        // ParseInt's result is stored as read, even when the range check below fails.
        s.port = platform::IniFile::ParseInt(ports[i]);
        // A port that would wrap round (70000 as 4464) is not a server to
        // connect to: the list needs fixing.
        const int64_t port = platform::IniFile::ParseWideInt(ports[i]);
        if (port < 0 || port > 65535) ok = false;
        if (i >= comments.size()) {
            s.comment.clear();
            ok = false;
            continue;
        }
        s.comment = platform::GbkToUtf8(comments[i]);
    }
    return ok;
}

bool ServerInfos::storable(int which) const {
    // Counts the bytes each key would take: every value in GBK plus its separator. With 255
    // entries of empty station id, that key holds 255 bytes.
    size_t sizes[4] = {0, 0, 0, 0};
    const std::vector<ServerInfo>& servers = servers_[which];
    for (size_t i = 0; i < servers.size(); ++i) {
        const ServerInfo& s = servers[i];
        if (s.port < 0 || s.port > 65535) {
            // It would be refused when read back.
            velk::log(kModule, velk::LevelError,
                      "服务器组%d第%d项的端口%d不在0至65535之间，不能保存", which, int(i + 1),
                      int(s.port));
            return false;
        }
        for (const std::string* text : {&s.stationId, &s.serverAddr, &s.comment}) {
            if (HasSeparatorOrLineBreak(*text)) {
                velk::log(kModule, velk::LevelError,
                          "服务器组%d第%d项含有分隔符“|”或换行，不能保存", which, int(i + 1));
                return false;
            }
        }
        // Sizes are measured after conversion to GBK, the encoding written to the file.
        sizes[0] += platform::Utf8ToGbk(s.stationId).size() + 1;
        sizes[1] += platform::Utf8ToGbk(s.serverAddr).size() + 1;
        sizes[2] += std::to_string(s.port).size() + 1;
        sizes[3] += platform::Utf8ToGbk(s.comment).size() + 1;
    }
    const char* keys[4] = {"StationId", "ServerAddr", "Port", "Comment"};
    for (int k = 0; k < 4; ++k) {
        size_t limit = k == 0 ? kStationIdMaxBytes : kValueMaxBytes;
        if (sizes[k] > limit) {
            // The reader keeps only this much; a longer value would come back
            // cut short, with entries lost or a port changed.
            velk::log(kModule, velk::LevelError, "服务器组%d的%s超过%d字节，不能保存", which,
                      keys[k], int(limit));
            return false;
        }
    }
    return true;
}

// Loads the existing file first so other sections survive, and saves only when both lists were
// set, so a refused list leaves the file unchanged.
int ServerInfos::WriteServerLists(const std::string& iniPath) const {
    platform::IniFile ini;
    if (!ini.load(iniPath)) {
        velk::log(kModule, velk::LevelError, "读取配置文件“%s”失败：%d", iniPath.c_str(),
                  ini.error().osError);
        return -1;
    }
    if (WriteServerLists(ini) != 0) return -1;
    if (!ini.save(iniPath)) {
        velk::log(kModule, velk::LevelError, "写配置文件“%s”失败：%d", iniPath.c_str(),
                  ini.error().osError);
        return -1;
    }
    return 0;
}

int ServerInfos::WriteServerLists(platform::IniFile& ini) const {
    MutexLock g(lock_);
    // Both lists are checked before any key is set, so a refusal leaves ini as it was.
    if (!storable(kCentreOne) || !storable(kCentreTwo)) return -1;
    for (int which : {kCentreOne, kCentreTwo}) {
        const std::vector<ServerInfo>& servers = servers_[which];
        std::string ids, addrs, ports, comments;
        for (const ServerInfo& s : servers) {
            // Each piece is followed by a separator, the last one too, which is the form readList
            // splits: "a|b|".
            ids += s.stationId + kSeparator;
            addrs += s.serverAddr + kSeparator;
            ports += std::to_string(s.port) + kSeparator;
            comments += s.comment + kSeparator;
        }
        const char* section = kListSections[which];
        // The count goes first. && stops at the first setter that fails, and the method returns -1
        // with the earlier keys already set in ini.
        bool written = ini.setInt(kCountSection, kCountKeys[which], int64_t(servers.size())) &&
                       ini.setString(section, "StationId", ids) &&
                       ini.setString(section, "ServerAddr", addrs) &&
                       ini.setString(section, "Port", ports) &&
                       ini.setString(section, "Comment", comments);
        if (!written) return -1;
    }
    return 0;
}

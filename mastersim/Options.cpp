/*
 * Turns the command line into MasterOptions and a Command. ParseOptions walks the arguments once.
 * It handles bare flags and the two compare commands first, then treats every other "--" word as
 * an option whose value is the next argument. Values go through small parsers for numbers, times,
 * windows, rates, station accounts and timed TCP events and faults; each returns false on trailing
 * text or an out-of-range value. The first bad value ends parsing with a message in error. A run
 * is then checked for settings that cannot work together, and HelpText holds the usage text.
 */
#include "mastersim/Options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace mastersim {

namespace {

// strtod must consume the whole string. errno catches out-of-range results, and isfinite rejects
// "inf" and "nan", which strtod accepts. The empty check is needed because "" would otherwise
// pass: end would point straight at the terminator, giving 0.
bool ParseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Base 0 lets strtoll read decimal, 0x hex and leading-zero octal, so "0x25" and "37" give the
// same value and "010" gives 8. Without the empty check, "" would parse as 0.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseTime(const std::string& text, int32_t& out) {
    int64_t v = 0;
    // Prefixing "1" makes "093000" parse as 1093000, so its leading zero cannot switch base 0 to
    // octal. It also makes a sign or a leading space fail, and the range 1000000..1235959 already
    // bounds the hour to 23.
    if (text.size() != 6 || !ParseInt("1" + text, 1000000, 1235959, v)) return false;
    v -= 1000000;
    // For example, "093000" becomes 93000: hour 9, minute 30, second 0. "096000" is rejected
    // because its minute is 60.
    if (v / 10000 > 23 || v / 100 % 100 > 59 || v % 100 > 59) return false;
    out = int32_t(v);
    return true;
}

// "A:B" sets at = A and length = B. A may be 0 but B must be positive, so "5:0" fails.
bool ParseWindow(const std::string& text, Window& w) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    double a = 0, b = 0;
    if (!ParseDouble(text.substr(0, colon), a) || !ParseDouble(text.substr(colon + 1), b))
        return false;
    if (a < 0 || b <= 0) return false;
    w.at = a;
    w.length = b;
    return true;
}

// A probability: any finite value from 0 to 1 inclusive.
bool ParseRate(const std::string& text, double& out) {
    return ParseDouble(text, out) && out >= 0 && out <= 1.0;
}

// "KIND@AT" and what follows AT (a length, a server, an argument).
bool SplitTimed(const std::string& text, std::string& kind, double& at, std::string& rest) {
    const size_t atSign = text.find('@');
    if (atSign == std::string::npos || atSign == 0) return false;
    kind = text.substr(0, atSign);
    size_t end = atSign + 1;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.'))
        ++end;
    if (!ParseDouble(text.substr(atSign + 1, end - atSign - 1), at) || at < 0) return false;
    rest = text.substr(end);
    return true;
}

// "CODE[:TEXT]"
bool ParseCodeText(const std::string& text, int32_t& code, std::string& rest) {
    // With no colon, substr(0, npos) is the whole text and rest stays empty. "7:old password
    // wrong" gives code 7 and rest "old password wrong". --logon-code reuses this with rest as a
    // count.
    const size_t colon = text.find(':');
    int64_t n = 0;
    if (!ParseInt(text.substr(0, colon), INT32_MIN, INT32_MAX, n)) return false;
    code = int32_t(n);
    rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    return true;
}

}  // namespace

// Splits on ':' into 2 to 4 parts. getline drops a trailing empty part, so "id:" is a single part
// and fails, while "id::auth" keeps an empty password.
bool ParseStation(const std::string& text, StationAccount& out) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ':')) parts.push_back(item);
    if (parts.size() < 2 || parts.size() > 4 || parts[0].empty()) return false;
    // Reset only after the part count is known, so fields of an earlier account cannot leak into
    // this one.
    out = StationAccount{};
    out.id = parts[0];
    out.password = parts[1];
    if (parts.size() > 2) out.authId = parts[2];
    if (parts.size() > 3) {
        if (parts[3] != "initial") return false;
        out.initialPassword = true;
    }
    return true;
}

bool ParseTcpEvent(const std::string& text, TcpEvent& out) {
    std::string kind, rest;
    out = TcpEvent{};
    if (!SplitTimed(text, kind, out.at, rest)) return false;
    // Whatever follows the time must be empty or start with '='; arg is the part after '='. For
    // example, "notice@5=Closing" gives a Notice at 5 with text "Closing".
    const std::string arg = rest.empty() ? std::string() : rest.substr(1);
    if (!rest.empty() && rest[0] != '=') return false;
    if (kind == "notice") {
        out.kind = TcpEvent::Notice;
        out.text = arg;
        // A notice without text is refused.
        return !arg.empty();
    }
    if (kind == "version-query") {
        out.kind = TcpEvent::VersionQuery;
        // version-query takes no argument at all, not even an empty "=".
        return rest.empty();
    }
    if (kind == "disable") {
        out.kind = TcpEvent::DisabledIds;
        std::stringstream ss(arg);
        std::string id;
        while (std::getline(ss, id, ',')) out.ids.push_back(id);
        // One to 400 comma-separated ids. An empty argument yields no id and fails.
        return !out.ids.empty() && out.ids.size() <= 400;
    }
    if (kind == "upload") {
        // NAME[:MMDD]
        out.kind = TcpEvent::Upload;
        // rfind splits at the last colon, so "a:b:0213" gives name "a:b" and code 213. With no
        // colon the whole argument is the name and code keeps its default.
        const size_t colon = arg.rfind(':');
        out.text = arg.substr(0, colon);
        if (colon != std::string::npos) {
            int64_t n = 0;
            if (!ParseInt(arg.substr(colon + 1), 0, 9999, n)) return false;
            out.code = int32_t(n);
        }
        return !out.text.empty();
    }
    if (kind == "exit" || kind == "password-result") {
        out.kind = kind == "exit" ? TcpEvent::ExitNotice : TcpEvent::PasswordResult;
        // Both take CODE with optional text after a colon.
        return ParseCodeText(arg, out.code, out.text);
    }
    return false;
}

bool ParseTcpFault(const std::string& text, TcpFault& out) {
    std::string kind, rest;
    out = TcpFault{};
    if (!SplitTimed(text, kind, out.at, rest)) return false;
    // After the time, rest is "[+LEN][:SERVER]". SERVER 1..64 is stored 0-based, so
    // "restart@10+2:3" gives a Restart at 10 lasting 2 seconds on server index 2. Without
    // ":SERVER", server keeps TcpFault's default.
    const size_t colon = rest.find(':');
    std::string length = rest.substr(0, colon);
    // A length must be written with '+' and be positive, so "cut@4-1" fails here.
    if (!length.empty()) {
        if (length[0] != '+' || !ParseDouble(length.substr(1), out.length) || out.length <= 0)
            return false;
    }
    if (colon != std::string::npos) {
        int64_t server = 0;
        if (!ParseInt(rest.substr(colon + 1), 1, 64, server)) return false;
        out.server = int(server) - 1;
    }
    struct Kind {
        const char* name;
        TcpFault::Kind kind;
        bool lasts;
    } kinds[] = {
        {"refuse", TcpFault::Refuse, true},        {"cut", TcpFault::Cut, false},
        {"stall-send", TcpFault::StallSend, true}, {"stall-read", TcpFault::StallRead, true},
        {"restart", TcpFault::Restart, true},      {"disorder", TcpFault::Disorder, false}};
    // Matching is by exact name. "refuse@4" fails because refuse needs a length, and "cut@4+1"
    // fails because cut happens once and takes none.
    for (const Kind& k : kinds) {
        if (kind != k.name) continue;
        out.kind = k.kind;
        // A fault that lasts needs its length; the others happen once.
        return k.lasts == (out.length > 0);
    }
    // An unknown fault kind.
    return false;
}

// Each item must parse as 0..255 and pass ValidEncoding. For example, "0x25" or "0,16,37". Empty
// text gives no item and fails. An empty item in the middle, as in "0x25,,0", fails in ParseInt.
bool ParseEncodingList(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        int64_t v = 0;
        if (!ParseInt(item, 0, 255, v) || !ValidEncoding(uint8_t(v))) return false;
        out.push_back(uint8_t(v));
    }
    return !out.empty();
}

// The usage text printed for --help, with each option's default in parentheses.
std::string HelpText() {
    return R"(tavrel-master: the stand-in master station. Sends a generated market on the
two multicast channels (2000011 and 2100011) over loopback, as the master
station does, serves the TCP session on loopback servers when asked, and can
write the tables the station should end up with.

Usage: tavrel-master [options]
       tavrel-master --compare TRUTHDIR TABLEDIR [--converged]
       tavrel-master --compare-files TRUTHDIR PROGDIR BULLETINDIR DATADIR

Network (traffic never leaves this machine):
  --group1 ADDR         primary channel's group (239.20.0.11)
  --port1 N             primary channel's port (4003)
  --group2 ADDR         backup channel's group (239.21.0.11)
  --port2 N             backup channel's port (4003)
  --interface ADDR      sending interface, a 127.x.x.x address (127.0.0.1)
  --ttl N               0 or 1 (1); multicast loop is always on

Market and schedule:
  --securities N        number of securities (8000)
  --seed N              makes a run repeatable (1)
  --round-interval S    seconds between NQHQ.DBF rounds, NQXYXX.DBF deltas and
                        NQZSXX.DBF rounds (3); 0 = rounds back to back
  --info-interval S     seconds between NQXX.DBF rounds (15)
  --base-interval S     seconds between NQXYXX.DBF base rounds (30)
  --status-interval S   seconds between system information and market
                        state packets (5); a new state goes out at once
  --day-speed X         market seconds per real second (180: a trading day
                        in about two minutes)
  --start-time HHMMSS   market time at the start (090000)
  --end-time HHMMSS     the day is over at this market time (153000)
  --date YYYYMMDD       trading date (today)
  --version NEWEST[,MINIMUM]  version pair of the system information
                        (20170213,20170213)
  --zsxx                also send NQZSXX.DBF (type 24); with TCP servers, to
                        the stations that subscribe to it only
  --fgksbxx             make NQFGKSBXX.DBF rounds (type 26, TCP only)
  --fgkcjxx             make NQFGKCJXX.DBF trades (type 27, TCP only), sent to
                        each subscriber from the number it holds
  --trade-rate N        non-public trades per second while the market is
                        open (5)
  --duration S          stop after S seconds (0: when the day is over)

Sending:
  --rate N              packets per second on each channel (2000); 0 = as
                        fast as possible
  --encoding LIST       flags of the packets, used in turn, e.g. 0x25 or
                        0x00,0x10,0x24,0x25 (0x01 zlib, 0x04 RC6, 0x10 CRC-32,
                        0x20 Adler-32; default 0x00,0x10,0x20,0x24,0x25,0x21,
                        0x15,0x11)
  --zlib-level N        zlib compression level, 0-9 (6)
  --replay-rounds K     make K NQHQ.DBF rounds once and send them in turn
                        (load runs)
  --special-alone       send an NQHQ.DBF round's special record in a packet
                        of its own (always so with --replay-rounds)
  --first-seq N         first sequence number of each channel (1)

Files:
  --files               also broadcast the standard set of files: an upgrade
                        (8012 bytes), an announcement (1 byte, a GBK name), a
                        notice for today (8011 bytes), a notice of an earlier
                        day in its dated sub-directory, an empty other file,
                        and a big plain file in nested sub-directories
  --file-big-size N     bytes of the big file (3000000)
  --file-repeat N       send every file N times (1); the later times are
                        unchanged resends, which the station skips
  --file-fault KIND     none, repeat, reorder or loss: a chunk sent twice,
                        two chunks swapped, or a chunk left out, in the first
                        transmission of every file (a file then needs
                        --file-repeat 3: its next transmission meets the
                        broken one and is given up too)
  --file-join-late      the first transmission of every file goes without its
                        first chunk, as a station that joined late sees it
  --file-start S        seconds after the start when the files begin (0.5)
  --file-interval S     seconds between transmissions (0.5)

TCP servers (127.0.0.1 only):
  --tcp-port N          a server on this port; repeat for several (0: the
                        system picks one; see --tcp-port-file)
  --tcp-listen ADDR     their address, a 127.x.x.x address (127.0.0.1)
  --tcp-port-file FILE  write the servers' ports there, one a line
  --no-multicast        send nothing on the multicast channels
  --station ID:PASSWORD[:AUTHID[:initial]]
                        a station that may log on (repeatable); without any,
                        every station and password is accepted. "initial":
                        log-ons get code 7 until the password is changed
  --logon-code CODE[:N] answer the first N log-ons (all) with CODE
  --password-code CODE  answer every password change with CODE (else 11, or 8
                        when the old password is wrong)
  --tcp-idle S          an idle packet after S seconds without sending (5)
  --tcp-linger S        at the end, wait up to S seconds for the stations to
                        take everything (10)
  --tcp-wait S          start the schedule once a station has subscribed (or
                        after S seconds), so that it sees the whole day
  --tcp-event KIND@AT[=ARG]   a session message AT seconds after the start
                        (repeatable): notice@T=TEXT, version-query@T,
                        disable@T=ID[,ID...], exit@T=CODE[:TEXT],
                        password-result@T=CODE[:TEXT], upload@T=NAME[:MMDD]
                        (a file request: #LogFile, #CfgFile or a file below
                        the station's data path; the answer is checked and
                        put together)
  --upload-dir DIR      write the files stations upload there
  --tcp-fault KIND@AT[+LEN][:SERVER]   a fault (repeatable): refuse@T+L,
                        cut@T (a packet cut in the middle, then the close),
                        stall-send@T+L, stall-read@T+L, restart@T+L (the
                        server and its connections go for L seconds),
                        disorder@T (two trades swapped); SERVER counts from 1

Faults:
  --loss R              probability that a datagram is lost (0..1)
  --duplicate R         ... that it is sent twice
  --reorder R           ... that it is sent after the next one
  --corrupt R           ... that it is damaged: a payload byte when it has a
                        checksum, else its last byte cut off
  --fault-window A:B    the rates apply from second A to second B (always)
  --fault-channel C     primary, backup or both (both)
  --silence-primary A:L the primary channel sends nothing from second A for
                        L seconds (its packets are not numbered either)
  --stop-both A:L       the master station stops both channels from second A
                        for L seconds (its schedule pauses too)

Output:
  --truth DIR           at the end, write DIR/<table>.truth (the records the
                        station should hold) and DIR/expect.txt (counters,
                        rounds, what the station should have counted)
  --round-log FILE      write "round N MONOTONIC_NS" for the last datagram
                        of every NQHQ.DBF round
  --progress S          a progress line every S seconds (5); 0 = none
  --help                this text

--compare reads TRUTHDIR/*.truth and compares each table with the file of
the same name in TABLEDIR, field by field; exit status 0 when all are
equal. --converged compares declaration tables by key (after faults).
--compare-files checks every file of TRUTHDIR/files/manifest.txt (written by
--truth with --files) in the station's program, bulletin and data
directories: its bytes and its modification time; exit status 0 when all
are there and equal.
SIGINT or SIGTERM ends a run: the rounds under way are completed, the truth
is written and a summary printed.
)";
}

// Returns Help as soon as --help or -h appears, even after other options. --compare and
// --compare-files only set the command, so later options still apply. Every failure fills error
// and returns Error.
Command ParseOptions(const std::vector<std::string>& args, MasterOptions& o, std::string& error) {
    Command command = Command::Run;
    // Writes the message and yields Error, so each check can end with return bad(a, v).
    auto bad = [&](const std::string& option, const std::string& value) {
        error = "invalid value '" + value + "' for " + option;
        return Command::Error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto flag = [&](const char* name) { return a == name; };
        if (flag("--help") || flag("-h")) return Command::Help;
        if (flag("--zsxx")) {
            o.sim.zsxx = true;
            continue;
        }
        if (flag("--fgksbxx")) {
            o.sim.fgksbxx = true;
            continue;
        }
        if (flag("--fgkcjxx")) {
            o.sim.fgkcjxx = true;
            continue;
        }
        if (flag("--no-multicast")) {
            o.tcp.multicast = false;
            continue;
        }
        if (flag("--special-alone")) {
            o.sim.specialAlone = true;
            continue;
        }
        if (flag("--converged")) {
            o.converged = true;
            continue;
        }
        if (flag("--compare")) {
            // Two more arguments must follow. With args of size 3 and i = 0, i + 2 = 2 < 3 passes.
            if (i + 2 >= args.size()) {
                error = "--compare needs a truth directory and a table directory";
                return Command::Error;
            }
            o.compareTruth = args[++i];
            o.compareTables = args[++i];
            command = Command::Compare;
            continue;
        }
        if (flag("--files")) {
            o.files.enabled = true;
            continue;
        }
        if (flag("--file-join-late")) {
            o.files.joinLate = true;
            continue;
        }
        if (flag("--compare-files")) {
            // Four directory arguments must follow, checked the same way.
            if (i + 4 >= args.size()) {
                error =
                    "--compare-files needs a truth directory and the station's program, "
                    "bulletin and data directories";
                return Command::Error;
            }
            o.compareTruth = args[++i];
            o.compareDirs.program = args[++i];
            o.compareDirs.bulletin = args[++i];
            o.compareDirs.data = args[++i];
            command = Command::CompareFiles;
            continue;
        }
        // Tests whether a starts with "--"; anything else here is a stray argument.
        if (a.rfind("--", 0) != 0) {
            error = "unexpected argument '" + a + "' (see --help)";
            return Command::Error;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value (see --help)";
            return Command::Error;
        }
        // Taking the value with ++i makes the loop's own ++i step past it.
        const std::string v = args[++i];
        int64_t n = 0;
        double d = 0;
        if (flag("--group1")) {
            o.groups[0] = v;
        } else if (flag("--group2")) {
            o.groups[1] = v;
        } else if (flag("--port1") || flag("--port2")) {
            if (!ParseInt(v, 1, 65535, n)) return bad(a, v);
            // Both ports share one range check; the flag picks index 0 or 1.
            o.ports[flag("--port1") ? 0 : 1] = uint16_t(n);
        } else if (flag("--interface")) {
            o.interfaceAddr = v;
        } else if (flag("--ttl")) {
            if (!ParseInt(v, 0, 1, n)) return bad(a, v);
            o.ttl = int(n);
        } else if (flag("--securities")) {
            if (!ParseInt(v, 1, 200000, n)) return bad(a, v);
            o.sim.securities = int(n);
        } else if (flag("--seed")) {
            // One seed drives both the market and the datagram faults, so a run and its faults
            // repeat together.
            if (!ParseInt(v, 0, INT64_MAX, n)) return bad(a, v);
            o.sim.seed = uint64_t(n);
            o.faults.seed = uint64_t(n);
        } else if (flag("--round-interval")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.sim.roundInterval = d;
        } else if (flag("--info-interval")) {
            if (!ParseDouble(v, d) || d <= 0) return bad(a, v);
            o.sim.infoInterval = d;
        } else if (flag("--base-interval")) {
            if (!ParseDouble(v, d) || d <= 0) return bad(a, v);
            o.sim.baseInterval = d;
        } else if (flag("--status-interval")) {
            if (!ParseDouble(v, d) || d <= 0) return bad(a, v);
            o.sim.statusInterval = d;
        } else if (flag("--day-speed")) {
            // 0 is accepted here but needs --duration, checked after the loop.
            if (!ParseDouble(v, d) || d < 0 || d > 1e6) return bad(a, v);
            o.sim.daySpeed = d;
        } else if (flag("--start-time")) {
            if (!ParseTime(v, o.sim.startTime)) return bad(a, v);
        } else if (flag("--end-time")) {
            if (!ParseTime(v, o.sim.endTime)) return bad(a, v);
        } else if (flag("--date")) {
            // The month must be 1..12 and the day 1..31; for example, 20171301 is rejected by its
            // month 13.
            if (!ParseInt(v, 19700101, 29991231, n) || n / 100 % 100 < 1 || n / 100 % 100 > 12 ||
                n % 100 < 1 || n % 100 > 31)
                return bad(a, v);
            o.sim.tradingDate = int32_t(n);
        } else if (flag("--version")) {
            // "20170213" gives newest = minimum = 20170213; "20180101,20170213" gives the two
            // separately.
            const size_t comma = v.find(',');
            int64_t newest = 0, minimum = 0;
            if (!ParseInt(v.substr(0, comma), 0, 99999999, newest)) return bad(a, v);
            minimum = newest;
            if (comma != std::string::npos && !ParseInt(v.substr(comma + 1), 0, 99999999, minimum))
                return bad(a, v);
            o.sim.versionNewest = int32_t(newest);
            o.sim.versionMinimum = int32_t(minimum);
        } else if (flag("--duration")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.duration = d;
        } else if (flag("--rate")) {
            // 10e6 is ten million packets per second.
            if (!ParseDouble(v, d) || d < 0 || d > 10e6) return bad(a, v);
            o.rate = d;
        } else if (flag("--encoding")) {
            if (!ParseEncodingList(v, o.sim.encodings)) return bad(a, v);
        } else if (flag("--zlib-level")) {
            if (!ParseInt(v, 0, 9, n)) return bad(a, v);
            o.sim.zlibLevel = int(n);
        } else if (flag("--replay-rounds")) {
            if (!ParseInt(v, 0, 1000, n)) return bad(a, v);
            o.sim.replayRounds = int(n);
        } else if (flag("--first-seq")) {
            // Starts at 1; UINT32_MAX fits the int64 range of ParseInt.
            if (!ParseInt(v, 1, UINT32_MAX, n)) return bad(a, v);
            o.firstSeq = uint32_t(n);
        } else if (flag("--loss")) {
            if (!ParseRate(v, o.faults.loss)) return bad(a, v);
        } else if (flag("--duplicate")) {
            if (!ParseRate(v, o.faults.duplicate)) return bad(a, v);
        } else if (flag("--reorder")) {
            if (!ParseRate(v, o.faults.reorder)) return bad(a, v);
        } else if (flag("--corrupt")) {
            if (!ParseRate(v, o.faults.corrupt)) return bad(a, v);
        } else if (flag("--fault-window")) {
            // Unlike --silence-primary, the second number here is an end time. "10:25" becomes
            // Window{10, 15}, and until must exceed from.
            const size_t colon = v.find(':');
            double from = 0, until = 0;
            if (colon == std::string::npos || !ParseDouble(v.substr(0, colon), from) ||
                !ParseDouble(v.substr(colon + 1), until) || from < 0 || until <= from)
                return bad(a, v);
            o.faults.faults = Window{from, until - from};
        } else if (flag("--fault-channel")) {
            if (v == "primary") {
                o.faults.onPrimary = true;
                o.faults.onBackup = false;
            } else if (v == "backup") {
                o.faults.onPrimary = false;
                o.faults.onBackup = true;
            } else if (v == "both") {
                o.faults.onPrimary = o.faults.onBackup = true;
            } else {
                return bad(a, v);
            }
        } else if (flag("--silence-primary")) {
            if (!ParseWindow(v, o.faults.silencePrimary)) return bad(a, v);
        } else if (flag("--stop-both")) {
            if (!ParseWindow(v, o.stopBoth)) return bad(a, v);
        } else if (flag("--trade-rate")) {
            if (!ParseDouble(v, d) || d < 0 || d > 100000) return bad(a, v);
            o.sim.tradeRate = d;
        } else if (flag("--tcp-port")) {
            // Port 0 lets the system choose. At most 64 servers, the range --tcp-fault accepts for
            // SERVER.
            if (!ParseInt(v, 0, 65535, n) || o.tcp.ports.size() >= 64) return bad(a, v);
            o.tcp.ports.push_back(uint16_t(n));
        } else if (flag("--tcp-listen")) {
            o.tcp.listenAddr = v;
        } else if (flag("--tcp-port-file")) {
            o.tcp.portFile = v;
        } else if (flag("--station")) {
            StationAccount s;
            if (!ParseStation(v, s)) return bad(a, v);
            o.tcp.stations.push_back(s);
        } else if (flag("--logon-code")) {
            int32_t code = 0;
            std::string count;
            // CODE[:N] with code 0..255 and N 1..1000000. Without N, logonCount is 0, the "all
            // log-ons" of the help text.
            if (!ParseCodeText(v, code, count) || code < 0 || code > 255) return bad(a, v);
            if (!count.empty() && !ParseInt(count, 1, 1000000, n)) return bad(a, v);
            o.tcp.logonCode = code;
            o.tcp.logonCount = count.empty() ? 0 : int(n);
        } else if (flag("--password-code")) {
            if (!ParseInt(v, 0, 255, n)) return bad(a, v);
            o.tcp.passwordCode = int32_t(n);
        } else if (flag("--tcp-idle")) {
            if (!ParseDouble(v, d) || d <= 0) return bad(a, v);
            o.tcp.idleInterval = d;
        } else if (flag("--upload-dir")) {
            o.tcp.uploadDir = v;
        } else if (flag("--tcp-wait")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.tcp.waitForStation = d;
        } else if (flag("--tcp-linger")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.tcp.linger = d;
        } else if (flag("--tcp-event")) {
            TcpEvent e;
            if (!ParseTcpEvent(v, e)) return bad(a, v);
            o.tcp.events.push_back(e);
        } else if (flag("--tcp-fault")) {
            TcpFault f;
            if (!ParseTcpFault(v, f)) return bad(a, v);
            o.tcp.faults.push_back(f);
        } else if (flag("--file-big-size")) {
            // The big file is at most 1 << 30 bytes.
            if (!ParseInt(v, 0, 1 << 30, n)) return bad(a, v);
            o.files.bigSize = size_t(n);
        } else if (flag("--file-repeat")) {
            if (!ParseInt(v, 1, 1000, n)) return bad(a, v);
            o.files.repeat = int(n);
        } else if (flag("--file-fault")) {
            if (!ParseFileFault(v, o.files.fault)) return bad(a, v);
        } else if (flag("--file-start")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.files.startAt = d;
        } else if (flag("--file-interval")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.files.interval = d;
        } else if (flag("--truth")) {
            o.truthDir = v;
        } else if (flag("--round-log")) {
            o.roundLog = v;
        } else if (flag("--progress")) {
            if (!ParseDouble(v, d) || d < 0) return bad(a, v);
            o.progressEvery = d;
        } else {
            error = "unknown option " + a + " (see --help)";
            return Command::Error;
        }
    }
    // These checks apply to Run only, so the compare commands skip them. An end time not after the
    // start is allowed when --duration bounds the run.
    if (o.sim.endTime <= o.sim.startTime && o.duration == 0 && command == Command::Run) {
        error = "--end-time must be after --start-time, or give --duration";
        return Command::Error;
    }
    // Without multicast, a run needs a TCP server, as reported by o.tcp.enabled().
    if (command == Command::Run && !o.tcp.multicast && !o.tcp.enabled()) {
        error = "--no-multicast needs at least one --tcp-port";
        return Command::Error;
    }
    // The non-public tables go only over TCP, so either flag needs a server.
    if (command == Command::Run && (o.sim.fgksbxx || o.sim.fgkcjxx) && !o.tcp.enabled()) {
        error = "--fgksbxx and --fgkcjxx need a --tcp-port: those tables go over TCP only";
        return Command::Error;
    }
    // With no day speed the run needs --duration to end.
    if (o.sim.daySpeed == 0 && o.duration == 0 && command == Command::Run) {
        error = "with --day-speed 0 the day never ends: give --duration";
        return Command::Error;
    }
    return command;
}

}  // namespace mastersim

/*
 * Turns tavrel-monitor's argument list into a MonitorOptions and also holds the usage text.
 * ParseMonitorOptions walks the arguments once. Number values go to ParseNumber or ParseSeconds,
 * query names go to QueryTypeOf, and the single HOST:PORT is split only after every option has
 * been read. Each refusal returns false and leaves a message in error.
 */
#include "tools/MonitorOptions.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

// Accepts plain decimal digits only, so signs, spaces and points are refused. The nine-digit cap
// keeps the value below 10^9, which fits a long even where long is 32 bits, so strtol cannot
// overflow. On refusal, out is left untouched.
bool ParseNumber(const std::string& text, long min, long max, long* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

// Seconds with at most three decimals, as milliseconds.
bool ParseSeconds(const std::string& text, long minMs, long maxMs, long* outMs) {
    // Splits at the first point. For "1.5", whole is "1" and frac is "5"; frac is padded to "500",
    // giving 1*1000+500 = 1500 ms.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
    // A fourth decimal ("0.1234") and a trailing point ("1.", ".") are refused. A second point
    // stays in frac and fails its digit check.
    if (frac.size() > 3 || (point != std::string::npos && frac.empty())) return false;
    long w = 0, f = 0;
    // An empty whole part is allowed only after a point, so ".5" gives 500 ms while empty text
    // fails. The cap of 1000000 keeps w*1000 within 32 bits.
    if (whole.empty() ? point == std::string::npos : !ParseNumber(whole, 0, 1000000, &w))
        return false;
    if (!frac.empty()) {
        frac.resize(3, '0');
        if (!ParseNumber(frac, 0, 999, &f)) return false;
    }
    const long ms = w * 1000 + f;
    if (ms < minMs || ms > maxMs) return false;
    *outMs = ms;
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Matching ignores case and tries both the short name and the full type, so "RunStatus" and
// "queryrunstatus" both give QUERYRUNSTATUS. An empty name matches nothing and yields the empty
// string.
std::string QueryTypeOf(const std::string& name) {
    static const struct {
        const char* type;
        const char* shortName;
    } kQueries[] = {
        {"QUERYRUNSTATUS", "runstatus"},
        {"QUERYSTATICSTATUS", "staticstatus"},
        {"QUERYDATETIME", "datetime"},
        {"QUERYVERSION", "version"},
        {"QUERYSUPPORTEDVERSION", "supportedversion"},
        {"HEARTBEAT", "heartbeat"},
    };
    const std::string n = Lower(name);
    for (const auto& q : kQueries) {
        if (n == q.shortName || n == Lower(q.type)) return q.type;
    }
    if (n == "run" || n == "status") return "QUERYRUNSTATUS";
    if (n == "static") return "QUERYSTATICSTATUS";
    return std::string();
}

// The defaults named here (runstatus, 5 s) are set in ParseMonitorOptions and MonitorOptions, and
// must be kept in step with them by hand.
std::string MonitorUsage() {
    return R"(tavrel-monitor: asks a running Tavrel station for its status over the
monitor port and prints the reply as a table.

Usage: tavrel-monitor HOST:PORT [options]

  HOST:PORT            the station's queryLsnAddr and queryLsnPort
  --watch SECONDS      ask again every SECONDS seconds (0.1 or more) until
                       interrupted
  --query NAME[,...]   what to ask, in order (runstatus unless given):
                         runstatus     counters, channels, market, tables
                         staticstatus  program version and system type
                         datetime      the station's local date and time
                         version       the protocol version in use
                         supportedversion  the protocol versions it speaks
                         heartbeat     a keep-alive, answered at once
  --raw                the replies as the station sent them
  --timeout SECONDS    how long to wait for a connection or a reply (5)
  --help               this text

The station serves at most three monitor clients at a time and drops a
client that sends nothing for 30 seconds (--watch keeps the connection and
reconnects when it was dropped). Exit status: 0, 1 when the station could not
be asked, 2 for a wrong command line.
)";
}

// Options may sit before or after the target. A later --watch or --timeout overrides an earlier
// one, while each --query appends.
bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions* o,
                         std::string* error) {
    *o = MonitorOptions();
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and moves i past it, so that value is never read as
        // an option or a target.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        long n = 0;
        // Returns at once, so the rest of the line, even a missing target, goes unchecked.
        if (a == "--help" || a == "-h") {
            o->help = true;
            return true;
        } else if (a == "--raw") {
            o->raw = true;
        } else if (a == "--watch") {
            if (!value(&v)) return false;
            if (!ParseSeconds(v, 100, 86400000, &n)) {
                *error = "--watch takes seconds from 0.1 to 86400, not " + v;
                return false;
            }
            o->watchMs = int(n);
        } else if (a == "--timeout") {
            if (!value(&v)) return false;
            if (!ParseNumber(v, 1, 3600, &n)) {
                *error = "--timeout takes whole seconds from 1 to 3600, not " + v;
                return false;
            }
            o->timeoutMs = int(n) * 1000;
        } else if (a == "--query") {
            if (!value(&v)) return false;
            std::stringstream ss(v);
            std::string name;
            // A leading or doubled comma yields an empty name, which QueryTypeOf refuses.
            while (std::getline(ss, name, ',')) {
                const std::string type = QueryTypeOf(name);
                if (type.empty()) {
                    *error = "unknown query " + name + " (see --help)";
                    return false;
                }
                o->queries.push_back(type);
            }
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1) {
        *error = positional.empty() ? "give the station as HOST:PORT" : "one HOST:PORT only";
        return false;
    }
    const std::string& target = positional[0];
    long n = 0;
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 ||
        !ParseNumber(target.substr(colon + 1), 1, 65535, &n)) {
        *error = "give the station as HOST:PORT (a port from 1 to 65535), not " + target;
        return false;
    }
    o->host = target.substr(0, colon);
    o->port = uint16_t(n);
    // The default is added only when no --query gave a name, so any --query replaces runstatus
    // rather than adding to it.
    if (o->queries.empty()) o->queries.push_back("QUERYRUNSTATUS");
    return true;
}

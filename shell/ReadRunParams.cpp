#include "shell/ReadRunParams.h"

#include <cstdlib>
#include <cstring>

#include "platform/SmallFile.h"
#include "runtime/RunParams.h"
#include "runtime/Util.h"

namespace {

constexpr const char* kModule = "Tavrel";
// A line is read in pieces of at most this many characters.
constexpr int kLineChars = 199;
constexpr size_t kTokenChars = 79;
// Besides the documented separators, a carriage return ends a token: a file
// written on Windows ends its lines with CR LF.
constexpr const char* kSeparators = " ,[]=\t\n\r";

using velk::RunParams;
using Field = std::atomic<int16_t> RunParams::*;

struct Key {
    const char* name;
    Field field;
    bool isNumber;
};

constexpr Key kKeys[] = {
    {"testPerformance", &RunParams::testPerformance, false},
    {"DebugNewRoundSw", &RunParams::DebugNewRoundSw, false},
    {"DebugRecNoSw", &RunParams::DebugRecNoSw, false},
    {"saveFirstRoundQuota", &RunParams::saveFirstRoundQuota, false},
    {"saveClosedRoundQuota", &RunParams::saveClosedRoundQuota, false},
    {"savePerRound", &RunParams::savePerRound, false},
    {"fileLogLevel", &RunParams::fileLogLevel, true},
    {"viewLogLevel", &RunParams::viewLogLevel, true},
    {"checkTraffic", &RunParams::checkTraffic, false},
};

void SetDefaults(RunParams& p) {
    p.testPerformance = 0;
    p.DebugRecNoSw = 0;
    p.saveFirstRoundQuota = 0;
    p.saveClosedRoundQuota = 0;
    p.savePerRound = 0;
    p.fileLogLevel = 200;
    p.viewLogLevel = 300;
    p.checkTraffic = 1;
}

// A level read as a decimal number (leading digits, as atoi reads them) and
// stored in the 16 bits it has, as the record always kept it.
int16_t ParseLevel(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return int16_t(uint16_t(uint64_t(v)));
}

const Key* FindKey(const std::string& name) {
    for (const Key& k : kKeys) {
        if (velk::util::SameTextNoCase(name, k.name) == 0) return &k;
    }
    return nullptr;
}

// Hands out the file's lines as a C library's line reader would: each at
// most kLineChars characters (a longer line comes in several pieces), the
// line feed kept.
class LineReader {
  public:
    explicit LineReader(const std::string& text) : text_(text) {}
    // False at the end of the text.
    bool next(char* line) {
        size_t n = 0;
        while (n < size_t(kLineChars) && pos_ < text_.size()) {
            const char c = text_[pos_++];
            line[n++] = c;
            if (c == '\n') break;
        }
        line[n] = '\0';
        return n > 0;
    }

  private:
    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace

void ReadRunParams(const std::string& path, velk::SimpleLogger::ILogAppender* fileAppender) {
    RunParams& params = RunParams::instance();
    // Read whole, and only when it is a small regular file: a FIFO or a
    // device in its place must not hold the station, at start or at any
    // reload.
    std::string text;
    const platform::SmallFileResult result =
        platform::ReadSmallFile(path, kMaxRunParamsBytes, &text);
    if (result == platform::SmallFileResult::NotFound) {
        SetDefaults(params);
        return;
    }
    if (result != platform::SmallFileResult::Ok) {
        velk::log(kModule, velk::LevelInfo, "unable to open config file('%s')!", path.c_str());
        if (result == platform::SmallFileResult::NotRegular) {
            velk::log(kModule, velk::LevelInfo, "config file('%s') is not a regular file!",
                      path.c_str());
        } else if (result == platform::SmallFileResult::TooLarge) {
            velk::log(kModule, velk::LevelInfo, "config file('%s') is larger than %u bytes!",
                      path.c_str(), unsigned(kMaxRunParamsBytes));
        }
        return;
    }
    LineReader reader(text);
    char line[kLineChars + 1];
    int lineNo = 0;
    while (reader.next(line)) {
        ++lineNo;
        char* save = nullptr;
        const char* first = strtok_r(line, kSeparators, &save);
        if (first == nullptr || first[0] == '#') continue;
        const std::string key = std::string(first).substr(0, kTokenChars);
        const char* second = strtok_r(nullptr, kSeparators, &save);
        if (second == nullptr) {
            velk::log(kModule, velk::LevelInfo, "invalid configure(line %d): no value specified!",
                      lineNo);
            return;
        }
        const std::string value = std::string(second).substr(0, kTokenChars);
        const Key* k = FindKey(key);
        if (k == nullptr) {
            velk::log(kModule, velk::LevelInfo,
                      "invalid vonfig(line %d): unknown parameter name '%s'!", lineNo, key.c_str());
            return;
        }
        const int16_t v = k->isNumber ? ParseLevel(value) : int16_t(velk::util::ParseSwitch(value));
        (params.*(k->field)).store(v);
    }
    if (fileAppender != nullptr) fileAppender->setLevel(params.fileLogLevel.load());
}

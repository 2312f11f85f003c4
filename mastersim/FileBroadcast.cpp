/*
 * Simulates the master station's file broadcast. StandardFileSet builds a fixed set of files.
 * FilePackets cuts each file into type-41 chunks whose plaintext header carries the name,
 * subdirectory, category, time, total length, offset and date. FileSchedule plans every file once
 * per round and releases transmissions at startAt plus index times interval. It applies the chosen
 * fault only to the first round, so later rounds can repair it. WriteFileTruth records the
 * expected contents and a manifest, and CompareFiles checks the station's directories against that
 * manifest.
 */
#include "mastersim/FileBroadcast.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mastersim/Layout.h"
#include "mastersim/Rng.h"
#include "platform/Text.h"
#include "runtime/ByteCodec.h"
#include "runtime/Util.h"

namespace mastersim {

namespace {

constexpr const char* kManifest = "files/manifest.txt";

std::string Trimmed(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\\')) --e;
    return s.substr(b, e - b);
}

std::string SlashSeparated(const std::string& subDir) {
    std::string out, part;
    auto flush = [&] {
        if (!part.empty()) out += (out.empty() ? "" : "/") + part;
        part.clear();
    };
    for (char c : Trimmed(subDir)) {
        if (c == '\\' || c == '/') {
            flush();
        } else {
            part += c;
        }
    }
    flush();
    return out;
}

// Copies at most 64 GBK bytes. A shorter name is followed by the buffer's zeros, and a 64-byte
// name has no terminator.
void PutName(uint8_t* at, const std::string& utf8) {
    const std::string gbk = platform::Utf8ToGbk(utf8);
    std::memcpy(at, gbk.data(), std::min<size_t>(64, gbk.size()));
}

std::vector<uint8_t> Random(size_t n, Rng& rng) {
    std::vector<uint8_t> b(n);
    // Each draw gives 8 bytes, lowest byte first, and only part of the last draw is used when n is
    // not a multiple of 8.
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng.next();
        for (size_t k = 0; k < 8 && i + k < n; ++k) b[i + k] = uint8_t(v >> (8 * k));
    }
    return b;
}

// Text that a notice or an announcement would hold, for a file of n bytes.
std::vector<uint8_t> Text(size_t n, const std::string& line) {
    const std::string gbk = platform::Utf8ToGbk(line + "\r\n");
    std::vector<uint8_t> b(n);
    // The line repeats cyclically and is cut at n bytes, possibly inside a GBK character. The
    // appended CR LF keeps gbk non-empty for the modulo.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(gbk[i % gbk.size()]);
    return b;
}

// A date before today in the same year (the last day of the year before
// when today is the first of January).
int32_t EarlierDate(int32_t today) {
    // today is yyyymmdd: 20240301 gives 20240101, and 20240101 gives 20231231.
    const int32_t year = today / 10000;
    return today == year * 10000 + 101 ? (year - 1) * 10000 + 1231 : year * 10000 + 101;
}

}  // namespace

const char* RoleName(FileRole role) {
    switch (role) {
        case FileRole::Program:
            return "program";
        case FileRole::Bulletin:
            return "bulletin";
        case FileRole::Data:
            return "data";
    }
    // Reached only for a value outside the enumerators.
    return "data";
}

Destination DestinationOf(const BroadcastFile& f, int32_t today) {
    // Category 1 always goes to the program directory under a fixed name, whatever its own name
    // and subdirectory.
    if (f.category == 1) return {FileRole::Program, "Tavrel_Update.exe"};
    if (f.category == 2 || f.fileDate == today) return {FileRole::Bulletin, f.name};
    const std::string sub = SlashSeparated(f.subDir);
    return {FileRole::Data, sub.empty() ? f.name : sub + "/" + f.name};
}

std::vector<Wire> FilePackets(const BroadcastFile& f, PacketEncoder& encoder, EncodingMix& mix) {
    std::vector<Wire> out;
    std::vector<uint8_t> plain;
    size_t at = 0;
    // A do-while, so an empty file still yields one chunk with no data, offset 0 and length 0.
    do {
        const size_t n = std::min(kFileChunk, f.content.size() - at);
        plain.assign(kFileHeaderBytes + n, 0);
        PutName(plain.data(), f.name);
        PutName(plain.data() + 64, f.subDir);
        // Bytes 141 to 144 are left zero.
        plain[128] = f.category;
        velk::bytes::StoreLe<uint32_t>(plain.data() + 129, uint32_t(f.fileTime));
        velk::bytes::StoreLe<uint32_t>(plain.data() + 133, uint32_t(f.content.size()));
        velk::bytes::StoreLe<uint32_t>(plain.data() + 137, uint32_t(at));
        velk::bytes::StoreLe<uint32_t>(plain.data() + 145, uint32_t(f.fileDate));
        if (n > 0) std::memcpy(plain.data() + kFileHeaderBytes, f.content.data() + at, n);
        // The flags are drawn per chunk, so the chunks of one file can use different encodings.
        const uint8_t flags = mix.next();
        Wire w = encoder.encode(41, flags, plain.data(), plain.size());
        // Random bytes do not shrink: such a chunk goes uncompressed.
        if (w == nullptr)
            w = encoder.encode(41, uint8_t(flags & ~kZlib), plain.data(), plain.size());
        out.push_back(std::move(w));
        at += n;
    } while (at < f.content.size());
    return out;
}

bool ParseFileFault(const std::string& text, FileFault& out) {
    if (text == "none") {
        out = FileFault::None;
    } else if (text == "repeat") {
        out = FileFault::Repeat;
    } else if (text == "reorder") {
        out = FileFault::Reorder;
    } else if (text == "loss") {
        out = FileFault::Loss;
    } else {
        return false;
    }
    return true;
}

std::vector<BroadcastFile> StandardFileSet(int32_t today, int64_t now, size_t bigSize,
                                           uint64_t seed) {
    // The file generator's seed is derived from, but differs from, the simulation seed.
    Rng rng(seed * 31 + 5);
    const int32_t t = int32_t(now);
    std::vector<BroadcastFile> set;
    auto add = [&](std::string name, std::string sub, uint8_t category, int32_t age, int32_t date,
                   std::vector<uint8_t> content) {
        set.push_back(
            {std::move(name), std::move(sub), category, t - age, date, std::move(content)});
    };
    // kFileChunk + 1 bytes make two chunks, the second holding one byte.
    add("TavrelSetup.exe", "ignored", 1, 86400, today, Random(kFileChunk + 1, rng));
    add("交易公告.txt", "", 2, 7200, today, Text(1, "公"));
    // Exactly kFileChunk bytes, so this file is one full chunk with no empty follower.
    add("通知" + std::to_string(today) + ".txt", "", 3, 3600, today,
        Text(kFileChunk, "关于系统升级的通知"));
    // Dated before today and outside category 2, so it goes to the data directory under its date.
    add("notice-old.txt", std::to_string(EarlierDate(today)), 3, 200000, EarlierDate(today),
        Text(100, "an older notice"));
    add("empty.dat", "", 4, 60, 0, {});
    // Random bytes make the encoder fall back to an uncompressed chunk.
    add("big.bin", "  big\\nested\\ ", 7, 120, 0, Random(bigSize, rng));
    return set;
}

FileSchedule::FileSchedule(const FileOptions& options, const SimOptions& sim, int32_t today,
                           int64_t now)
    : options_(options), today_(today), encoder_(sim.zlibLevel), mix_(sim.encodings) {
    // When disabled, the plan stays empty, so advance and finish send nothing.
    if (!options_.enabled) return;
    files_ = StandardFileSet(today, now, options_.bigSize, sim.seed);
    // A repeat below 1 still gives one round. The plan runs round by round over all files, and
    // only round 0 is marked first.
    for (int round = 0; round < std::max(1, options_.repeat); ++round)
        for (size_t i = 0; i < files_.size(); ++i) plan_.push_back({i, round == 0});
}

void FileSchedule::advance(double elapsed, std::vector<OutPacket>& out) {
    // Transmission k is due at startAt + k * interval: with startAt 2 and interval 0.5, elapsed
    // 3.1 releases indices 0, 1 and 2 in one call.
    while (next_ < plan_.size() &&
           elapsed >= options_.startAt + double(next_) * options_.interval) {
        sendTransmission(next_++, out);
    }
}

void FileSchedule::finish(std::vector<OutPacket>& out) {
    while (next_ < plan_.size()) sendTransmission(next_++, out);
}

void FileSchedule::sendTransmission(size_t index, std::vector<OutPacket>& out) {
    const Transmission& t = plan_[index];
    const BroadcastFile& f = files_[t.file];
    std::vector<Wire> wires = FilePackets(f, encoder_, mix_);
    if (t.first) {
        switch (options_.fault) {
            case FileFault::None:
                break;
            case FileFault::Repeat: {
                // Repeats the second chunk, or the only one, directly after itself.
                const size_t again = wires.size() > 1 ? 1 : 0;
                const Wire copy = wires[again];
                wires.insert(wires.begin() + long(again + 1), copy);
                break;
            }
            case FileFault::Reorder:
                // Swaps the second and third chunks, or the only two, and leaves a single chunk
                // alone.
                if (wires.size() > 2) {
                    std::swap(wires[1], wires[2]);
                } else if (wires.size() == 2) {
                    std::swap(wires[0], wires[1]);
                }
                break;
            case FileFault::Loss:
                // Drops the second chunk, or the only one, so a one-chunk file sends nothing in
                // its first round.
                wires.erase(wires.begin() + (wires.size() > 1 ? 1 : 0));
                break;
        }
        // Joining late removes the first chunk left after the fault.
        if (options_.joinLate && !wires.empty()) wires.erase(wires.begin());
    }
    ++stats_.transmissions;
    // Counts the file's whole length even when the fault removed chunks.
    stats_.bytes += f.content.size();
    for (Wire& w : wires) {
        ++stats_.packets;
        out.push_back(OutPacket{std::move(w), 41, 0});
    }
}

bool WriteFileTruth(const std::string& dir, const std::vector<BroadcastFile>& files, int32_t today,
                    std::string* error) {
    const std::string filesDir = dir + "/files";
    if (velk::util::EnsureDir(dir) != 0 || velk::util::EnsureDir(filesDir) != 0) {
        if (error) *error = "cannot create " + filesDir;
        return false;
    }
    std::ofstream manifest(dir + "/" + kManifest, std::ios::trunc);
    for (size_t i = 0; i < files.size(); ++i) {
        const BroadcastFile& f = files[i];
        const Destination d = DestinationOf(f, today);
        // Contents are stored by index as i.bin, so files with the same destination cannot
        // overwrite each other's truth.
        const std::string content = std::to_string(i) + ".bin";
        std::ofstream out(filesDir + "/" + content, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.content.data()),
                  std::streamsize(f.content.size()));
        if (!out) {
            if (error) *error = "cannot write " + filesDir + "/" + content;
            return false;
        }
        // Each line holds the role, destination path, length, file time, category and content
        // file, separated by '|'. Paths therefore must not contain '|'.
        manifest << RoleName(d.role) << '|' << d.path << '|' << f.content.size() << '|'
                 << f.fileTime << '|' << int(f.category) << '|' << content << '\n';
    }
    // The manifest stream's state is checked once, after every line has been written.
    if (!manifest) {
        if (error) *error = "cannot write " + dir + "/" + kManifest;
        return false;
    }
    return true;
}

// Returns 2 when there is no manifest, 1 when any line is malformed or any file is missing or
// differs, and 0 otherwise.
int CompareFiles(const std::string& truthDir, const StationDirs& dirs, FILE* out) {
    std::ifstream manifest(truthDir + "/" + kManifest);
    if (!manifest) {
        std::fprintf(out, "no file truth in %s\n", truthDir.c_str());
        return 2;
    }
    int status = 0;
    std::string line;
    while (std::getline(manifest, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string item; std::getline(ss, item, '|');) f.push_back(item);
        if (f.size() != 6) {
            std::fprintf(out, "bad manifest line: %s\n", line.c_str());
            status = 1;
            continue;
        }
        // Any role other than "program" or "bulletin" is looked up in the data directory.
        const std::string& base = f[0] == "program"    ? dirs.program
                                  : f[0] == "bulletin" ? dirs.bulletin
                                                       : dirs.data;
        const std::string path = base + "/" + f[1];
        std::ifstream want(truthDir + "/files/" + f[5], std::ios::binary);
        std::ifstream got(path, std::ios::binary);
        const std::string a((std::istreambuf_iterator<char>(want)),
                            std::istreambuf_iterator<char>());
        const std::string b((std::istreambuf_iterator<char>(got)),
                            std::istreambuf_iterator<char>());
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        // The station must also have set the modification time to the broadcast file time,
        // compared in whole seconds.
        const bool sameTime = exists && int64_t(st.st_mtim.tv_sec) == std::stoll(f[3]);
        if (exists && a == b && sameTime) {
            std::fprintf(out, "%-8s %s: equal (%zu bytes)\n", f[0].c_str(), f[1].c_str(), a.size());
            continue;
        }
        status = 1;
        if (!exists) {
            std::fprintf(out, "%-8s %s: MISSING (%s)\n", f[0].c_str(), f[1].c_str(), path.c_str());
        } else {
            std::fprintf(out,
                         "%-8s %s: DIFFERS: %zu bytes%s, truth %zu bytes%s; time %lld, truth %s\n",
                         f[0].c_str(), f[1].c_str(), b.size(), a == b ? " (same bytes)" : "",
                         a.size(), "", (long long)st.st_mtim.tv_sec, f[3].c_str());
        }
    }
    return status;
}

}  // namespace mastersim

#pragma once
// Files as the master station broadcasts them: each file a run of file data
// packets (type 41), a 149-byte file header and a chunk of at most 8011
// bytes each, sent one transmission after another on both channels, with the
// faults a test asks for (a chunk repeated, two chunks swapped, a chunk lost,
// the first chunk gone as for a station that joined late). The stand-in also
// knows where the station must put each file, and writes that as the truth
// of the run, so that --compare-files can check the station's directories.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mastersim/PacketEncoder.h"
#include "mastersim/Simulator.h"

namespace mastersim {

constexpr size_t kFileHeaderBytes = 149;
constexpr size_t kFileChunk = 8011;

// Where the station puts a file: a directory of the station, and the path
// below it.
enum class FileRole { Program, Bulletin, Data };
const char* RoleName(FileRole role);

struct BroadcastFile {
    std::string name;    // UTF-8; sent as GBK
    std::string subDir;  // UTF-8, parts separated by backslashes as the master writes them
    uint8_t category = 4;
    int32_t fileTime = 0;  // seconds since 1970
    int32_t fileDate = 0;  // yyyymmdd
    std::vector<uint8_t> content;
};

// The station's rule, written from the file formats: an upgrade is always
// Tavrel_Update.exe in the program directory, an announcement goes to the
// bulletin directory, any other file too when it is dated today, and
// otherwise to its sub-directory below the data directory.
struct Destination {
    FileRole role = FileRole::Data;
    std::string path;  // relative to the role's directory, "/"-separated
};
Destination DestinationOf(const BroadcastFile& file, int32_t today);

// The packets of one transmission, in order.
std::vector<Wire> FilePackets(const BroadcastFile& file, PacketEncoder& encoder, EncodingMix& mix);

enum class FileFault { None, Repeat, Reorder, Loss };
bool ParseFileFault(const std::string& text, FileFault& out);

struct FileOptions {
    bool enabled = false;
    // The big file of the set, in bytes.
    size_t bigSize = 3000000;
    // Each file goes out this many times (the later ones unchanged resends).
    int repeat = 1;
    // Applied to the first transmission of each file.
    FileFault fault = FileFault::None;
    bool joinLate = false;  // the first transmission goes without its first chunk
    double startAt = 0.5;   // seconds after the start of the run
    double interval = 0.5;  // seconds between transmissions
};

// The set the stand-in sends: every category, sizes 0, 1, 8011, 8012 and the
// big one, a GBK name, a dated notice for today and one for an earlier day,
// a file in nested sub-directories.
std::vector<BroadcastFile> StandardFileSet(int32_t today, int64_t now, size_t bigSize,
                                           uint64_t seed);

struct FileStats {
    uint64_t transmissions = 0;
    uint64_t packets = 0;
    uint64_t bytes = 0;  // file bytes sent, every transmission counted
};

// The transmissions over a run, one at a time when due.
class FileSchedule {
  public:
    FileSchedule(const FileOptions& options, const SimOptions& sim, int32_t today, int64_t now);
    // Appends the packets of every transmission due `elapsed` seconds after
    // the start (each as one group, in order).
    void advance(double elapsed, std::vector<OutPacket>& out);
    // Appends everything not yet sent.
    void finish(std::vector<OutPacket>& out);
    bool done() const { return next_ >= plan_.size(); }
    const std::vector<BroadcastFile>& files() const { return files_; }
    const FileStats& stats() const { return stats_; }
    int32_t today() const { return today_; }

  private:
    void sendTransmission(size_t index, std::vector<OutPacket>& out);

    FileOptions options_;
    int32_t today_;
    PacketEncoder encoder_;
    EncodingMix mix_;
    std::vector<BroadcastFile> files_;
    struct Transmission {
        size_t file;
        bool first;
    };
    std::vector<Transmission> plan_;
    size_t next_ = 0;
    FileStats stats_;
};

// The truth of the files: DIR/files/manifest.txt (role, path, size, time,
// category, content file) and each file's bytes in DIR/files/N.bin.
bool WriteFileTruth(const std::string& dir, const std::vector<BroadcastFile>& files, int32_t today,
                    std::string* error);

struct StationDirs {
    std::string program, bulletin, data;
};
// 0 when every file of the truth lies where it belongs with its bytes and
// its time; the report goes to out. 2 when there is no file truth.
int CompareFiles(const std::string& truthDir, const StationDirs& dirs, FILE* out);

}  // namespace mastersim

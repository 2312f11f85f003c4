// The table class: creating, opening and checking a table file, closing and
// copying it. The record reads and writes are in CDbfRecord.cpp.
#include "dbf/CDbf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "runtime/ByteCodec.h"
#include "runtime/SimpleLogger.h"
#include "runtime/Util.h"

namespace {

constexpr const char* kModule = "Dbf";

// The largest schema a header can describe: its length and the record
// length are 16-bit fields.
constexpr size_t kMaxFields = (0xFFFF - 33) / 32;
constexpr int64_t kMaxRecordLength = 0xFFFF;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(size_t(n));
    }
    va_end(args);
    return out;
}

// What a failed file operation was doing, in the operator's words; the
// errno and its system text follow.
const char* FailureText(platform::FileOp op) {
    using platform::FileOp;
    switch (op) {
        case FileOp::Open:
        case FileOp::Create:
            return "打开文件 %s 失败";
        case FileOp::Write:
            return "写文件 %s 时出错";
        case FileOp::Read:
            return "读文件 %s 时出错";
        case FileOp::SetLength:
            return "设置文件 %s 的长度时出错";
        case FileOp::Flush:
            return "将文件 %s 写入磁盘时出错";
        case FileOp::Close:
            return "关闭文件 %s 时出错";
        case FileOp::Stat:
            return "读取文件 %s 的状态时出错";
        case FileOp::Lock:
            return "锁定文件 %s 的数据区时出错";
        case FileOp::Unlock:
            return "解除文件 %s 的数据区锁定时出错";
        case FileOp::Seek:
            return "定位文件 %s 时出错";
        default:
            return "操作文件 %s 时出错";
    }
}

// The name a file that is not one of our tables is kept under:
// "<path>.bad-YYYYMMDDHHMMSS", then "-2", "-3" ... when that name is taken.
std::string AsideName(const std::string& path, int n) {
    const platform::WallTime t = platform::Now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::string name = path + ".bad-" + stamp;
    if (n > 1) name += "-" + std::to_string(n);
    return name;
}

// True when the schema name and the 11 name bytes of a descriptor agree in
// their first 10 characters (a name shorter than 10 ends at its zero).
bool NameMatches(const std::string& name, const uint8_t* stored) {
    for (size_t i = 0; i < CDbf::kMatchChars; ++i) {
        char a = i < name.size() ? name[i] : '\0';
        char b = char(stored[i]);
        if (a != b) return false;
        if (a == '\0') return true;
    }
    return true;
}

// "<path without extension>_<n>.DBF". Only a dot in the file name itself
// starts the extension; a dot in a directory name must not move the copy
// into another directory.
std::string SnapshotName(const std::string& path, int n) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = hasExtension ? path.substr(0, dot) : path;
    return Format("%s_%d.DBF", stem.c_str(), n);
}

}  // namespace

CDbf::~CDbf() = default;

// --- lifecycle -------------------------------------------------------------

int CDbf::ClearStatus() {
    isOpen_ = false;
    int result = 0;
    if (file_.isOpen() && !file_.close()) result = HandleFileError(file_.error());
    ResetFieldOffsets();
    headerLength_ = 0;
    recordLength_ = 0;
    headerDate_ = 0;
    return result;
}

int CDbf::HandleFileError(platform::FileError error) {
    ClearStatus();
    // The operation that failed and the system's reason: "disk full" and
    // "locked by a reader" call for different things from the operator.
    const std::string text = velk::util::ErrorText(error.osError);
    const std::string what = Format(FailureText(error.op), error.fileName.c_str());
    velk::log(kModule, velk::LevelError, "%s，错误码：%d（%s）", what.c_str(), error.osError,
              text.c_str());
    // A file error always carries its errno; should one arrive without, the
    // caller must still see a failure and not 0.
    return error.osError != 0 ? error.osError : -1;
}

void CDbf::ResetFieldOffsets() {
    int32_t offset = 1;
    for (CDbfFieldDef& f : fields_) {
        f.offset = offset;
        offset += f.width;
    }
}

void CDbf::SetProblem(int code, std::string text) {
    problem_.code = code;
    problem_.text = std::move(text);
}

DbfProblem CDbf::TakeProblem() {
    DbfProblem taken = std::move(problem_);
    problem_ = DbfProblem{};
    return taken;
}

int CDbf::Close() {
    if (file_.isOpen() && !file_.close()) return HandleFileError(file_.error());
    return 0;
}

int CDbf::CloseAndOpen() {
    if (file_.isOpen() && !file_.close()) return HandleFileError(file_.error());
    if (!file_.open(path_)) return HandleFileError(file_.error());
    // After a file error the header copies and the file's field offsets are
    // gone; every read and write would land in the wrong place without them.
    if (headerLength_ == 0) return ReadAndVerifyHeader();
    isOpen_ = true;
    return 0;
}

int CDbf::Flush() {
    if (!file_.isOpen()) return -1;
    if (!file_.flush()) return HandleFileError(file_.error());
    return 0;
}

void CDbf::WriteToDisk() {
    if (file_.isOpen()) Flush();
}

bool CDbf::FileStillAtPath() {
    if (!file_.isOpen()) return true;
    platform::FileStatus held;
    if (!file_.status(&held)) return true;  // cannot tell; the writes will
    if (held.links == 0) return false;
    platform::FileStatus named;
    platform::FileError error;
    if (!platform::StatFile(path_, &named, &error)) {
        return error.cause != platform::FileCause::NotFound;
    }
    return named.device == held.device && named.inode == held.inode;
}

// --- creating ----------------------------------------------------------------

bool CDbf::CheckSchemaLimits() {
    int64_t length = 1;
    for (const CDbfFieldDef& f : fields_) length += f.width;
    if (fields_.size() <= kMaxFields && length <= kMaxRecordLength) return true;
    SetProblem(-1, Format("创建 DBF 库 %s 时出错：\n\n库结构超出 DBF 文件的上限（%zu 个字段，"
                          "记录长度 %lld）！",
                          path_.c_str(), fields_.size(), static_cast<long long>(length)));
    return false;
}

int CDbf::CreatDB(const std::string& newPath, const DbfSchema* schema) {
    platform::WallTime now = platform::Now();
    std::string target = newPath;  // may be our own path, which ClearStatus keeps
    ClearStatus();
    problem_ = DbfProblem{};
    path_ = target;
    if (schema != nullptr && schema != &fields_) fields_ = *schema;

    if (fields_.empty()) {
        SetProblem(-1,
                   Format("创建 DBF 库 %s 时出错：\n\n库结构至少要有一个字段！", path_.c_str()));
        return -1;
    }
    if (!CheckSchemaLimits()) return -1;

    int32_t expected = 1;
    for (CDbfFieldDef& f : fields_) {
        if (f.offset != expected) {
            velk::log(kModule, velk::LevelError,
                      "创建 DBF 库 %s 时出错：\n\n字段“%s”的位置偏移不对！已修改！", path_.c_str(),
                      f.name.c_str());
            f.offset = expected;
        }
        expected = f.offset + f.width;
    }
    const uint16_t headerLength = uint16_t(kDescriptorSize * fields_.size() + kHeaderSize + 1);
    const uint16_t recordLength = uint16_t(fields_.back().offset + fields_.back().width);

    // Header, descriptors and terminator go out in one write: a reader never
    // finds half a header when it opens a table we are just creating.
    std::vector<uint8_t> image(headerLength, 0);
    int year = now.year % 100;
    image[0] = kVersion;
    image[1] = uint8_t(year);
    image[2] = uint8_t(now.month);
    image[3] = uint8_t(now.day);
    velk::bytes::StoreLe<uint32_t>(&image[4], 0);
    velk::bytes::StoreLe<uint16_t>(&image[8], headerLength);
    velk::bytes::StoreLe<uint16_t>(&image[10], recordLength);
    uint8_t* d = &image[kHeaderSize];
    for (const CDbfFieldDef& f : fields_) {
        std::memcpy(d, f.name.data(), std::min(f.name.size(), kNameBytes));
        d[11] = uint8_t(f.type);
        velk::bytes::StoreLe<uint32_t>(d + 12, uint32_t(f.offset));
        d[16] = f.width;
        d[17] = f.decimals;
        d += kDescriptorSize;
    }
    *d = kHeaderEnd;

    if (!file_.create(path_)) return HandleFileError(file_.error());
    // The whole file is locked while its header goes in: a reader that
    // locks sees either no header or all of it.
    if (!LockedWrite(0, image.data(), image.size(), 0, 0, true)) {
        return HandleFileError(file_.error());
    }
    headerLength_ = headerLength;
    recordLength_ = recordLength;
    headerDate_ = (2000 + year) * 10000 + now.month * 100 + now.day;
    if (!file_.flush()) return HandleFileError(file_.error());
    isOpen_ = true;
    created_ = true;
    return 0;
}

// --- opening -------------------------------------------------------------------

int CDbf::OpenDB(const std::string& newPath, const DbfSchema* schema) {
    std::string target = newPath;
    ClearStatus();
    problem_ = DbfProblem{};
    if (schema != nullptr && schema != &fields_) fields_ = *schema;

    platform::FileStatus status;
    platform::FileError statError;
    if (!platform::StatFile(target, &status, &statError) &&
        statError.cause == platform::FileCause::NotFound) {
        return CreatDB(target, nullptr);
    }

    path_ = target;
    for (CDbfFieldDef& f : fields_) f.offset = 0;
    if (!file_.open(path_)) return HandleFileError(file_.error());

    // A file shorter than a header reads as zeros: dated "2000-00-00", it is
    // not today's.
    uint8_t header[kHeaderSize] = {};
    size_t got = 0;
    if (!file_.readAt(0, header, sizeof header, &got)) return HandleFileError(file_.error());
    headerDate_ = (2000 + header[1]) * 10000 + header[2] * 100 + header[3];

    if (headerDate_ != velk::util::TodayNumber()) {
        int64_t length = 0;
        if (!file_.size(&length)) return HandleFileError(file_.error());
        // The new-day rule empties yesterday's table; a file that is not one
        // of our tables (a path pointing at the wrong file) is kept aside
        // instead, and only then is the table created.
        if (length != 0 && !IsTableOfOurs(header, length)) {
            const int moved = MoveAside();
            if (moved != 0) return moved;
        } else {
            velk::log(kModule, velk::LevelWarn, "%s 不是今天的，小站将删除并创建新的文件！",
                      path_.c_str());
            Close();
        }
        return CreatDB(target, nullptr);
    }
    return VerifyStructure(header);
}

int CDbf::ReadAndVerifyHeader() {
    for (CDbfFieldDef& f : fields_) f.offset = 0;
    uint8_t header[kHeaderSize] = {};
    size_t got = 0;
    if (!file_.readAt(0, header, sizeof header, &got)) return HandleFileError(file_.error());
    headerDate_ = (2000 + header[1]) * 10000 + header[2] * 100 + header[3];
    return VerifyStructure(header);
}

// A header of one of our tables: version 0x03, a real date, lengths that
// agree with one another and with the file, the terminator where the header
// length puts it, and the descriptors of this table's schema.
bool CDbf::IsTableOfOurs(const uint8_t* header, int64_t fileLength) {
    const uint16_t headerLength = velk::bytes::LoadLe<uint16_t>(header + 8);
    const uint16_t recordLength = velk::bytes::LoadLe<uint16_t>(header + 10);
    if (header[0] != kVersion || header[2] < 1 || header[2] > 12 || header[3] < 1 ||
        header[3] > 31 || headerLength < kHeaderSize * 2 + 1 ||
        (headerLength - kHeaderSize - 1) % kDescriptorSize != 0 || recordLength < 2 ||
        fileLength < headerLength) {
        return false;
    }
    const size_t descriptors = (headerLength - kHeaderSize - 1) / kDescriptorSize;
    if (descriptors != fields_.size()) return false;
    std::vector<uint8_t> rest(headerLength - kHeaderSize);
    size_t got = 0;
    if (!file_.readAt(kHeaderSize, rest.data(), rest.size(), &got) || got != rest.size() ||
        rest.back() != kHeaderEnd) {
        return false;
    }
    const uint16_t saved = recordLength_;
    recordLength_ = recordLength;
    MatchDescriptors(rest.data(), descriptors);
    recordLength_ = saved;
    bool all = true;
    for (CDbfFieldDef& f : fields_) {
        all = all && f.offset != 0;
        f.offset = 0;
    }
    return all;
}

// Renames the file at our path out of the way. 0, or the failure (the file
// is left where it is, untouched).
int CDbf::MoveAside() {
    file_.close();
    // Never over another file: a name already taken tries the next one.
    std::string aside;
    platform::FileError error;
    bool moved = false;
    for (int n = 1; n <= 100 && !moved; ++n) {
        aside = AsideName(path_, n);
        moved = platform::RenameFileKeepingTarget(path_, aside, &error);
        if (!moved && error.osError != EEXIST) break;
    }
    if (!moved) {
        velk::log(kModule, velk::LevelError,
                  "%s 不是小站的 DBF 库，改名为 %s 失败，错误码：%d（%s），小站不会覆盖此文件！",
                  path_.c_str(), aside.c_str(), error.osError,
                  velk::util::ErrorText(error.osError).c_str());
        ClearStatus();
        return error.osError != 0 ? error.osError : -1;
    }
    velk::log(kModule, velk::LevelError,
              "%s 不是小站的 DBF 库，已改名为 %s 保存，小站将创建新的文件！", path_.c_str(),
              aside.c_str());
    return 0;
}

int CDbf::VerifyStructure(const uint8_t* header) {
    headerLength_ = velk::bytes::LoadLe<uint16_t>(header + 8);
    if (headerLength_ < kHeaderSize * 2 + 1) {
        velk::log(kModule, velk::LevelError, "打开 DBF 库 %s 时出错：\n\n数据库头长度（%d）不对！",
                  path_.c_str(), int(headerLength_));
        ClearStatus();
        return -1;
    }
    recordLength_ = velk::bytes::LoadLe<uint16_t>(header + 10);
    if (recordLength_ < 2) {
        velk::log(kModule, velk::LevelError, "打开 DBF 库 %s 时出错：\n\n记录长度（%d）不对！",
                  path_.c_str(), int(recordLength_));
        ClearStatus();
        return -1;
    }

    uint32_t count = velk::bytes::LoadLe<uint32_t>(header + 4);
    int64_t length = 0;
    if (!file_.size(&length)) return HandleFileError(file_.error());
    int64_t extra = length - int64_t(recordLength_) * int64_t(count) - int64_t(headerLength_);
    if (extra != 0 && extra != 1) {
        velk::log(kModule, velk::LevelError,
                  "警告： DBF 库 %s 文件长度（%lld）与数据库头（%d + %d * %u <+1>）不符！",
                  path_.c_str(), static_cast<long long>(length), int(headerLength_),
                  int(recordLength_), count);
    }

    size_t descriptors = headerLength_ / kDescriptorSize - 1;
    if (descriptors > fields_.size()) {
        velk::log(kModule, velk::LevelError, "提示：DBF库%s 有%d 个字段，本程序只写%d 个字段",
                  path_.c_str(), int(descriptors), int(fields_.size()));
        ClearStatus();
        return -1;
    }
    // Descriptors cut off by a short file read as zeros and match nothing.
    std::vector<uint8_t> table(descriptors * kDescriptorSize, 0);
    size_t got = 0;
    if (!table.empty() && !file_.readAt(kHeaderSize, table.data(), table.size(), &got)) {
        return HandleFileError(file_.error());
    }
    MatchDescriptors(table.data(), descriptors);

    for (const CDbfFieldDef& f : fields_) {
        if (f.offset == 0) {
            ReportMissingFields();
            ResetFieldOffsets();
            return -1;
        }
    }
    isOpen_ = true;
    return 0;
}

void CDbf::MatchDescriptors(const uint8_t* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = table + i * kDescriptorSize;
        int32_t offset = int32_t(velk::bytes::LoadLe<uint32_t>(d + 12));
        for (CDbfFieldDef& f : fields_) {
            if (!NameMatches(f.name, d) || d[11] != uint8_t(f.type) || d[16] != f.width ||
                d[17] != f.decimals) {
                continue;
            }
            // The offset comes from the file: one that would put the field
            // outside its record would make every read and write of it touch
            // the neighbouring record, so such a field counts as missing.
            if (offset < 1 || int64_t(offset) + f.width > recordLength_) continue;
            f.offset = offset;
        }
    }
}

void CDbf::ReportMissingFields() {
    std::string names;
    for (const CDbfFieldDef& f : fields_) {
        if (f.offset == 0) names += " " + f.name + " ";
    }
    SetProblem(-1, Format("打开 DBF 库 %s 时出错：\n\n库结构缺少字段“%s”或者该字段定义与规范不符！",
                          path_.c_str(), names.c_str()));
}

// --- copying -------------------------------------------------------------------

int CDbf::SnapshotDB(int n) {
    // A table without a path (one that is switched off) has nothing to copy;
    // its copy's name would land in the working directory.
    if (path_.empty()) return -1;
    std::string copyName = SnapshotName(path_, n);
    platform::File copy;
    if (!copy.create(copyName)) return HandleFileError(copy.error());
    if (CloseAndOpen() != 0) {
        copy.close();
        return -1;
    }
    int result = CopyTableTo(copy);
    if (result != 0) return result;
    result = CloseAndOpen();
    if (result != 0) return result;
    if (!copy.close()) return HandleFileError(copy.error());
    return 0;
}

int CDbf::CopyTableTo(platform::File& copy) {
    std::vector<uint8_t> chunk(kCopyChunk);
    for (;;) {
        size_t got = 0;
        if (!file_.read(chunk.data(), chunk.size(), &got)) return HandleFileError(file_.error());
        if (got == 0) return 0;
        if (!copy.write(chunk.data(), got)) return HandleFileError(copy.error());
    }
}

/*
 * Builds, stores and checks the DBF record images a station is expected to have written for each
 * table. DeclarationTruth keeps declaration images in order of first arrival, indexed by key, with
 * a set of active keys that apply updates and beginBase resets. table() hands the images to
 * WriteTruthTable, which writes a text file through a temporary file and a rename. ReadTruthTable
 * and ReadTruthDir parse such files back into full-width images. CompareWithDbf reads the
 * station's file with ReadDbf, maps each layout field to its offset there, rebuilds images in the
 * layout's positions and compares them either record by record or, for declarations in converged
 * mode, by key.
 */
#include "mastersim/Truth.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mastersim {

namespace {

// Must be the first line of every truth file; ReadTruthTable rejects a file whose first line
// differs.
constexpr const char* kTruthMagic = "tavrel-master truth 1";
// Only the first 20 messages are kept; differingRecords keeps counting past that.
constexpr size_t kMaxDifferences = 20;

// Images keep the deletion flag at byte 0, so a field's DBF offset is also its position in an
// image.
size_t StatusOffset(const RecordLayout& l) {
    return l.fields[size_t(l.statusField)].dbfOffset;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses Escape: each backslash must be followed by 'x' and two hex digits in either case. For
// example, "a\x7Cb" becomes "a|b", since 7*16+12 is 124. A lone backslash, a truncated escape or a
// bad digit returns false and leaves out partly filled.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        const int hi = HexValue(text[i + 2]), lo = HexValue(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 3;
    }
    return true;
}

std::string Field(const std::string& image, const FieldLayout& f) {
    return image.substr(f.dbfOffset, f.dbfWidth);
}

void Note(TableComparison& c, const std::string& text) {
    if (c.differences.size() < kMaxDifferences) c.differences.push_back(text);
}

// Compares two images field by field; notes each differing field.
bool SameRecord(const RecordLayout& l, const std::string& table, const std::string& truth,
                const std::string& where, TableComparison& c) {
    bool same = true;
    // Byte 0, the deletion flag, belongs to no field and is compared on its own.
    if (table[0] != truth[0]) {
        Note(c, where + " deletion flag: table '" + Escape(table.substr(0, 1)) + "' truth '" +
                    Escape(truth.substr(0, 1)) + "'");
        same = false;
    }
    // The loop does not stop at the first mismatch, so every differing field is noted, up to the
    // cap.
    for (const FieldLayout& f : l.fields) {
        const std::string a = Field(table, f), b = Field(truth, f);
        if (a == b) continue;
        Note(c,
             where + " field " + f.name + ": table '" + Escape(a) + "' truth '" + Escape(b) + "'");
        same = false;
    }
    return same;
}

}  // namespace

// Control bytes, bytes above 0x7E, '|' and '\' are written as \xHH. '|' is escaped because it
// separates fields in truth files, and '\' so that Unescape can tell an escape from a literal
// byte. For example, byte 0xB0 becomes "\xB0".
std::string Escape(const std::string& bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch < 0x20 || ch > 0x7E || ch == '|' || ch == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out;
}

// Joins the raw key field values, padding included, with '/'. For example, key values "AB " and
// "12" give "AB /12".
std::string DeclarationKey(const RecordLayout& l, const std::string& image) {
    std::string key;
    for (int i : l.keyFields) {
        if (!key.empty()) key += "/";
        key += Field(image, l.fields[size_t(i)]);
    }
    return key;
}

std::string DeclarationTruth::keyOf(const std::string& image) const {
    return DeclarationKey(*layout_, image);
}

// Marks every active image withdrawn. Each apply of this round sets its status back to '1', so
// declarations the round leaves out stay withdrawn. index_ holds every active key because apply
// indexes a key before adding it to active_.
void DeclarationTruth::beginBase() {
    const size_t at = StatusOffset(*layout_);
    for (const std::string& key : active_) images_[index_[key]][at] = '0';
    active_.clear();
}

// A non-special delta entry takes its status from the operation: 2 gives '0' and any other value
// '1'. Base entries and the special record keep the status byte they carry. A new key appends its
// image and an existing key overwrites in place, so a record's position is fixed when its key
// first arrives. active_ then follows the resulting status byte.
void DeclarationTruth::apply(const uint8_t* record, bool special, bool delta, int16_t operation) {
    std::string image = FormatImage(*layout_, record, false);
    const size_t at = StatusOffset(*layout_);
    if (delta && !special) image[at] = operation == 2 ? '0' : '1';
    const std::string key = keyOf(image);
    auto it = index_.find(key);
    if (it == index_.end()) {
        index_[key] = images_.size();
        images_.push_back(image);
    } else {
        images_[it->second] = image;
    }
    if (image[at] == '1')
        active_.insert(key);
    else
        active_.erase(key);
}

TruthTable DeclarationTruth::table() const {
    return {layout_, images_};
}

// Writing to a .tmp file and renaming it means a reader never sees a half-written file at path; on
// failure the temporary file is removed. Only field bytes are written, so the deletion flag and
// any gaps between fields come back as spaces when the file is read.
bool WriteTruthTable(const std::string& dir, const TruthTable& t, std::string* error) {
    const std::string path = dir + "/" + t.layout->table + ".truth";
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (error) *error = "cannot create " + tmp;
        return false;
    }
    out << kTruthMagic << "\n";
    out << "table " << t.layout->table << "\n";
    out << "fields " << t.layout->fields.size() << "\n";
    out << "records " << t.images.size() << "\n";
    for (const std::string& image : t.images) {
        for (size_t i = 0; i < t.layout->fields.size(); ++i) {
            if (i > 0) out << '|';
            out << Escape(Field(image, t.layout->fields[i]));
        }
        out << "\n";
    }
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot write " + path;
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Each header line is checked in order. The field count must equal the layout's current count, and
// the record count is capped before it is used to reserve memory.
bool ReadTruthTable(const std::string& path, TruthTable& t, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");
    std::string line, word, table;
    size_t fields = 0, records = 0;
    if (!std::getline(in, line) || line != kTruthMagic) return fail("not a truth file");
    if (!std::getline(in, line)) return fail("no table line");
    std::istringstream(line) >> word >> table;
    t.layout = LayoutForTable(table);
    if (word != "table" || t.layout == nullptr) return fail("unknown table '" + table + "'");
    if (!std::getline(in, line)) return fail("no field count");
    std::istringstream(line) >> word >> fields;
    if (word != "fields" || fields != t.layout->fields.size()) return fail("wrong field count");
    if (!std::getline(in, line)) return fail("no record count");
    std::istringstream(line) >> word >> records;
    if (word != "records" || records > 10000000) return fail("bad record count");
    t.images.clear();
    t.images.reserve(records);
    std::string value;
    for (size_t r = 0; r < records; ++r) {
        if (!std::getline(in, line)) return fail("record " + std::to_string(r) + " missing");
        // Starting from spaces gives the deletion flag and any bytes outside fields the value a '
        // ' flag has in an image rebuilt from a DBF.
        std::string image(t.layout->dbfRecordLength, ' ');
        size_t start = 0;
        for (size_t i = 0; i < fields; ++i) {
            // Splitting on '|' works because Escape always encodes that byte; the last field takes
            // the rest of the line. Each unescaped value must be exactly the field's width.
            const size_t bar = i + 1 < fields ? line.find('|', start) : line.size();
            if (bar == std::string::npos) return fail("record " + std::to_string(r) + " short");
            const FieldLayout& f = t.layout->fields[i];
            if (!Unescape(line.substr(start, bar - start), value) || value.size() != f.dbfWidth)
                return fail("record " + std::to_string(r) + " field " + f.name + " malformed");
            image.replace(f.dbfOffset, f.dbfWidth, value);
            start = bar + 1;
        }
        t.images.push_back(std::move(image));
    }
    return true;
}

std::vector<TruthTable> ReadTruthDir(const std::string& dir, std::string* error) {
    std::vector<TruthTable> tables;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        if (error) *error = "cannot open " + dir;
        return tables;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The name must be longer than the suffix, so a bare ".truth" is skipped; sorting fixes
        // the order regardless of directory order.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".truth") == 0)
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        TruthTable t;
        // A file that fails to read is skipped and the rest are still returned; error then holds
        // the message of the last failure.
        if (ReadTruthTable(dir + "/" + name, t, error)) tables.push_back(std::move(t));
    }
    return tables;
}

bool WriteKeyValues(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& kv) {
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [k, v] : kv) out << k << "=" << v << "\n";
    out.close();
    if (!out) return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
    std::map<std::string, std::string> kv;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first '=', so a value may contain '=' but a key cannot.
        kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// The 32-byte header holds the record count at byte 4 and the header and record lengths at bytes 8
// and 10, all little endian. 32-byte field descriptors follow until a 0x0D byte or the header's
// end, each with a name of up to 11 bytes, the type at 11, the offset at 12, the width at 16 and
// the decimals at 17.
bool ReadDbf(const std::string& path, DbfContents& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 32) return fail("shorter than a header");
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    out = DbfContents{};
    out.count = LoadLe<uint32_t>(b + 4);
    out.headerLength = LoadLe<uint16_t>(b + 8);
    out.recordLength = LoadLe<uint16_t>(b + 10);
    // At least the 32-byte header plus a terminator byte, and no longer than the file.
    if (out.headerLength < 33 || out.headerLength > bytes.size())
        return fail("header length " + std::to_string(out.headerLength) + " out of range");
    if (out.recordLength < 2) return fail("record length too small");
    for (size_t at = 32; at + 32 <= out.headerLength && b[at] != 0x0D; at += 32) {
        DbfField f;
        f.name.assign(reinterpret_cast<const char*>(b + at),
                      strnlen(reinterpret_cast<const char*>(b + at), 11));
        f.type = char(b[at + 11]);
        f.offset = int32_t(LoadLe<uint32_t>(b + at + 12));
        f.width = b[at + 16];
        f.decimals = b[at + 17];
        // Offset 0 is the deletion flag, so a field must start at 1 or later and end within the
        // record.
        if (f.offset < 1 || f.offset + f.width > out.recordLength)
            return fail("field " + f.name + " lies outside the record");
        out.fields.push_back(f);
    }
    // Computed in 64 bits so a large count cannot wrap. For example, a header of 97 bytes with 3
    // records of 50 bytes needs 247 bytes.
    const uint64_t need = uint64_t(out.headerLength) + uint64_t(out.count) * out.recordLength;
    if (need > bytes.size())
        return fail("holds " + std::to_string(bytes.size()) + " bytes, the header announces " +
                    std::to_string(need));
    out.records.reserve(out.count);
    for (uint32_t i = 0; i < out.count; ++i)
        out.records.push_back(
            bytes.substr(out.headerLength + size_t(i) * out.recordLength, out.recordLength));
    return true;
}

// Each layout field must match a DBF field by name, type, width and decimals; any mismatch is
// noted and returned before records are compared. Rebuilding images at the layout's offsets lets
// them be compared byte for byte with truth images, even when the file orders its fields
// differently.
TableComparison CompareWithDbf(const TruthTable& truth, const std::string& dbfPath,
                               CompareMode mode) {
    TableComparison c;
    const RecordLayout& l = *truth.layout;
    c.truthRecords = truth.images.size();
    DbfContents dbf;
    std::string error;
    if (!ReadDbf(dbfPath, dbf, &error)) {
        Note(c, error);
        return c;
    }
    c.tableRecords = dbf.count;

    // Where each field of the layout lies in this file.
    std::vector<int> at(l.fields.size(), -1);
    for (size_t i = 0; i < l.fields.size(); ++i) {
        const FieldLayout& f = l.fields[i];
        for (const DbfField& d : dbf.fields)
            if (d.name == f.name && d.type == f.dbfType && d.width == f.dbfWidth &&
                d.decimals == f.decimals)
                at[i] = d.offset;
        if (at[i] < 0) Note(c, std::string("field ") + f.name + " missing or defined differently");
    }
    if (!c.differences.empty()) return c;

    std::vector<std::string> images;
    images.reserve(dbf.records.size());
    for (const std::string& rec : dbf.records) {
        std::string image(l.dbfRecordLength, ' ');
        // The deletion flag is copied; bytes between fields stay spaces, as in images read from a
        // truth file.
        image[0] = rec[0];
        for (size_t i = 0; i < l.fields.size(); ++i)
            image.replace(l.fields[i].dbfOffset, l.fields[i].dbfWidth,
                          rec.substr(size_t(at[i]), l.fields[i].dbfWidth));
        images.push_back(std::move(image));
    }

    // Position-by-position comparison covers Exact mode and every non-declaration table. Extra or
    // missing records show only in the count note, and equal also requires the counts to match.
    const bool keyed = mode == CompareMode::Converged && l.kind == TableKind::Declaration;
    if (!keyed) {
        if (images.size() != truth.images.size())
            Note(c, "record count: table " + std::to_string(images.size()) + " truth " +
                        std::to_string(truth.images.size()));
        for (size_t r = 0; r < std::min(images.size(), truth.images.size()); ++r)
            if (!SameRecord(l, images[r], truth.images[r], "record " + std::to_string(r), c))
                ++c.differingRecords;
        c.equal = images.size() == truth.images.size() && c.differingRecords == 0;
        return c;
    }

    // Declarations after faults: compare by key.
    const size_t status = StatusOffset(l);
    // A duplicate truth key keeps its last image. A duplicate table key is noted, counted and also
    // keeps its last image.
    std::map<std::string, const std::string*> truthByKey, tableByKey;
    for (const std::string& image : truth.images) truthByKey[DeclarationKey(l, image)] = &image;
    for (const std::string& image : images) {
        const std::string key = DeclarationKey(l, image);
        if (tableByKey.count(key) != 0) {
            Note(c, "declaration " + Escape(key) + " appears twice");
            ++c.differingRecords;
        }
        tableByKey[key] = &image;
    }
    // Record 0 on both sides is the special record, compared by position.
    if (images.empty() || truth.images.empty()) {
        Note(c, "no special record");
        return c;
    }
    if (!SameRecord(l, images[0], truth.images[0], "special record", c)) ++c.differingRecords;
    // Only declarations active in truth must appear and match field for field; withdrawn ones may
    // be absent from the table.
    for (const auto& [key, image] : truthByKey) {
        if ((*image)[status] != '1') continue;
        auto it = tableByKey.find(key);
        if (it == tableByKey.end()) {
            Note(c, "active declaration " + Escape(key) + " missing");
            ++c.differingRecords;
        } else if (!SameRecord(l, *it->second, *image, "declaration " + Escape(key), c)) {
            ++c.differingRecords;
        }
    }
    // Every table key must be known to truth, and a record still active in the table must also be
    // active there. Records withdrawn on both sides are not compared further.
    for (const auto& [key, image] : tableByKey) {
        auto it = truthByKey.find(key);
        if (it == truthByKey.end()) {
            Note(c, "declaration " + Escape(key) + " was never sent");
            ++c.differingRecords;
        } else if ((*image)[status] == '1' && (*it->second)[status] != '1') {
            Note(c, "declaration " + Escape(key) + " still active, withdrawn in truth");
            ++c.differingRecords;
        }
    }
    c.equal = c.differingRecords == 0;
    return c;
}

}  // namespace mastersim

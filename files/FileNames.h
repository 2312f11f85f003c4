#pragma once
// Names that come from the network, made safe before they touch the disk:
// the file names and sub-directories of broadcast files and the names the
// master station asks to upload. A name is GBK on the wire and converted
// once to the file system's UTF-8; only then is it checked, since a GBK
// character may carry the byte of a backslash as its second half.
#include <string>

namespace files {

// GBK bytes as UTF-8 (an invalid sequence becomes a replacement character).
std::string NameText(const std::string& gbk);
// Raw bytes for a log line: UTF-8, with control characters and the
// backslash written as \xHH, so a line cannot be forged or cut by a name.
std::string ShownName(const std::string& gbk);

// A plain file name: not empty, not "." or "..", no "/" or "\", no control
// character.
bool IsSafeFileName(const std::string& utf8);
// A sub-directory below a base directory, its parts separated by "/" or
// "\": empty and "." parts are skipped; a ".." part or a control character
// refuses the whole. On success out holds the parts joined with "/" (empty
// for the base itself).
bool SafeSubDirectory(const std::string& utf8, std::string* out);
// A file below a base directory: like a sub-directory, but not absolute and
// with a safe file name as its last part.
bool SafeRelativeFile(const std::string& utf8, std::string* out);
// True when path (resolved, absolute) lies inside base (resolved, absolute).
bool IsInside(const std::string& base, const std::string& path);
// Creates every missing level of a directory path; true when it exists
// afterwards.
bool MakeDirectories(const std::string& path);

}  // namespace files

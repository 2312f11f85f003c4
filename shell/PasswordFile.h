#pragma once
// The log-on password of a station that runs as a service, read from the
// first line of a file rather than from a command line that every user of
// the machine can see. A file that group or others may read is refused: the
// password would be no safer there.
#include <string>

// 0 with the password (the first line without its line end, at most 20
// characters), or -1 with the reason for the operator in *error.
int ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

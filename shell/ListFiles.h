#pragma once
// The received files of the day as the terminal shows them
// (tavrel --list-files): the file list's lines, one per line.
#include <cstdio>
#include <string>

#include "config/CRcvConf.h"

// The day's file of the log directory: szLogPath + "/NQHQmmdd" + ext, mmdd
// of today.
std::string DailyLogName(const CRcvConf& conf, const char* ext);

// Prints the lines of the file list built from listFile to out; when the
// list file exists but cannot be read, says so on err and returns 1.
int PrintFileList(const std::string& listFile, FILE* out, FILE* err);

#pragma once
// Editing the configuration through the settings sheet, as start-up and the
// main window's "参数配置" do it. Every function runs the sheet modally on
// the calling (GUI) thread; a QApplication must exist.
#include <string>

#include "config/AppConfig.h"
#include "config/CRcvConf.h"

class QWidget;

// The sheet on a copy of conf: 0 after OK (conf then holds the edited
// values), -1 after Cancel (conf unchanged).
int EditConfig(CRcvConf& conf, const std::string& progDir, QWidget* parent = nullptr);

// EditConfig, then CheckTcpServers and SaveConfig, stopping at the first
// that fails or is cancelled: 0 when the settings were saved, -1 otherwise.
int EditCheckAndSave(CRcvConf& conf, const ConfigPaths& paths, QWidget* parent = nullptr);

// "参数配置" while the station runs: a fresh record loaded from the file,
// then EditCheckAndSave. The running station's own record is not touched;
// what was saved applies from the next start. 0 or -1.
int EditConfigFromFile(const ConfigPaths& paths, QWidget* parent = nullptr);

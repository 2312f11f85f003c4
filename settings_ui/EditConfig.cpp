#include "settings_ui/EditConfig.h"

#include "settings_ui/CRcvPropertySheet.h"

int EditConfig(CRcvConf& conf, const std::string& progDir, QWidget* parent) {
    CRcvPropertySheet sheet(conf, progDir, parent);
    if (sheet.exec() != QDialog::Accepted) return -1;
    sheet.Store(conf);
    return 0;
}

int EditCheckAndSave(CRcvConf& conf, const ConfigPaths& paths, QWidget* parent) {
    if (EditConfig(conf, paths.progDir, parent) != 0) return -1;
    if (CheckTcpServers(conf) != 0) return -1;
    return SaveConfig(conf, paths);
}

int EditConfigFromFile(const ConfigPaths& paths, QWidget* parent) {
    CRcvConf fresh;
    int lastFileError = 0;
    if (LoadConfig(fresh, paths, lastFileError) == -1) return -1;
    return EditCheckAndSave(fresh, paths, parent);
}

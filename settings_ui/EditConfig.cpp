/*
 * Runs the settings sheet and chains it with the configuration's check and save, showing every
 * message a step collects, one box each, before deciding whether to go on. EditConfigFromFile
 * loads a fresh record and hands it to EditCheckAndSave, which edits, checks and saves; EditConfig
 * alone only edits.
 */
#include "settings_ui/EditConfig.h"

#include "platform/UiHost.h"
#include "settings_ui/CRcvPropertySheet.h"

namespace {

// The configuration's messages for the operator, one box each, in order.
void Show(const ConfigMessages& messages) {
    for (const ConfigMessage& m : messages) platform::ShowMessageBox(m.text, m.title(), m.icon());
}

}  // namespace

int EditConfig(CRcvConf& conf, const std::string& progDir, QWidget* parent) {
    CRcvPropertySheet sheet(conf, progDir, parent);
    // Store copies the sheet's values back only after OK, so a cancelled sheet leaves conf as it
    // was.
    if (sheet.exec() != QDialog::Accepted) return -1;
    sheet.Store(conf);
    return 0;
}

int EditCheckAndSave(CRcvConf& conf, const ConfigPaths& paths, QWidget* parent) {
    if (EditConfig(conf, paths.progDir, parent) != 0) return -1;
    ConfigMessages messages;
    const int servers = CheckTcpServers(conf, messages);
    Show(messages);
    // The check's messages are shown even when it fails; only a zero result goes on to save.
    if (servers != 0) return -1;
    messages.clear();
    const int saved = SaveConfig(conf, paths, messages);
    Show(messages);
    return saved;
}

int EditConfigFromFile(const ConfigPaths& paths, QWidget* parent) {
    CRcvConf fresh;
    int lastFileError = 0;
    ConfigMessages messages;
    const int loaded = LoadConfig(fresh, paths, lastFileError, messages);
    Show(messages);
    // Only -1 stops here; any other load result still opens the sheet, so a missing file edits the
    // defaults.
    if (loaded == -1) return -1;
    return EditCheckAndSave(fresh, paths, parent);
}

#include "shell/qt/DesktopFrontEnd.h"

#include <QFont>

#include "files/FileListModel.h"
#include "runtime/SimpleLogger.h"
#include "settings_ui/EditConfig.h"
#include "shell/qt/CFileListDlg.h"

DesktopFrontEnd::DesktopFrontEnd()
    : host_([](int level, const std::string& text) {
          velk::log("Tavrel", level, "%s", text.c_str());
      }),
      loop_(&host_) {
    window_.setFileListHandler([this](QWidget* parent) { openFileList(parent); });
    window_.setSettingsHandler([this](QWidget* parent) { openSettings(parent); });
}

DesktopFrontEnd::~DesktopFrontEnd() {
    loop_.attach(nullptr);
    window_.setPresenter(nullptr);
}

void DesktopFrontEnd::SetUpFonts() {
    QFont::insertSubstitutions(QString::fromUtf8("宋体"),
                               {"SimSun", "NSimSun", "Noto Serif CJK SC", "AR PL UMing CN",
                                "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
}

int DesktopFrontEnd::editConfig(CRcvConf& conf, const ConfigPaths& paths) {
    return ::EditConfig(conf, paths.progDir);
}

void DesktopFrontEnd::openFileList(QWidget* parent) {
    if (presenter_ == nullptr) return;
    // The day's list and the files being received, read together under the
    // file handler's lock; the window does not refresh itself.
    const RcvController::Ptr& controller = presenter_->controller();
    FileHandler* handler = controller ? controller->GetFileHandler() : nullptr;
    const files::FileListModel model = files::BuildFileList(presenter_->paths().listFile, handler);
    CFileListDlg dlg(
        model, [this](const std::string& path) { window_.openDocument(path); }, parent);
    dlg.exec();
}

void DesktopFrontEnd::openSettings(QWidget* parent) {
    if (presenter_ == nullptr) return;
    // A fresh record from the file, not the running station's: what is
    // saved applies from the next start.
    EditConfigFromFile(presenter_->paths(), parent);
}

void DesktopFrontEnd::attach(CTavrelDlg& window, const std::atomic<int>* signal) {
    presenter_ = &window;
    loop_.attach(&window);
    window_.setPresenter(&window);
    window_.setLoop(&loop_);
    // The change-password button follows the log-on at once, not at the
    // next refresh.
    loop_.afterMessage = [this] {
        if (presenter_ != nullptr)
            window_.setChangePasswordEnabled(presenter_->changePasswordEnabled());
    };
    loop_.onClosed = [this] {
        window_.setClosed();
        window_.hide();
    };
    // Also while the log-on dialog is open, before the loop runs.
    loop_.watchSignal(signal);
}

void DesktopFrontEnd::run(CTavrelDlg& window, CTavrelDlg::InitResult,
                          const std::atomic<int>* signal) {
    if (!window.closed()) {
        window_.show();
        loop_.run(signal);
    }
    window_.hide();
    loop_.attach(nullptr);
    window_.setPresenter(nullptr);
    presenter_ = nullptr;
}

#include "shell/qt/DesktopFrontEnd.h"

#include <QFont>

#include "runtime/SimpleLogger.h"
#include "settings_ui/EditConfig.h"

DesktopFrontEnd::DesktopFrontEnd()
    : host_([](int level, const std::string& text) {
          velk::log("Tavrel", level, "%s", text.c_str());
      }),
      loop_(&host_) {}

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

// main of the Qt view tests: the application object first, then the tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QtGlobal>
#include <filesystem>

namespace {

// The offscreen platform says what it cannot do for a window (size
// hints, raising it); nothing a test looks at.
QtMessageHandler g_standard = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    if (g_standard != nullptr) g_standard(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A runtime directory of the run's own where the machine gives none.
    std::string runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        char pattern[] = "/tmp/tavrel-qt-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            runtimeDir = pattern;
            qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());
        }
    }
    g_standard = qInstallMessageHandler(QuietHandler);
    int status;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (!runtimeDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }
    return status;
}

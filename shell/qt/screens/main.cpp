// tavrel-screens: pictures of the station's dialogs for people to look at
// (scripts/screenshots.sh). Each dialog is opened as the operator sees it,
// drawn by the platform in use, saved as PNG and closed again.
//
//   tavrel-screens OUTDIR [--list-file FILE]
//
// The file list window shows FILE, a received-file list of the station's
// format (GBK text, the path from the line's 53rd byte).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "shell/qt/CChangePWDDlg.h"
#include "shell/qt/CFileListDlg.h"
#include "shell/qt/CLoginDlg.h"
#include "shell/qt/DesktopFrontEnd.h"

namespace {

bool Save(QWidget& w, const QString& dir, const char* name) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    QTest::qWait(200);
    const QString path = QDir(dir).filePath(name);
    const bool ok = w.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "could not save", path.toStdString().c_str());
    w.hide();
    return ok;
}

// The numbered lines of a list file, the path from the path column on.
std::vector<CFileListDlg::Line> ListLines(const std::string& listFile) {
    std::vector<CFileListDlg::Line> lines;
    std::ifstream in(listFile, std::ios::binary);
    if (!in) return lines;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        char number[16];
        std::snprintf(number, sizeof number, "%5d: ", int(lines.size()) + 1);
        const std::string gbk = number + line;
        lines.push_back({platform::GbkToUtf8(gbk),
                         gbk.size() > 60 ? platform::GbkToUtf8(gbk.substr(60)) : std::string()});
        start = end + 1;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DesktopFrontEnd::SetUpFonts();
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrel-screens OUTDIR [--list-file FILE]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    std::string listFile;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--list-file") listFile = argv[i + 1];
    QDir().mkpath(out);

    bool ok = true;
    CLoginDlg login("S0001");
    login.passwordField()->setText("password");
    ok = Save(login, out, "logon-dialog.png") && ok;

    CChangePWDDlg change;
    change.field(1143)->setText("initial");
    change.field(1141)->setText("Fresh-01");
    change.field(1142)->setText("Fresh-01");
    ok = Save(change, out, "change-password-dialog.png") && ok;

    std::vector<CFileListDlg::Line> lines = ListLines(listFile);
    CFileListDlg files(lines, "", nullptr);
    if (files.list()->count() > 1) files.list()->setCurrentRow(1);
    ok = Save(files, out, "file-list-window.png") && ok;
    return ok ? 0 : 1;
}

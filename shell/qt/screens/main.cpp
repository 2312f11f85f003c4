// tavrel-screens: pictures of the station's dialogs for people to look at
// (scripts/screenshots.sh). Each dialog is opened as the operator sees it,
// drawn by the platform in use, saved as PNG under a plain title bar with
// its caption (a grab holds the client area only) and closed again:
//
//   file-list-window.png, settings-basic.png, settings-quote.png,
//   settings-comm.png, server-entry.png, about.png
//
// (The log-on and change-password dialogs are pictured from a station's
// real TCP session by the script.)
//
//   tavrel-screens OUTDIR [--list-file FILE]
//
// The file list window shows FILE, a received-file list of the station's
// (the day's NQHQmmdd.Lst of a station that received files).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <string>

#include "config/CRcvConf.h"
#include "files/FileListModel.h"
#include "resources/Version.h"
#include "resources/qt/StationIcon.h"
#include "settings_ui/CAboutDlg.h"
#include "settings_ui/CRcvPropertySheet.h"
#include "settings_ui/CServerInfoDialog.h"
#include "shell/qt/CFileListDlg.h"
#include "shell/qt/DesktopFrontEnd.h"

namespace {

// A station as an operator would set it up: snapshots by multicast, the
// market-making declarations over TCP, servers in both centres.
CRcvConf SampleConf(const std::string& progDir) {
    CRcvConf c;
    c.usrId = "010508";
    c.AuthID = "NQ201702130001";
    c.rcv_Mcast = 0;
    c.rcvZSXX = 1;
    c.mcRcvAddr1 = Ipv4FromOctets(239, 20, 0, 11);
    c.mcRcvAddr2 = Ipv4FromOctets(239, 21, 0, 11);
    c.mcRcvPort1 = 4003;
    c.mcRcvPort2 = 4004;
    c.mcNetCard1 = Ipv4FromOctets(10, 1, 20, 31);
    c.mcNetCard2 = Ipv4FromOctets(10, 1, 21, 31);
    c.dwFlag = CRcvConf::kFlagOpenFlagFile | CRcvConf::kFlagClockCorrection |
               CRcvConf::kFlagBindInterfaces;
    c.dwKeepFileDays = 30;
    c.enableQuerySupport = 1;
    c.queryLsnAddr = int32_t(Ipv4FromOctets(127, 0, 0, 1));
    c.queryLsnPort = 9001;
    c.szDefaultDataPath = "/srv/tavrel/data";
    c.szLogPath = CRcvConf::LogPathFor(progDir);
    c.szTYOpenFlagFile = "/srv/tavrel/data/OPENFLAG";
    c.NQHQ_File = "/srv/tavrel/data/NQInfo/NQHQ.DBF";
    c.NQXX_File = "/srv/tavrel/data/NQInfo/NQXX.DBF";
    c.NQXYXX_File = "/srv/tavrel/data/NQInfo/NQXYXX.DBF";
    c.NQZSXX_File = "/srv/tavrel/data/NQInfo/NQZSXX.DBF";
    c.szTYBulletinPath = "/srv/tavrel/data/NQInfo";
    c.serverInfos.setList(ServerInfos::kCentreOne,
                          {ServerInfo{"", "10.8.1.11", 7006, "中心一主机"},
                           ServerInfo{"", "10.8.1.12", 7006, "中心一备机"}});
    c.serverInfos.setList(ServerInfos::kCentreTwo, {ServerInfo{"", "10.9.1.11", 7006, "中心二"}});
    return c;
}

// The window's picture under a plain title bar with its caption.
QImage Framed(QWidget& w) {
    const QPixmap client = w.grab();
    const int bar = w.fontMetrics().height() + 10;
    QImage out(client.width() + 2, client.height() + bar + 1, QImage::Format_RGB32);
    out.fill(QColor(0, 60, 130));
    QPainter p(&out);
    p.drawPixmap(1, bar, client);
    p.setPen(Qt::white);
    p.setFont(w.font());
    p.drawText(QRect(8, 0, out.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft,
               w.windowTitle());
    return out;
}

bool Save(QWidget& w, const QString& dir, const char* name) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    QTest::qWait(200);
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = Framed(w).save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "could not save", path.toLocal8Bit().constData());
    w.hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(resources::kProgramTitle));
    QApplication::setWindowIcon(StationIcon());
    DesktopFrontEnd::SetUpFonts();
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrel-screens OUTDIR [--list-file FILE]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    std::string listFile;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--list-file") listFile = argv[i + 1];
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    const files::FileListModel model = files::BuildFileList(listFile, nullptr);
    if (!model.error.empty()) std::fprintf(stderr, "%s\n", model.error.c_str());
    CFileListDlg files(model, nullptr);
    if (files.list()->count() > 1) files.list()->setCurrentRow(1);
    ok = Save(files, out, "file-list-window.png") && ok;

    CRcvPropertySheet sheet(SampleConf("/srv/tavrel"), "/srv/tavrel");
    sheet.resize(sheet.sizeHint());
    const char* pages[] = {"settings-basic.png", "settings-quote.png", "settings-comm.png"};
    for (int i = CRcvPropertySheet::kBasicPage; i <= CRcvPropertySheet::kCommPage; ++i) {
        sheet.SetActivePage(i);
        ok = Save(sheet, out, pages[i]) && ok;
    }
    CServerInfoDialog server(QString::fromUtf8("通信中心一的服务器"),
                             ServerInfo{"", "10.8.1.11", 7006, "中心一主机"});
    ok = Save(server, out, "server-entry.png") && ok;
    CAboutDlg about;
    ok = Save(about, out, "about.png") && ok;
    return ok ? 0 : 1;
}

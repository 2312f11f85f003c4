// tavrel-settings-screenshots DIR: PNG pictures of the settings sheet's
// three pages, the server entry dialog and the About box, for people to look
// at (scripts/screenshots.sh). Runs on any Qt platform; offscreen needs no
// display.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstdio>

#include "config/CRcvConf.h"
#include "settings_ui/CAboutDlg.h"
#include "settings_ui/CRcvPropertySheet.h"
#include "settings_ui/CServerInfoDialog.h"
#include "settings_ui/DesktopStartup.h"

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

// The window's picture under a plain title bar with its caption (a grab
// holds the client area only, and the captions are part of what to see).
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
    QApplication::processEvents();
    const QString path = dir + "/" + QString::fromLatin1(name);
    if (!Framed(w).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about what it cannot do are noise here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        if (msg.contains(QLatin1String("propagateSizeHints")) ||
            msg.contains(QLatin1String("XDG_RUNTIME_DIR")))
            return;
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    });
    DesktopStartup desktop(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    CRcvPropertySheet sheet(SampleConf("/srv/tavrel"), "/srv/tavrel");
    sheet.resize(sheet.sizeHint());
    const char* pages[] = {"settings-basic.png", "settings-quote.png", "settings-comm.png"};
    for (int i = CRcvPropertySheet::kBasicPage; i <= CRcvPropertySheet::kCommPage; ++i) {
        sheet.SetActivePage(i);
        ok = Save(sheet, dir, pages[i]) && ok;
    }
    ServerInfo entry{"", "10.8.1.11", 7006, "中心一主机"};
    CServerInfoDialog server(QStringLiteral("通信中心一的服务器"), entry);
    ok = Save(server, dir, "server-entry.png") && ok;
    CAboutDlg about;
    ok = Save(about, dir, "about.png") && ok;
    return ok ? 0 : 1;
}

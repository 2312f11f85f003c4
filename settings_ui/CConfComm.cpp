/*
 * The communication settings page holds station, multicast, server-list and monitor settings in
 * public fields and moves them between fields and controls. Which controls are enabled depends on
 * the quote page: multicast fields follow its multicast use, and the station ID and server lists
 * follow its TCP use, each time UpdateControls runs. The server lists live in two ServerListPanel
 * widgets and go in and out per centre, not through fields. TakeValues fails on an enabled port it
 * cannot read, and Validate stops there before its own ordered checks.
 */
#include "settings_ui/CConfComm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "config/CRcvConf.h"
#include "settings_ui/CConfQuota.h"
#include "settings_ui/PageTools.h"
#include "settings_ui/ServerListPanel.h"

using settings::ToQ;
using settings::Trimmed;

namespace {

QLabel* NewLabel(const char* text, QWidget* parent) {
    return new QLabel(QString::fromUtf8(text), parent);
}

// Accepts 1 to 65535, so 0 and anything beyond the 16-bit range are refused.
bool ValidPort(int64_t port) {
    return port >= 1 && port <= 65535;
}

}  // namespace

CConfComm::CConfComm(const CConfQuota* quota, QWidget* parent)
    : CMyPropertyPage(QStringLiteral("通信设置"), parent), quota_(quota) {
    // The station and its authorisation ID.
    c_.usrIdLabel = NewLabel("用户小站号", this);
    c_.usrId = new QLineEdit(this);
    c_.usrId->setMaxLength(kStationIdMaxChars);
    c_.showAuthId = new QCheckBox(QStringLiteral("显示授权ID"), this);
    c_.authId = new QLineEdit(this);
    c_.authId->setMaxLength(int(CRcvConf::kAuthIdLength));
    // The auth ID keeps its space when hidden, so toggling the show box does not make the station
    // row reflow.
    QSizePolicy keepPlace = c_.authId->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    c_.authId->setSizePolicy(keepPlace);
    auto* station = new QHBoxLayout;
    station->addWidget(c_.usrIdLabel);
    station->addWidget(c_.usrId, 1);
    station->addSpacing(12);
    station->addWidget(c_.showAuthId);
    station->addWidget(c_.authId, 2);

    // The two multicast channels.
    auto* mcast = new QGroupBox(this);
    auto* grid = new QGridLayout(mcast);
    c_.addr1Label = NewLabel("主用组播地址", mcast);
    c_.addr1 = new QLineEdit(mcast);
    c_.port1Label = NewLabel("主用组播端口", mcast);
    c_.port1 = settings::NewDigitsEdit(kPortMaxDigits, mcast);
    c_.addr2Label = NewLabel("备用组播地址", mcast);
    c_.addr2 = new QLineEdit(mcast);
    c_.port2Label = NewLabel("备用组播端口", mcast);
    c_.port2 = settings::NewDigitsEdit(kPortMaxDigits, mcast);
    c_.bindInterfaces = new QCheckBox(QStringLiteral("多网卡绑定（当本机有多网卡时）"), mcast);
    c_.netCard1Label = NewLabel("主用组播网卡", mcast);
    c_.netCard1 = new QLineEdit(mcast);
    c_.netCard2Label = NewLabel("备用组播网卡", mcast);
    c_.netCard2 = new QLineEdit(mcast);
    grid->addWidget(c_.addr1Label, 0, 0);
    grid->addWidget(c_.addr1, 0, 1);
    grid->addWidget(c_.port1Label, 0, 2);
    grid->addWidget(c_.port1, 0, 3);
    grid->addWidget(c_.addr2Label, 1, 0);
    grid->addWidget(c_.addr2, 1, 1);
    grid->addWidget(c_.port2Label, 1, 2);
    grid->addWidget(c_.port2, 1, 3);
    grid->addWidget(c_.bindInterfaces, 2, 0, 1, 4);
    grid->addWidget(c_.netCard1Label, 3, 0);
    grid->addWidget(c_.netCard1, 3, 1);
    grid->addWidget(c_.netCard2Label, 3, 2);
    grid->addWidget(c_.netCard2, 3, 3);
    // Only the two field columns share extra width; the label columns keep their size.
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 2);

    // The servers of both centres, side by side.
    c_.centreOne = new ServerListPanel(QStringLiteral("通信中心一服务器列表"),
                                       QStringLiteral("通信中心一的服务器"), this);
    c_.centreTwo = new ServerListPanel(QStringLiteral("通信中心二服务器列表"),
                                       QStringLiteral("通信中心二的服务器"), this);
    auto* lists = new QHBoxLayout;
    lists->addWidget(c_.centreOne);
    lists->addWidget(c_.centreTwo);

    // The monitor service.
    c_.enableMonitor = new QCheckBox(QStringLiteral("启用监控"), this);
    c_.lsnAddrLabel = NewLabel("监听地址", this);
    c_.lsnAddr = new QLineEdit(this);
    c_.lsnPortLabel = NewLabel("监控端口", this);
    c_.lsnPort = settings::NewDigitsEdit(kPortMaxDigits, this);
    auto* monitor = new QHBoxLayout;
    monitor->addWidget(c_.enableMonitor);
    monitor->addSpacing(12);
    monitor->addWidget(c_.lsnAddrLabel);
    monitor->addWidget(c_.lsnAddr, 2);
    monitor->addWidget(c_.lsnPortLabel);
    monitor->addWidget(c_.lsnPort, 1);

    auto* page = new QVBoxLayout(this);
    page->addLayout(station);
    page->addWidget(mcast);
    page->addLayout(lists, 1);
    page->addLayout(monitor);

    // All three boxes only change which controls are enabled or visible, so clicking any of them
    // just runs UpdateControls again.
    for (QCheckBox* box : {c_.showAuthId, c_.bindInterfaces, c_.enableMonitor})
        connect(box, &QCheckBox::clicked, this, [this] { UpdateControls(); });
}

// Any value other than kCentreOne selects centre two.
void CConfComm::setServers(int which, std::vector<ServerInfo> servers) {
    (which == ServerInfos::kCentreOne ? c_.centreOne : c_.centreTwo)
        ->setServers(std::move(servers));
}

// As in setServers, every value but kCentreOne reads centre two.
std::vector<ServerInfo> CConfComm::servers(int which) const {
    return (which == ServerInfos::kCentreOne ? c_.centreOne : c_.centreTwo)->servers();
}

// The server lists are not part of ShowValues; they reach the panels only through setServers.
void CConfComm::ShowValues() {
    c_.usrId->setText(ToQ(usrId));
    c_.authId->setText(ToQ(authId));
    c_.addr1->setText(ToQ(mcRcvAddr1));
    c_.addr2->setText(ToQ(mcRcvAddr2));
    c_.port1->setText(QString::number(mcRcvPort1));
    c_.port2->setText(QString::number(mcRcvPort2));
    c_.bindInterfaces->setChecked(bindInterfaces);
    c_.netCard1->setText(ToQ(mcNetCard1));
    c_.netCard2->setText(ToQ(mcNetCard2));
    c_.enableMonitor->setChecked(enableMonitor);
    c_.lsnAddr->setText(ToQ(queryLsnAddr));
    c_.lsnPort->setText(QString::number(queryLsnPort));
}

bool CConfComm::TakeValues() {
    // The ports first: a port field that is enabled and empty cannot be
    // read, and then nothing is taken over.
    struct Port {
        QLineEdit* edit;
        const char* message;
        int64_t value;
        bool take;
    } ports[] = {
        {c_.port1, "请输入有效的主用组播端口", 0, false},
        {c_.port2, "请输入有效的备用组播端口", 0, false},
        {c_.lsnPort, "请输入有效的监控端口", 0, false},
    };
    for (Port& p : ports) {
        // Each port is parsed even when its field is disabled, so a disabled field that still
        // reads as a number is taken over.
        const bool read = settings::ParseNumber(p.edit->text(), &p.value);
        // Example: if port1 is enabled and emptied, parsing fails and the warning names port1.
        // mcRcvPort1, the other ports and every other field then keep their old values.
        if (p.edit->isEnabled() && !read) {
            settings::ExclaimWith(p.edit, QString::fromUtf8(p.message));
            return false;
        }
        // A disabled field left empty keeps the value it had.
        p.take = read;
    }
    // Ports are assigned only after all three fields have passed, so a refusal never leaves only
    // some of them taken.
    if (ports[0].take) mcRcvPort1 = uint32_t(ports[0].value);
    if (ports[1].take) mcRcvPort2 = uint32_t(ports[1].value);
    // The range of each port is checked later in Validate, not here.
    if (ports[2].take) queryLsnPort = int32_t(ports[2].value);

    usrId = Trimmed(c_.usrId->text());
    authId = Trimmed(c_.authId->text());
    mcRcvAddr1 = Trimmed(c_.addr1->text());
    mcRcvAddr2 = Trimmed(c_.addr2->text());
    bindInterfaces = c_.bindInterfaces->isChecked();
    mcNetCard1 = Trimmed(c_.netCard1->text());
    mcNetCard2 = Trimmed(c_.netCard2->text());
    enableMonitor = c_.enableMonitor->isChecked();
    queryLsnAddr = Trimmed(c_.lsnAddr->text());
    return true;
}

void CConfComm::UpdateControls() {
    const bool mcast = quota_->multicastInUse();
    for (QWidget* w : {static_cast<QWidget*>(c_.addr1Label), static_cast<QWidget*>(c_.addr1),
                       static_cast<QWidget*>(c_.addr2Label), static_cast<QWidget*>(c_.addr2),
                       static_cast<QWidget*>(c_.port1Label), static_cast<QWidget*>(c_.port1),
                       static_cast<QWidget*>(c_.port2Label), static_cast<QWidget*>(c_.port2)})
        w->setEnabled(mcast);

    const bool tcp = quota_->tcpInUse();
    c_.usrIdLabel->setEnabled(tcp);
    c_.usrId->setEnabled(tcp);
    c_.centreOne->setEnabled(tcp);
    c_.centreTwo->setEnabled(tcp);

    // Checking isEnabled as well keeps the card fields off whenever the bind box itself cannot be
    // used.
    const bool bind = c_.bindInterfaces->isEnabled() && c_.bindInterfaces->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(c_.netCard1Label), static_cast<QWidget*>(c_.netCard1),
                       static_cast<QWidget*>(c_.netCard2Label), static_cast<QWidget*>(c_.netCard2)})
        w->setEnabled(bind);

    const bool monitor = c_.enableMonitor->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(c_.lsnAddrLabel), static_cast<QWidget*>(c_.lsnAddr),
                       static_cast<QWidget*>(c_.lsnPortLabel), static_cast<QWidget*>(c_.lsnPort)})
        w->setEnabled(monitor);

    // The auth ID is only hidden, never disabled, so TakeValues still takes and stores it while it
    // is hidden.
    c_.authId->setVisible(c_.showAuthId->isChecked());
}

// Runs TakeValues and reshows the trimmed values, then checks in a fixed order. It stops at the
// first failure and focuses the field at fault. A port that could not be read stops it before any
// of these checks.
bool CConfComm::Validate() {
    if (!TakeValues()) return false;
    ShowValues();  // the trimmed texts
    const bool tcp = quota_->tcpInUse();
    const bool mcast = quota_->multicastInUse();
    // RefuseWith gets the field to focus, or nullptr for the server list, which has no single
    // field.
    auto refuse = [](QWidget* focus, const char* text) {
        settings::RefuseWith(focus, QString::fromUtf8(text));
        return false;
    };
    // Checked only when TCP is in use, the same switch UpdateControls uses to enable the field.
    if (c_.usrId->isEnabled() && tcp && usrId.empty()) return refuse(c_.usrId, "请输入小站号");
    // Only centre one must have a server; centre two may be empty.
    if (tcp && c_.centreOne->servers().empty())
        return refuse(nullptr, "请配置至少一个通信中心一的TCP行情服务器");
    // Example: with multicast in use, a port1 of 0 or 70000 is refused here. With multicast off
    // the field is disabled and any value passes.
    if (c_.port1->isEnabled() && mcast && !ValidPort(mcRcvPort1))
        return refuse(c_.port1, "请输入合法的主用组播端口号（1——65535）！");
    if (c_.port2->isEnabled() && mcast && !ValidPort(mcRcvPort2))
        return refuse(c_.port2, "请输入合法的备用组播端口号（1——65535）！");
    // The addresses only have to be non-empty; their form is not checked.
    if (mcast && mcRcvAddr1.empty()) return refuse(c_.addr1, "请指定主用组播地址！");
    if (mcast && mcRcvAddr2.empty()) return refuse(c_.addr2, "请指定备用组播地址！");
    // The monitor checks use the taken enableMonitor flag rather than field state; both agree
    // because UpdateControls enables the listener fields from the same box.
    if (enableMonitor && queryLsnAddr.empty()) return refuse(c_.lsnAddr, "请指定监听地址！");
    // A port beyond 65535 would be stored as its low 16 bits, a different
    // port (65536 even as 0, any port): it is refused like 0.
    if (enableMonitor && !ValidPort(queryLsnPort))
        return refuse(c_.lsnPort, "请输入合法的监听端口！");
    // A network card is required only when its field is enabled, that is, when the bind box is
    // both ticked and enabled.
    if (c_.netCard1->isEnabled() && mcNetCard1.empty())
        return refuse(c_.netCard1, "请指定主用组播接收数据绑定的IP地址！");
    if (c_.netCard2->isEnabled() && mcNetCard2.empty())
        return refuse(c_.netCard2, "请指定备用组播接收数据绑定的IP地址！");
    return true;
}

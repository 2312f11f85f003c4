/*
 * Builds the settings dialog from three pages, a tab bar and a page stack, and moves the
 * configuration through them. Load copies the record into each page's members; every page is then
 * activated once, so its controls show those members and are enabled from them. Store copies the
 * members back into a record. Tab clicks and OnOK both go through SetActivePage, which reads the
 * leaving page back before the next one is shown; OnOK then runs each page's Validate in order.
 */
#include "settings_ui/CRcvPropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "config/Ipv4Text.h"
#include "resources/Version.h"
#include "settings_ui/CConfBasic.h"
#include "settings_ui/CConfComm.h"
#include "settings_ui/CConfQuota.h"

namespace {

// The families are tried in order, with the base font's own family last, so a desktop that has
// none of the first three keeps its own font; the pixel size is fixed whatever the base size was.
QFont SheetFont(const QFont& base) {
    QFont f = base;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                   QStringLiteral("WenQuanYi Micro Hei"), base.family()});
    f.setPixelSize(CRcvPropertySheet::kFontPixelSize);
    return f;
}

std::string Dotted(uint32_t addr) {
    return FormatIpv4(addr);
}

}  // namespace

CRcvPropertySheet::CRcvPropertySheet(const CRcvConf& conf, std::string progDir, QWidget* parent)
    : QDialog(parent), progDir_(std::move(progDir)), choosers_(PathChoosers::Standard(this)) {
    setWindowTitle(QString::fromUtf8(resources::kProgramTitle) + QStringLiteral("参数配置"));
    setModal(true);
    setFont(SheetFont(font()));

    // The quote page is built first because the other two pages are handed it when built.
    quota_ = new CConfQuota(&choosers_, this);
    basic_ = new CConfBasic(progDir_, quota_, &choosers_, this);
    comm_ = new CConfComm(quota_, this);

    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(true);
    tabs_->setExpanding(false);
    stack_ = new QStackedWidget(this);
    // Tabs and stack are filled in page-constant order, so a tab index, a stack index and a
    // kXxxPage constant all name the same page.
    for (int i = kBasicPage; i <= kCommPage; ++i) {
        tabs_->addTab(page(i)->title());
        stack_->addWidget(page(i));
    }
    // Only operator tab changes arrive here; SetActivePage blocks the tab bar's signals while it
    // moves the bar itself.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { OnTabChanged(index); });

    // Neither Apply nor Help.
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* all = new QVBoxLayout(this);
    all->setSpacing(0);
    all->addWidget(tabs_);
    all->addWidget(stack_, 1);
    all->addSpacing(8);
    all->addLayout(buttons);

    // Load only fills the members; the loop below puts them into the controls.
    Load(conf);
    // Each page is activated once in turn, then the first one is shown.
    for (int i = kBasicPage; i <= kCommPage; ++i) page(i)->OnSetActive();
    // No OnKillActive runs here, since no page has been left yet; the basic page simply becomes
    // the one shown.
    active_ = kBasicPage;
    stack_->setCurrentIndex(kBasicPage);
}

CRcvPropertySheet::~CRcvPropertySheet() = default;

// Any index other than the first two gives the communication page.
CMyPropertyPage* CRcvPropertySheet::page(int index) const {
    switch (index) {
        case kBasicPage:
            return basic_;
        case kQuotePage:
            return quota_;
        default:
            return comm_;
    }
}

// The pages keep the address of choosers_, so assigning here reaches them without rebuilding
// anything.
void CRcvPropertySheet::setPathChoosers(PathChoosers choosers) {
    choosers_ = std::move(choosers);
}

void CRcvPropertySheet::setEntryEditor(ServerListPanel::EntryEditor editor) {
    comm_->controls().centreOne->setEntryEditor(editor);
    comm_->controls().centreTwo->setEntryEditor(std::move(editor));
}

void CRcvPropertySheet::Load(const CRcvConf& c) {
    CConfBasic& b = *basic_;
    b.defaultDataPath = c.szDefaultDataPath;
    b.logPath = c.szLogPath;
    b.createOpenFlag = c.hasFlag(CRcvConf::kFlagOpenFlagFile);
    b.openFlagFile = c.szTYOpenFlagFile;
    // Zero days means files are not kept: 0 leaves the box unticked, while 30 ticks it and shows
    // 30.
    b.keepFiles = c.dwKeepFileDays != 0;
    b.keepFileDays = c.dwKeepFileDays;
    b.upgradeSilently = c.hasFlag(CRcvConf::kFlagAutoUpgrade);
    b.correctClock = c.hasFlag(CRcvConf::kFlagClockCorrection);

    CConfQuota& q = *quota_;
    q.NQXX_File = c.NQXX_File;
    q.NQHQ_File = c.NQHQ_File;
    q.NQXYXX_File = c.NQXYXX_File;
    q.bulletinPath = c.szTYBulletinPath;
    // Only the two modes the buttons offer are shown; a missing (-1) or any
    // other value selects none, and the operator has to choose.
    q.receiveMode = c.rcv_Mcast == 0   ? CConfQuota::kByMulticast
                    : c.rcv_Mcast == 1 ? CConfQuota::kByTcp
                                       : CConfQuota::kNoneSelected;
    // A table is received when its switch is 1, as the station reads it.
    q.rcvZSXX = c.rcvZSXX == 1;
    q.rcvFGKSBXX = c.rcvFGKSBXX == 1;
    q.rcvFGKCJXX = c.rcvFGKCJXX == 1;
    q.NQZSXX_File = c.NQZSXX_File;
    q.NQFGKSBXX_File = c.NQFGKSBXX_File;
    q.NQFGKCJXX_File = c.NQFGKCJXX_File;

    CConfComm& m = *comm_;
    m.usrId = c.usrId;
    m.authId = c.AuthID;
    m.mcRcvAddr1 = Dotted(c.mcRcvAddr1);
    m.mcRcvAddr2 = Dotted(c.mcRcvAddr2);
    m.mcRcvPort1 = c.mcRcvPort1;
    m.mcRcvPort2 = c.mcRcvPort2;
    m.bindInterfaces = c.hasFlag(CRcvConf::kFlagBindInterfaces);
    m.mcNetCard1 = Dotted(c.mcNetCard1);
    m.mcNetCard2 = Dotted(c.mcNetCard2);
    m.enableMonitor = c.enableQuerySupport != 0;
    // The listen address is held as a signed int; the cast keeps its bit pattern for the dotted
    // form.
    m.queryLsnAddr = Dotted(uint32_t(c.queryLsnAddr));
    m.queryLsnPort = c.queryLsnPort;
    m.setServers(ServerInfos::kCentreOne, c.serverInfos.list(ServerInfos::kCentreOne));
    m.setServers(ServerInfos::kCentreTwo, c.serverInfos.list(ServerInfos::kCentreTwo));
}

void CRcvPropertySheet::Store(CRcvConf& c) const {
    const CConfBasic& b = *basic_;
    const CConfQuota& q = *quota_;
    const CConfComm& m = *comm_;
    // The four boxes alone make the flag word; every other bit is dropped.
    c.dwFlag = (b.createOpenFlag ? CRcvConf::kFlagOpenFlagFile : 0) |
               (b.upgradeSilently ? CRcvConf::kFlagAutoUpgrade : 0) |
               (b.correctClock ? CRcvConf::kFlagClockCorrection : 0) |
               (m.bindInterfaces ? CRcvConf::kFlagBindInterfaces : 0);
    c.szDefaultDataPath = b.defaultDataPath;
    c.szLogPath = CRcvConf::LogPathFor(progDir_);  // whatever the disabled edit showed
    c.szTYOpenFlagFile = b.openFlagFile;
    c.dwKeepFileDays = b.keepFileDays;

    c.NQXX_File = q.NQXX_File;
    c.NQHQ_File = q.NQHQ_File;
    c.NQXYXX_File = q.NQXYXX_File;
    c.szTYBulletinPath = q.bulletinPath;
    c.rcv_Mcast = q.receiveMode;
    c.rcvZSXX = q.rcvZSXX ? 1 : 0;
    c.rcvFGKSBXX = q.rcvFGKSBXX ? 1 : 0;
    c.rcvFGKCJXX = q.rcvFGKCJXX ? 1 : 0;
    c.NQZSXX_File = q.NQZSXX_File;
    c.NQFGKSBXX_File = q.NQFGKSBXX_File;
    c.NQFGKCJXX_File = q.NQFGKCJXX_File;

    c.usrId = m.usrId;
    c.AuthID = m.authId;
    // A text that is not an address gives 255.255.255.255.
    c.mcRcvAddr1 = ParseIpv4(m.mcRcvAddr1);
    c.mcRcvAddr2 = ParseIpv4(m.mcRcvAddr2);
    // Only the low 16 bits are kept: 70000, for example, is stored as 4464.
    c.mcRcvPort1 = uint16_t(m.mcRcvPort1);
    c.mcRcvPort2 = uint16_t(m.mcRcvPort2);
    c.mcNetCard1 = ParseIpv4(m.mcNetCard1);
    c.mcNetCard2 = ParseIpv4(m.mcNetCard2);
    c.enableQuerySupport = m.enableMonitor ? 1 : 0;
    c.queryLsnAddr = int32_t(ParseIpv4(m.queryLsnAddr));
    // Cut to 16 bits and then widened, so the stored port always lies in 0..65535.
    c.queryLsnPort = int32_t(uint16_t(m.queryLsnPort));
    c.serverInfos.setList(ServerInfos::kCentreOne, m.servers(ServerInfos::kCentreOne));
    c.serverInfos.setList(ServerInfos::kCentreTwo, m.servers(ServerInfos::kCentreTwo));
}

// Leaving runs first. On failure, the tab bar, which an operator click has already moved, is put
// back on the active page with its signals blocked, so OnTabChanged is not called again.
bool CRcvPropertySheet::SetActivePage(int index) {
    if (!page(active_)->OnKillActive()) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(active_);
        return false;
    }
    // active_ changes before the tab bar moves, so even a signal that got through would find the
    // index equal to active_.
    active_ = index;
    {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
    stack_->setCurrentIndex(index);
    // Showing comes last, after the stack switch, so UpdateControls sees what the page just left
    // has taken back.
    page(index)->OnSetActive();
    return true;
}

void CRcvPropertySheet::OnTabChanged(int index) {
    // Ignores a change to the page that is already active.
    if (index != active_) SetActivePage(index);
}

bool CRcvPropertySheet::OnOK() {
    // Each step reads the previously active page back and then checks page i; the first refusal
    // returns with that page in front. The first step reads back whichever page the operator had
    // open.
    for (int i = kBasicPage; i <= kCommPage; ++i) {
        if (!SetActivePage(i) || !page(i)->Validate()) return false;
    }
    // The communication page, active now, was read back by its check.
    accept();
    // OnOK changes no record; Store is left to the caller.
    return true;
}

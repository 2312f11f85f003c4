/*
 * Exercises the communication settings page through the whole property sheet: the fixture opens a
 * configuration, changes pages and counts enabled widgets, while each test changes the quote
 * page's receive choice or this page's own boxes and fields. It then presses OK or clicks another
 * tab and inspects the recorded message boxes, the focus, the active page and the stored record.
 * Changes on the quote page go through onQuotePage, which returns to this page before anything is
 * checked. The server-entry editor is scripted through editorAnswer, and what it was shown is
 * recorded in editorSaw and editorCaptions.
 */
#include "settings_ui/CConfComm.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "settings_ui/CConfQuota.h"
#include "settings_ui/ServerListPanel.h"
#include "settings_ui/SettingsTestSupport.h"

namespace {

using settingstest::ClickBox;
using settingstest::SheetTest;
using settingstest::Type;

class CommPageTest : public SheetTest {
  protected:
    const CConfComm::Controls& c() { return sheet->comm().controls(); }
    const CConfQuota::Controls& q() { return sheet->quota().controls(); }
    // Opens the sheet on conf and then selects the comm page, which every test here works on.
    void openOnCommPage(const CRcvConf& conf) {
        open(conf);
        ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kCommPage));
    }
    // Goes to the quote page, lets the test change it, and comes back.
    template <typename F>
    void onQuotePage(F change) {
        ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kQuotePage));
        change();
        ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kCommPage));
    }
    // These are the eight multicast widgets: both group address labels and fields, and both port
    // labels and fields. A count of 8 means all of them are on and 0 means all are off.
    std::vector<QWidget*> multicastControls() {
        return {c().addr1Label, c().addr1, c().addr2Label, c().addr2,
                c().port1Label, c().port1, c().port2Label, c().port2};
    }
    // These are the fourteen TCP widgets: the station number label and field, then for each centre
    // its list and its add, delete, edit, up and down buttons, so 2 + 2 × 6.
    std::vector<QWidget*> tcpControls() {
        std::vector<QWidget*> w{c().usrIdLabel, c().usrId};
        for (ServerListPanel* p : {c().centreOne, c().centreTwo}) {
            w.push_back(p->list());
            for (QPushButton* b : {p->addButton(), p->deleteButton(), p->editButton(),
                                   p->upButton(), p->downButton()})
                w.push_back(b);
        }
        return w;
    }
    // Comparing this count with a group's size lets one expectation cover the whole group.
    static int CountEnabled(const std::vector<QWidget*>& widgets) {
        int n = 0;
        for (QWidget* w : widgets) n += w->isEnabled() ? 1 : 0;
        return n;
    }
};

TEST_F(CommPageTest, TheQuotePagesChoiceEnablesMulticastOrTcpControls) {
    CRcvConf conf = settingstest::MulticastConf(progDir());
    // Centre one gets two entries so its list has items; even so, with multicast chosen and no
    // TCP-only table ticked, the list and its buttons stay off.
    conf.serverInfos.setList(ServerInfos::kCentreOne, {ServerInfo{"", "127.0.0.1", 7006, ""},
                                                       ServerInfo{"", "127.0.0.2", 7006, ""}});
    openOnCommPage(conf);
    // Multicast with no TCP table: the station number and both lists with
    // all ten buttons are disabled.
    EXPECT_EQ(8, CountEnabled(multicastControls()));
    EXPECT_EQ(0, CountEnabled(tcpControls()));

    // The TCP radio button: multicast fields off, TCP fields on.
    onQuotePage([&] { ClickBox(q().byTcp); });
    EXPECT_EQ(0, CountEnabled(multicastControls()));
    EXPECT_TRUE(c().usrId->isEnabled());
    EXPECT_TRUE(c().usrIdLabel->isEnabled());
    EXPECT_TRUE(c().centreOne->list()->isEnabled());
    EXPECT_TRUE(c().centreTwo->addButton()->isEnabled());

    // Multicast again, with one TCP-only table: both kinds are on.
    onQuotePage([&] {
        // Ticking one TCP-only table makes CConfQuota::tcpInUse true even with multicast chosen,
        // so the multicast group stays on and the TCP controls come on as well.
        q().byMulticast->click();
        q().fgkcjxx->click();
    });
    EXPECT_EQ(8, CountEnabled(multicastControls()));
    EXPECT_TRUE(c().usrId->isEnabled());
    EXPECT_TRUE(c().centreOne->addButton()->isEnabled());

    // No receive mode selected counts as TCP.
    conf.rcv_Mcast = -1;
    openOnCommPage(conf);
    EXPECT_EQ(0, CountEnabled(multicastControls()));
    EXPECT_TRUE(c().usrId->isEnabled());
}

TEST_F(CommPageTest, InterfacesMonitorAndAuthorisationIdFollowTheirBoxes) {
    // GoodConf opens with both boxes ticked and a 14-character authorisation ID.
    openOnCommPage(settingstest::GoodConf(progDir()));
    const std::vector<QWidget*> interfaces{c().netCard1Label, c().netCard1, c().netCard2Label,
                                           c().netCard2};
    const std::vector<QWidget*> monitor{c().lsnAddrLabel, c().lsnAddr, c().lsnPortLabel,
                                        c().lsnPort};
    EXPECT_TRUE(c().bindInterfaces->isChecked());
    EXPECT_EQ(4, CountEnabled(interfaces));
    // Clearing the box turns the four interface widgets off at once, without leaving the page.
    ClickBox(c().bindInterfaces);
    EXPECT_EQ(0, CountEnabled(interfaces));

    EXPECT_TRUE(c().enableMonitor->isChecked());
    EXPECT_EQ(4, CountEnabled(monitor));
    ClickBox(c().enableMonitor);
    EXPECT_EQ(0, CountEnabled(monitor));

    // The ID is hidden until asked for; the box changes nothing else.
    EXPECT_FALSE(c().showAuthId->isChecked());
    EXPECT_TRUE(c().authId->isHidden());
    // The hidden field already holds the ID; the box only changes whether it is visible.
    EXPECT_EQ("AB345678901234", c().authId->text().toStdString());
    ClickBox(c().showAuthId);
    EXPECT_FALSE(c().authId->isHidden());
    ClickBox(c().showAuthId);
    EXPECT_TRUE(c().authId->isHidden());

    // The boxes' states survive leaving and re-entering the page.
    ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kBasicPage));
    ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kCommPage));
    EXPECT_EQ(0, CountEnabled(interfaces));
    EXPECT_EQ(0, CountEnabled(monitor));
}

TEST_F(CommPageTest, AnEmptyEnabledPortCannotBeReadBackAndKeepsThePage) {
    // Each case names a Controls field by member pointer, so one loop body clears a different port
    // on each pass and checks its own message.
    struct Case {
        QLineEdit* CConfComm::Controls::*field;
        const char* message;
    };
    const Case cases[] = {
        {&CConfComm::Controls::port1, "请输入有效的主用组播端口"},
        {&CConfComm::Controls::port2, "请输入有效的备用组播端口"},
        {&CConfComm::Controls::lsnPort, "请输入有效的监控端口"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        openOnCommPage(settingstest::GoodConf(progDir()));
        // Each pass starts from a fresh sheet and an empty record of boxes, so the box counts
        // below are per case.
        ui.clear();
        // The station number is changed before the refusal, so the check below can show that the
        // page's usrId still holds the configuration's 0105.
        Type(c().usrId, "9999");
        (c().*(k.field))->clear();
        // A click on another tab: refused, the page stays.
        sheet->tabBar()->setCurrentIndex(CRcvPropertySheet::kBasicPage);
        ASSERT_EQ(1u, ui.boxes.size());
        EXPECT_EQ(k.message, ui.last().text);
        // An unreadable port gives a warning under the program title, unlike the error boxes that
        // Validate's checks show in the ordering test.
        EXPECT_EQ(platform::BoxIcon::Warning, ui.last().icon);
        EXPECT_EQ("Tavrel", ui.last().title);
        // Focus goes to the emptied field so it can be typed into again.
        EXPECT_EQ(c().*(k.field), focus());
        EXPECT_EQ(CRcvPropertySheet::kCommPage, sheet->activePage());
        EXPECT_EQ(CRcvPropertySheet::kCommPage, sheet->tabBar()->currentIndex());
        EXPECT_EQ("0105", sheet->comm().usrId) << "nothing is taken over";
        // OK starts by leaving the page too.
        EXPECT_FALSE(sheet->OnOK());
        // The second box shows that OK ran into the same refusal.
        EXPECT_EQ(2u, ui.boxes.size());
        EXPECT_EQ(k.message, ui.last().text);
    }

    // A disabled port left empty keeps its value.
    CRcvConf conf = settingstest::GoodConf(progDir());
    openOnCommPage(conf);
    // With TCP chosen the multicast ports are disabled, so the empty primary port is not read and
    // OK succeeds.
    onQuotePage([&] { q().byTcp->click(); });
    ui.clear();
    c().port1->clear();
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(conf.mcRcvPort1, stored(CRcvConf()).mcRcvPort1);
}

TEST_F(CommPageTest, ChecksRunInOrderWithTheirMessagesAndFocus) {
    using C = CConfComm::Controls;
    // Each case spoils its own item and every later one; the lists and
    // monitor come from the configuration.
    auto spoilFrom = [](int first) {
        return [first](const C& c) {
            // A single space must still be refused, because whitespace counts as empty.
            if (first <= 0) Type(c.usrId, " ");
            // The values "0" and "65536" lie just below and just above 1–65535.
            if (first <= 2) Type(c.port1, "0");
            if (first <= 3) Type(c.port2, "65536");
            if (first <= 4) Type(c.addr1, "  ");
            if (first <= 5) c.addr2->clear();
            if (first <= 6) c.lsnAddr->clear();
            if (first <= 7) Type(c.lsnPort, "0");
            if (first <= 8) c.netCard1->clear();
            c.netCard2->clear();
        };
    };
    struct Case {
        const char* name;
        std::function<void(const C&)> spoil;
        bool emptyCentreOne;
        const char* message;
        // A null focus means the check moves no focus, as for the list; the test then compares
        // against the widget that was focused before OK.
        QWidget* (*focus)(const C&);
    };
    // The station number case also empties centre one and still wins. The centre one case keeps
    // the station number but spoils everything from the primary port on.
    const Case cases[] = {
        {"station number", spoilFrom(0), true, "请输入小站号",
         [](const C& c) -> QWidget* { return c.usrId; }},
        {"centre one", spoilFrom(2), true, "请配置至少一个通信中心一的TCP行情服务器", nullptr},
        {"primary port", spoilFrom(2), false, "请输入合法的主用组播端口号（1——65535）！",
         [](const C& c) -> QWidget* { return c.port1; }},
        {"backup port", spoilFrom(3), false, "请输入合法的备用组播端口号（1——65535）！",
         [](const C& c) -> QWidget* { return c.port2; }},
        {"primary group", spoilFrom(4), false, "请指定主用组播地址！",
         [](const C& c) -> QWidget* { return c.addr1; }},
        {"backup group", spoilFrom(5), false, "请指定备用组播地址！",
         [](const C& c) -> QWidget* { return c.addr2; }},
        {"listen address", spoilFrom(6), false, "请指定监听地址！",
         [](const C& c) -> QWidget* { return c.lsnAddr; }},
        {"listen port", spoilFrom(7), false, "请输入合法的监听端口！",
         [](const C& c) -> QWidget* { return c.lsnPort; }},
        {"listen port above 65535",
         [](const C& c) {
             // An above-range listen port, with only the primary interface also spoiled, shows
             // that the listen-port check covers the upper bound and runs before the interface
             // checks.
             Type(c.lsnPort, "65536");
             c.netCard1->clear();
         },
         false, "请输入合法的监听端口！", [](const C& c) -> QWidget* { return c.lsnPort; }},
        {"primary interface", spoilFrom(8), false, "请指定主用组播接收数据绑定的IP地址！",
         [](const C& c) -> QWidget* { return c.netCard1; }},
        {"backup interface", spoilFrom(9), false, "请指定备用组播接收数据绑定的IP地址！",
         [](const C& c) -> QWidget* { return c.netCard2; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CRcvConf conf = settingstest::GoodConf(progDir());
        // The spoil functions only reach the fields, so the empty centre one list has to be set in
        // the configuration.
        if (k.emptyCentreOne) conf.serverInfos.setList(ServerInfos::kCentreOne, {});
        openOnCommPage(conf);
        ui.clear();
        k.spoil(c());
        // Focus is read after spoiling, so cases without a focus field compare against wherever
        // spoiling left it.
        QWidget* before = focus();
        EXPECT_FALSE(sheet->OnOK());
        ASSERT_EQ(1u, ui.boxes.size()) << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(k.message, ui.last().text);
        EXPECT_EQ("错误", ui.last().title);
        EXPECT_EQ(platform::BoxIcon::Error, ui.last().icon);
        EXPECT_EQ(k.focus != nullptr ? k.focus(c()) : before, focus());
        EXPECT_EQ(CRcvPropertySheet::kCommPage, sheet->activePage());
    }
}

TEST_F(CommPageTest, AnEmptyCentreOneIsRefusedOnlyWhileTcpIsInUse) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    conf.serverInfos.setList(ServerInfos::kCentreOne, {});
    // OK is pressed without visiting the comm page, and its centre one check still runs.
    open(conf);
    EXPECT_FALSE(sheet->OnOK());
    EXPECT_EQ("请配置至少一个通信中心一的TCP行情服务器", ui.last().text);

    // Multicast only: the list does not matter, nor do the disabled
    // station number and lists.
    conf = settingstest::MulticastConf(progDir());
    // An empty station number would be refused while TCP is in use; here the field is disabled and
    // ignored.
    conf.usrId.clear();
    open(conf);
    ui.clear();
    EXPECT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(QDialog::Accepted, sheet->result());

    // Only the TCP radio button: multicast fields are not checked either.
    conf = settingstest::GoodConf(progDir());
    // With rcv_Mcast at 1 and no TCP-only table ticked, TCP is in use and multicast is not, so the
    // cleared address and the zero port are never checked.
    conf.rcv_Mcast = 1;
    conf.mcRcvAddr1 = 0;
    openOnCommPage(conf);
    c().addr1->clear();
    Type(c().port2, "0");
    EXPECT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
}

TEST_F(CommPageTest, StoringConvertsAddressesAndKeepsTheLow16BitsOfPorts) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    openOnCommPage(conf);
    // The surrounding spaces are trimmed before the dotted text is converted.
    Type(c().addr1, " 239.1.2.3 ");
    Type(c().addr2, "239.1.2.300");  // not an address: only emptiness is checked
    Type(c().netCard1, "10.0.0.1");
    Type(c().lsnAddr, "0.0.0.0");
    Type(c().lsnPort, "8080");
    Type(c().usrId, " 0201 ");
    c().showAuthId->click();
    Type(c().authId, "ZZ345678901234567");  // an ID has 14 characters
    // This out-of-range port is kept as its low 16 bits: 70000 − 65536 = 4464, which is what
    // uint16_t(70000) yields in the expectation.
    Type(c().port1, "70000");
    // The ports are not checked while the snapshots come over TCP.
    onQuotePage([&] { q().byTcp->click(); });
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    const CRcvConf out = stored(conf);
    EXPECT_EQ(Ipv4FromOctets(239, 1, 2, 3), out.mcRcvAddr1);
    // The out-of-range octet gives kInvalidAddr instead of a refusal.
    EXPECT_EQ(kInvalidAddr, out.mcRcvAddr2);
    EXPECT_EQ(Ipv4FromOctets(10, 0, 0, 1), out.mcNetCard1);
    EXPECT_EQ(0, out.queryLsnAddr);
    EXPECT_EQ(8080, out.queryLsnPort);
    EXPECT_EQ(uint16_t(70000), out.mcRcvPort1);
    // The backup port was never typed, so GoodConf's 4004 passes through.
    EXPECT_EQ(4004, out.mcRcvPort2);
    EXPECT_EQ("0201", out.usrId);
    // Only the first 14 of the 17 typed characters are stored.
    EXPECT_EQ("ZZ345678901234", out.AuthID);
}

TEST_F(CommPageTest, ServerListsShowAddressPortAndComment) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    openOnCommPage(conf);
    QTreeWidget* list = c().centreOne->list();
    EXPECT_EQ("通信中心一服务器列表", c().centreOne->title().toStdString());
    EXPECT_EQ("通信中心二服务器列表", c().centreTwo->title().toStdString());
    // There are three columns: the first two have fixed widths of 100 and 50, and the comment
    // column stretches.
    ASSERT_EQ(3, list->columnCount());
    EXPECT_EQ("服务器地址", list->headerItem()->text(0).toStdString());
    EXPECT_EQ("端口", list->headerItem()->text(1).toStdString());
    EXPECT_EQ("注释", list->headerItem()->text(2).toStdString());
    EXPECT_EQ(100, list->columnWidth(0));
    EXPECT_EQ(50, list->columnWidth(1));
    EXPECT_TRUE(list->header()->stretchLastSection());
    EXPECT_EQ(QAbstractItemView::SingleSelection, list->selectionMode());
    EXPECT_EQ(QAbstractItemView::SelectRows, list->selectionBehavior());
    ASSERT_EQ(2, list->topLevelItemCount());
    // Entries are shown in list order; item 1 is the second configured server, and it has an empty
    // comment.
    EXPECT_EQ("127.0.0.2", list->topLevelItem(1)->text(0).toStdString());
    EXPECT_EQ("7016", list->topLevelItem(1)->text(1).toStdString());
    EXPECT_EQ("", list->topLevelItem(1)->text(2).toStdString());
    EXPECT_EQ("中心一主机", list->topLevelItem(0)->text(2).toStdString());
    ASSERT_EQ(1, c().centreTwo->list()->topLevelItemCount());
    EXPECT_EQ("备份", c().centreTwo->list()->topLevelItem(0)->text(2).toStdString());
}

TEST_F(CommPageTest, ButtonStatesFollowTheSelection) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    conf.serverInfos.setList(ServerInfos::kCentreOne,
                             {ServerInfo{"", "10.0.0.1", 1, ""}, ServerInfo{"", "10.0.0.2", 2, ""},
                              ServerInfo{"", "10.0.0.3", 3, ""}});
    openOnCommPage(conf);
    ServerListPanel* p = c().centreOne;
    // states() writes a 1 or 0 for each of the add, delete, edit, up and down buttons, so "11101"
    // means every button except up is enabled.
    auto states = [&] {
        std::string s;
        for (QPushButton* b :
             {p->addButton(), p->deleteButton(), p->editButton(), p->upButton(), p->downButton()})
            s += b->isEnabled() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(-1, p->selectedIndex());
    // With no selection, only adding is possible.
    EXPECT_EQ("10000", states());
    // A click on a row selects it.
    QTreeWidget* list = p->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_EQ(0, p->selectedIndex());
    // The first row cannot move up, and the last row cannot move down.
    EXPECT_EQ("11101", states());
    p->select(1);
    EXPECT_EQ("11111", states());
    p->select(2);
    EXPECT_EQ("11110", states());
    // Moving keeps the moved entry selected.
    p->upButton()->click();
    EXPECT_EQ(1, p->selectedIndex());
    EXPECT_EQ("10.0.0.3", p->servers()[1].serverAddr);
    EXPECT_EQ("10.0.0.2", p->servers()[2].serverAddr);
    EXPECT_EQ("10.0.0.3", list->topLevelItem(1)->text(0).toStdString());
    p->upButton()->click();
    EXPECT_EQ(0, p->selectedIndex());
    EXPECT_EQ("11101", states());
    p->downButton()->click();
    EXPECT_EQ(1, p->selectedIndex());
    EXPECT_EQ("10.0.0.1", p->servers()[0].serverAddr);
    // Deleting takes the entry away at once, without asking.
    p->deleteButton()->click();
    EXPECT_TRUE(ui.boxes.empty());
    ASSERT_EQ(2u, p->servers().size());
    EXPECT_EQ("10.0.0.1", p->servers()[0].serverAddr);
    EXPECT_EQ("10.0.0.2", p->servers()[1].serverAddr);
    EXPECT_EQ(2, list->topLevelItemCount());
    EXPECT_EQ("10000", states());
}

TEST_F(CommPageTest, AddingAndEditingGoThroughTheEntryDialog) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    openOnCommPage(conf);
    ServerListPanel* one = c().centreOne;
    ServerListPanel* two = c().centreTwo;

    // "增加" on a new entry: port 7006, the rest empty; cancelled adds nothing.
    editorAnswer = nullptr;
    two->addButton()->click();
    ASSERT_EQ(1u, editorSaw.size());
    // The new entry is a default ServerInfo, whose port is 7006.
    EXPECT_EQ(ServerInfo(), editorSaw[0]);
    EXPECT_EQ(7006, editorSaw[0].port);
    EXPECT_EQ("通信中心二的服务器", editorCaptions[0]);
    EXPECT_EQ(1u, two->servers().size());

    // This answer keeps the given entry's station id and overwrites its address, port and comment.
    editorAnswer = [](const ServerInfo& e) {
        ServerInfo out = e;
        out.serverAddr = "10.1.1.1";
        out.port = 70000;
        out.comment = "新";
        return out;
    };
    two->addButton()->click();
    ASSERT_EQ(2u, two->servers().size());
    EXPECT_EQ((ServerInfo{"", "10.1.1.1", 70000, "新"}), two->servers()[1]);
    // The added entry goes to the end of the list and becomes the selected one.
    EXPECT_EQ(1, two->selectedIndex());
    // The list shows the port exactly as the editor returned it.
    EXPECT_EQ("70000", two->list()->topLevelItem(1)->text(1).toStdString());

    // "编辑" on a copy of the selected entry: its station id goes along.
    one->select(1);
    one->editButton()->click();
    EXPECT_EQ("通信中心一的服务器", editorCaptions.back());
    // The editor receives the selected entry with its station id S2, and the answer keeps that id.
    EXPECT_EQ((ServerInfo{"S2", "127.0.0.2", 7016, ""}), editorSaw.back());
    EXPECT_EQ((ServerInfo{"S2", "10.1.1.1", 70000, "新"}), one->servers()[1]);
    EXPECT_EQ(1, one->selectedIndex());

    // A double click on an item edits it too; a cancelled edit changes
    // nothing.
    editorAnswer = nullptr;
    QTreeWidget* list = one->list();
    const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
    // The first click selects row 0, so the double click edits that row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // The edit was cancelled: the editor saw the configured entry, and the list still holds it
    // unchanged.
    EXPECT_EQ(conf.serverInfos.list(0)[0], editorSaw.back());
    EXPECT_EQ(conf.serverInfos.list(0)[0], one->servers()[0]);

    // The lists replace the record's on OK only.
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    const CRcvConf out = stored(conf);
    // The stored record now holds exactly the panels' lists, including the station id kept by the
    // edited entry.
    EXPECT_EQ(one->servers(), out.serverInfos.list(ServerInfos::kCentreOne));
    EXPECT_EQ(two->servers(), out.serverInfos.list(ServerInfos::kCentreTwo));
    EXPECT_EQ("S2", out.serverInfos.list(ServerInfos::kCentreOne)[1].stationId);
}

}  // namespace

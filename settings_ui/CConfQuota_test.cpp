/*
 * Drives the quote settings page through a full sheet: each test opens the sheet on a
 * configuration and moves to the quote page. It then reads or clicks the page's controls and calls
 * OnOK. The tests pin down how the receive mode and the three reception switches load from the
 * record, and how each optional table file follows its box. They also fix the order and wording of
 * the checks run at OK and what Store writes back. Boxes shown by the sheet are collected in ui,
 * so each test can count them and read the last one.
 */
#include "settings_ui/CConfQuota.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "settings_ui/SettingsTestSupport.h"

namespace {

using settingstest::ClickBox;
using settingstest::SheetTest;
using settingstest::Type;

class QuotePageTest : public SheetTest {
  protected:
    // Fetched through the current sheet on each call rather than kept.
    const CConfQuota::Controls& c() { return sheet->quota().controls(); }
    void openOnQuotePage(const CRcvConf& conf) {
        open(conf);
        // Switching away from the basic page first reads that page back; ASSERT stops the test if
        // that fails, since every later check would read the wrong page.
        ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kQuotePage));
    }
};

TEST_F(QuotePageTest, OpeningShowsTheTablesAndTheReceiveMode) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    openOnQuotePage(conf);
    EXPECT_EQ(conf.NQXX_File, c().nqxx->text().toStdString());
    EXPECT_EQ(conf.NQHQ_File, c().nqhq->text().toStdString());
    EXPECT_EQ(conf.NQXYXX_File, c().nqxyxx->text().toStdString());
    EXPECT_EQ(conf.szTYBulletinPath, c().bulletin->text().toStdString());
    // As loaded from GoodConf: multicast mode, and the three reception switches ticked, unticked
    // and ticked.
    EXPECT_TRUE(c().byMulticast->isChecked());
    EXPECT_FALSE(c().byTcp->isChecked());
    EXPECT_TRUE(c().zsxx->isChecked());
    EXPECT_FALSE(c().fgksbxx->isChecked());
    EXPECT_TRUE(c().fgkcjxx->isChecked());
    EXPECT_EQ(conf.NQFGKSBXX_File, c().fgksbxxFile->text().toStdString());

    // Only 0 and 1 select a button; a missing mode (-1) or another value
    // selects none.
    for (int32_t mode : {1, -1, 2}) {
        SCOPED_TRACE(mode);
        conf.rcv_Mcast = mode;
        openOnQuotePage(conf);
        EXPECT_FALSE(c().byMulticast->isChecked());
        // Only mode 1 ticks TCP; with -1 or 2 neither radio button is checked, because Load maps
        // both to no selection.
        EXPECT_EQ(mode == 1, c().byTcp->isChecked());
    }
}

TEST_F(QuotePageTest, EachTableFileFollowsItsReceptionBox) {
    openOnQuotePage(settingstest::GoodConf(progDir()));
    const struct {
        QCheckBox* box;
        QLineEdit* file;
        QPushButton* button;
    } rows[] = {{c().zsxx, c().zsxxFile, c().zsxxButton},
                {c().fgksbxx, c().fgksbxxFile, c().fgksbxxButton},
                {c().fgkcjxx, c().fgkcjxxFile, c().fgkcjxxButton}};
    // Each row starts from its loaded state, and one click flips both the file field and its
    // chooser button, whichever way they started.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.box->text().toStdString());
        const bool ticked = r.box->isChecked();
        EXPECT_EQ(ticked, r.file->isEnabled());
        EXPECT_EQ(ticked, r.button->isEnabled());
        ClickBox(r.box);
        EXPECT_EQ(!ticked, r.file->isEnabled());
        EXPECT_EQ(!ticked, r.button->isEnabled());
    }
    // The four paths of the snapshot group are always enabled.
    for (QWidget* w : {static_cast<QWidget*>(c().nqxx), static_cast<QWidget*>(c().nqhq),
                       static_cast<QWidget*>(c().nqxyxx), static_cast<QWidget*>(c().bulletin)})
        EXPECT_TRUE(w->isEnabled());
}

TEST_F(QuotePageTest, ChecksRunInOrderWithTheirMessagesAndFocus) {
    using C = CConfQuota::Controls;
    struct Case {
        const char* name;
        std::function<void(const C&)> spoil;
        const char* message;
        QWidget* (*focus)(const C&);
    };
    // Each spoils its own item and every later one.
    auto spoilFrom = [](int first) {
        return [first](const C& c) {
            QLineEdit* required[] = {c.nqxx, c.nqhq, c.nqxyxx, c.bulletin};
            for (int i = first; i < 4; ++i) Type(required[i], "  ");
            for (QLineEdit* f : {c.zsxxFile, c.fgksbxxFile, c.fgkcjxxFile}) f->clear();
            // GoodConf loads this box unticked; ticking it makes its empty file a failure too.
            if (!c.fgksbxx->isChecked()) c.fgksbxx->click();
        };
    };
    const Case cases[] = {
        {"NQXX", spoilFrom(0), "请指定证券信息库路径及文件名！",
         [](const C& c) -> QWidget* { return c.nqxx; }},
        {"NQHQ", spoilFrom(1), "请指定证券行情库路径及文件名！",
         [](const C& c) -> QWidget* { return c.nqhq; }},
        {"NQXYXX", spoilFrom(2), "请指定协议转让投资者申报信息库路径及文件名！",
         [](const C& c) -> QWidget* { return c.nqxyxx; }},
        {"bulletin", spoilFrom(3), "请指定公告文件存储路径！",
         [](const C& c) -> QWidget* { return c.bulletin; }},
        {"NQZSXX", spoilFrom(4), "请指定做市转让申报信息库路径及文件名！",
         [](const C& c) -> QWidget* { return c.zsxxFile; }},
        {"NQFGKSBXX",
         [spoilFrom](const C& c) {
             c.zsxx->click();  // unticked: its empty file no longer matters
             spoilFrom(4)(c);
         },
         "请指定非公开申报信息库路径及文件名！",
         [](const C& c) -> QWidget* { return c.fgksbxxFile; }},
        {"NQFGKCJXX",
         [spoilFrom](const C& c) {
             // Unticks the first table and lets spoilFrom tick the second, then unticks that
             // again, leaving only the third ticked with an empty file.
             c.zsxx->click();
             spoilFrom(4)(c);
             c.fgksbxx->click();
         },
         "请指定非公开成交信息库路径及文件名！",
         [](const C& c) -> QWidget* { return c.fgkcjxxFile; }},
    };
    // No receive mode either: the last check fails too.
    CRcvConf conf = settingstest::GoodConf(progDir());
    conf.rcv_Mcast = -1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        openOnQuotePage(conf);
        // Drops boxes from opening and page switching, so the count below covers OnOK alone.
        ui.clear();
        k.spoil(c());
        EXPECT_FALSE(sheet->OnOK());
        // Exactly one box: the first failing check stops OnOK, so the later spoiled items and the
        // missing mode go unreported.
        ASSERT_EQ(1u, ui.boxes.size()) << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(k.message, ui.last().text);
        // The file checks use this title and the error icon; the receive-mode check uses another
        // title and no icon.
        EXPECT_EQ("错误", ui.last().title);
        EXPECT_EQ(platform::BoxIcon::Error, ui.last().icon);
        EXPECT_EQ(k.focus(c()), focus());
        EXPECT_EQ(CRcvPropertySheet::kQuotePage, sheet->activePage());
    }
}

TEST_F(QuotePageTest, AMissingReceiveModeMustBeChosenBeforeOk) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    conf.rcv_Mcast = -1;  // as read when the key is missing
    // Opens on the basic page, so OnOK itself walks to the quote page before its check fails
    // there.
    open(conf);
    EXPECT_FALSE(sheet->OnOK());
    ASSERT_EQ(1u, ui.boxes.size()) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ("请指定接收方式", ui.last().text);
    EXPECT_EQ("Tavrel", ui.last().title);
    EXPECT_EQ(platform::BoxIcon::None, ui.last().icon);
    EXPECT_EQ(CRcvPropertySheet::kQuotePage, sheet->activePage());
    // With neither mode chosen, the focus goes to the first radio button.
    EXPECT_EQ(c().byMulticast, focus());

    // Choosing TCP alone is enough to pass; the stored mode is 1, the value Load maps to TCP.
    ClickBox(c().byTcp);
    EXPECT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(1, stored(conf).rcv_Mcast);
}

TEST_F(QuotePageTest, ReceptionSwitchesAreStoredAsOneOrZero) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    conf.rcvFGKSBXX = 2;  // not 1: the station does not receive it
    openOnQuotePage(conf);
    // Load ticks a box only for 1, so 2 shows unticked and is stored back as 0.
    EXPECT_FALSE(c().fgksbxx->isChecked());
    // GoodConf ticks this box; the click unticks it, so it is stored as 0.
    c().zsxx->click();
    c().byTcp->click();
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    const CRcvConf out = stored(conf);
    EXPECT_EQ(1, out.rcv_Mcast);
    EXPECT_EQ(0, out.rcvZSXX);
    EXPECT_EQ(0, out.rcvFGKSBXX);
    EXPECT_EQ(1, out.rcvFGKCJXX);
}

TEST_F(QuotePageTest, TableChoosersAreFileChoosersAndTheBulletinPathAFolderChooser) {
    openOnQuotePage(settingstest::GoodConf(progDir()));
    chooserAnswer = "/chosen/NQHQ.DBF";
    c().nqhqButton->click();
    EXPECT_FALSE(chooserCalls.back().folder);
    EXPECT_EQ("/chosen/NQHQ.DBF", c().nqhq->text().toStdString());
    chooserAnswer = "/chosen/公告";
    c().bulletinButton->click();
    EXPECT_TRUE(chooserCalls.back().folder);
    EXPECT_EQ("/chosen/公告", c().bulletin->text().toStdString());
    // An empty answer leaves the field as loaded, as a cancelled chooser would.
    chooserAnswer = "";
    c().zsxxButton->click();
    EXPECT_FALSE(chooserCalls.back().folder);
    EXPECT_EQ(settingstest::GoodConf(progDir()).NQZSXX_File, c().zsxxFile->text().toStdString());
    ASSERT_TRUE(sheet->OnOK());
    // Both chosen paths reach the record through Store.
    EXPECT_EQ("/chosen/NQHQ.DBF", stored(CRcvConf()).NQHQ_File);
    EXPECT_EQ("/chosen/公告", stored(CRcvConf()).szTYBulletinPath);
}

}  // namespace

/*
 * Checks the sheet as a whole: its caption, tabs, buttons and font, and that OK without edits
 * gives back the loaded record. It also checks which flag bits and log path Store forces, that
 * opening activates every page, and that OK walks the pages in order and stops on the first that
 * refuses.
 */
#include "settings_ui/CRcvPropertySheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include "settings_ui/CConfBasic.h"
#include "settings_ui/CConfComm.h"
#include "settings_ui/CConfQuota.h"
#include "settings_ui/SettingsTestSupport.h"

namespace {

using settingstest::SheetTest;
using settingstest::Type;

class PropertySheetTest : public SheetTest {};

TEST_F(PropertySheetTest, ThreePagesWithOkAndCancelUnderTheProgramsCaption) {
    open(settingstest::GoodConf(progDir()));
    EXPECT_EQ("Tavrel参数配置", sheet->windowTitle().toStdString());
    ASSERT_EQ(3, sheet->tabBar()->count());
    EXPECT_EQ("基本设置", sheet->tabBar()->tabText(0).toStdString());
    EXPECT_EQ("行情设置", sheet->tabBar()->tabText(1).toStdString());
    EXPECT_EQ("通信设置", sheet->tabBar()->tabText(2).toStdString());
    EXPECT_EQ(0, sheet->tabBar()->currentIndex());
    EXPECT_EQ("确定", sheet->okButton()->text().toStdString());
    EXPECT_EQ("取消", sheet->cancelButton()->text().toStdString());
    // Neither Apply nor Help: the sheet's own buttons are OK and Cancel.
    std::vector<std::string> own;
    // Direct children only: the pages' own buttons belong to the pages, so they are not counted.
    for (QPushButton* b : sheet->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        own.push_back(b->text().toStdString());
    EXPECT_EQ((std::vector<std::string>{"确定", "取消"}), own);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(CRcvPropertySheet::kFontPixelSize, sheet->font().pixelSize());
}

TEST_F(PropertySheetTest, OkWithoutChangesStoresTheRecordAsItWas) {
    const CRcvConf conf = settingstest::GoodConf(progDir());
    open(conf);
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(QDialog::Accepted, sheet->result());
    // An exact round trip, which requires GoodConf's flags and log path to be the ones Store
    // writes anyway.
    EXPECT_EQ(conf, stored(CRcvConf()));
}

TEST_F(PropertySheetTest, OtherFlagBitsAreDroppedAndTheLogPathIsForced) {
    struct Case {
        uint32_t flags;
        uint32_t stored;
    };
    // Each case sets bits that no box owns; only the box bits that were read in survive Store.
    const Case cases[] = {
        {0xFFFFFFFFu, 0x1E0000u},
        {0x00000001u | CRcvConf::kFlagAutoUpgrade, CRcvConf::kFlagAutoUpgrade},
        {0x00010000u, 0u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        CRcvConf conf = settingstest::GoodConf(progDir());
        conf.dwFlag = k.flags;
        conf.szLogPath = "/somewhere/else";
        open(conf);
        ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
        const CRcvConf out = stored(conf);
        EXPECT_EQ(k.stored, out.dwFlag);
        // Whatever log path was loaded, Store writes the one for the program directory.
        EXPECT_EQ(CRcvConf::LogPathFor(progDir()), out.szLogPath);
    }
}

TEST_F(PropertySheetTest, EveryPageIsActivatedOnceWhenTheSheetOpens) {
    // The communication page has set its controls from the quote page
    // before it was ever shown.
    open(settingstest::MulticastConf(progDir()));
    EXPECT_EQ(CRcvPropertySheet::kBasicPage, sheet->activePage());
    // Set from the quote page's multicast mode, although the communication page was never in
    // front.
    EXPECT_FALSE(sheet->comm().controls().usrId->isEnabled());
    EXPECT_TRUE(sheet->comm().controls().addr1->isEnabled());
    EXPECT_FALSE(sheet->quota().controls().zsxxFile->isEnabled());
    EXPECT_EQ("239.20.0.11", sheet->comm().controls().addr1->text().toStdString());
}

TEST_F(PropertySheetTest, OkChecksThePagesInOrderAndShowsTheFirstThatRefuses) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    conf.szDefaultDataPath.clear();  // basic
    conf.NQHQ_File.clear();          // quote
    conf.usrId.clear();              // communication
    open(conf);
    // Starting from the last page shows that OK still checks from the first one.
    ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kCommPage));
    EXPECT_FALSE(sheet->OnOK());
    ASSERT_EQ(1u, ui.boxes.size());
    EXPECT_EQ("请指定缺省数据路径！", ui.last().text);
    EXPECT_EQ(CRcvPropertySheet::kBasicPage, sheet->activePage());
    EXPECT_EQ(CRcvPropertySheet::kBasicPage, sheet->tabBar()->currentIndex());

    Type(sheet->basic().controls().defaultDataPath, "/d");
    // Each fix moves the refusal on to the next page, with one box per OK.
    EXPECT_FALSE(sheet->OnOK());
    EXPECT_EQ("请指定证券行情库路径及文件名！", ui.last().text);
    EXPECT_EQ(CRcvPropertySheet::kQuotePage, sheet->activePage());

    Type(sheet->quota().controls().nqhq, "/d/NQHQ.DBF");
    EXPECT_FALSE(sheet->OnOK());
    EXPECT_EQ("请输入小站号", ui.last().text);
    EXPECT_EQ(CRcvPropertySheet::kCommPage, sheet->activePage());

    Type(sheet->comm().controls().usrId, "0105");
    EXPECT_TRUE(sheet->OnOK());
    // Three boxes in all: one for each refused OK and none for the final one.
    EXPECT_EQ(3u, ui.boxes.size());
    const CRcvConf out = stored(CRcvConf());
    EXPECT_EQ("/d", out.szDefaultDataPath);
    EXPECT_EQ("/d/NQHQ.DBF", out.NQHQ_File);
    EXPECT_EQ("0105", out.usrId);
}

TEST_F(PropertySheetTest, ATabClickShowsThePageWithWhatWasEnteredElsewhere) {
    open(settingstest::MulticastConf(progDir()));
    // The TCP radio button, then a click on the communication tab.
    sheet->tabBar()->setCurrentIndex(CRcvPropertySheet::kQuotePage);
    EXPECT_EQ(CRcvPropertySheet::kQuotePage, sheet->activePage());
    sheet->quota().controls().byTcp->click();
    sheet->tabBar()->setCurrentIndex(CRcvPropertySheet::kCommPage);
    EXPECT_EQ(CRcvPropertySheet::kCommPage, sheet->activePage());
    // Leaving the quote page took TCP into its members before the communication page set its
    // controls.
    EXPECT_TRUE(sheet->comm().controls().usrId->isEnabled());
    EXPECT_FALSE(sheet->comm().controls().addr1->isEnabled());
    EXPECT_TRUE(sheet->comm().controls().usrId->isVisible());
}

}  // namespace

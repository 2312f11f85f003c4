/*
 * Drives the basic page through a whole settings sheet set up by SheetTest. A configuration is
 * opened, controls are typed into or clicked, and OK or the derive button is pressed. Outcomes are
 * read from the controls, from the message boxes recorded in ui, from the chooser calls and from
 * the configuration stored after OK. The cases cover how a record is shown, how the flag file and
 * day count follow their boxes, digit-only input, the order and focus of the checks, path
 * derivation with its question, and the choosers.
 */
#include "settings_ui/CConfBasic.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "settings_ui/CConfQuota.h"
#include "settings_ui/SettingsTestSupport.h"

namespace {

using settingstest::ClickBox;
using settingstest::SheetTest;
using settingstest::Type;

// Both helpers go through sheet on every call rather than keeping a reference.
class BasicPageTest : public SheetTest {
  protected:
    CConfBasic& basic() { return sheet->basic(); }
    const CConfBasic::Controls& c() { return sheet->basic().controls(); }
};

TEST_F(BasicPageTest, OpeningShowsTheRecordAndTheLogPathCannotBeEdited) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    // Setting dwFlag to just these two flags is what leaves createOpenFlag and correctClock ticked
    // and upgradeSilently not.
    conf.dwFlag = CRcvConf::kFlagOpenFlagFile | CRcvConf::kFlagClockCorrection;
    open(conf);
    EXPECT_EQ(CRcvPropertySheet::kBasicPage, sheet->activePage());
    EXPECT_EQ("/data/行情", c().defaultDataPath->text().toStdString());
    EXPECT_EQ(CRcvConf::LogPathFor(progDir()), c().logPath->text().toStdString());
    EXPECT_FALSE(c().logPath->isEnabled());
    EXPECT_FALSE(c().logPathButton->isEnabled());
    EXPECT_TRUE(c().createOpenFlag->isChecked());
    EXPECT_EQ("/data/行情/OPENFLAG", c().openFlagFile->text().toStdString());
    EXPECT_TRUE(c().keepFiles->isChecked());
    EXPECT_EQ("30", c().keepFileDays->text());
    EXPECT_FALSE(c().upgradeSilently->isChecked());
    EXPECT_TRUE(c().correctClock->isChecked());
    EXPECT_EQ("天", c().daysLabel->text());
}

TEST_F(BasicPageTest, TheFlagFileAndTheDayCountFollowTheirBoxes) {
    open(settingstest::GoodConf(progDir()));
    EXPECT_TRUE(c().openFlagFile->isEnabled());
    EXPECT_TRUE(c().openFlagFileButton->isEnabled());
    EXPECT_TRUE(c().keepFileDays->isEnabled());
    EXPECT_TRUE(c().daysLabel->isEnabled());

    ClickBox(c().createOpenFlag);
    EXPECT_FALSE(c().openFlagFile->isEnabled());
    EXPECT_FALSE(c().openFlagFileButton->isEnabled());
    // Unticking the flag box disables the field and its chooser but keeps the text; the OK below
    // then stores the open-flag flag as clear.
    EXPECT_EQ("/data/行情/OPENFLAG", c().openFlagFile->text().toStdString()) << "kept, unused";

    // Unticking the keep-files box shows and stores 0: old files are kept
    // for ever.
    ClickBox(c().keepFiles);
    EXPECT_FALSE(c().keepFileDays->isEnabled());
    EXPECT_FALSE(c().daysLabel->isEnabled());
    EXPECT_EQ("0", c().keepFileDays->text());
    // The disabled day count of 0 passes because disabled fields are not checked. On failure, the
    // texts of the boxes shown are printed.
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    const CRcvConf out = stored(CRcvConf());
    EXPECT_EQ(0, out.dwKeepFileDays);
    EXPECT_FALSE(out.hasFlag(CRcvConf::kFlagOpenFlagFile));

    // Ticking it again starts from 0, which OK refuses.
    open(out);
    EXPECT_FALSE(c().keepFiles->isChecked());
    EXPECT_EQ("0", c().keepFileDays->text());
    ClickBox(c().keepFiles);
    EXPECT_TRUE(c().keepFileDays->isEnabled());
    // The day count is enabled again and still 0, so Validate refuses it.
    EXPECT_FALSE(sheet->OnOK());
    EXPECT_EQ("请指定公告及其他文件保留天数！", ui.last().text);
}

TEST_F(BasicPageTest, TheDayCountTakesDigitsOnly) {
    open(settingstest::GoodConf(progDir()));
    // The digits-only field drops the letter and the minus sign, so typing 1x4- leaves 14.
    Type(c().keepFileDays, "1x4-");
    EXPECT_EQ("14", c().keepFileDays->text());
    ASSERT_TRUE(sheet->OnOK());
    EXPECT_EQ(14, stored(CRcvConf()).dwKeepFileDays);
}

TEST_F(BasicPageTest, ChecksRunInOrderWithTheirMessagesAndFocus) {
    using C = CConfBasic::Controls;
    struct Case {
        const char* name;
        std::function<void(const C&)> spoil;
        const char* message;
        // Pointer to the Controls member that should hold focus after the refusal, compared with
        // the widget that has focus.
        QLineEdit* C::*focus;
    };
    const Case cases[] = {
        // Each case also spoils what the later checks look at, so that the
        // order shows.
        {"default path blank",
         [](const C& c) {
             Type(c.defaultDataPath, "   ");
             c.openFlagFile->clear();
             Type(c.keepFileDays, "0");
         },
         "请指定缺省数据路径！", &C::defaultDataPath},
        {"flag file empty",
         [](const C& c) {
             c.openFlagFile->clear();
             Type(c.keepFileDays, "0");
         },
         "请指定开市标志文件名及存储路径！", &C::openFlagFile},
        {"day count 0", [](const C& c) { Type(c.keepFileDays, "0"); },
         "请指定公告及其他文件保留天数！", &C::keepFileDays},
        {"day count emptied", [](const C& c) { c.keepFileDays->clear(); },
         "请指定公告及其他文件保留天数！", &C::keepFileDays},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        open(settingstest::GoodConf(progDir()));
        ui.clear();
        k.spoil(c());
        EXPECT_FALSE(sheet->OnOK());
        // Exactly one box shows that checking stops at the first failure. The page stays active
        // and the sheet stays open and not accepted.
        ASSERT_EQ(1u, ui.boxes.size()) << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(k.message, ui.last().text);
        EXPECT_EQ("错误", ui.last().title);
        EXPECT_EQ(platform::BoxIcon::Error, ui.last().icon);
        EXPECT_EQ(c().*(k.focus), focus());
        EXPECT_EQ(CRcvPropertySheet::kBasicPage, sheet->activePage());
        EXPECT_EQ(QDialog::Rejected, sheet->result());
        EXPECT_TRUE(sheet->isVisible());
    }
    // Disabled fields are not checked.
    open(settingstest::GoodConf(progDir()));
    c().openFlagFile->clear();
    c().createOpenFlag->click();
    // With both boxes unticked, the empty flag file and the day count are disabled and so are not
    // refused.
    c().keepFiles->click();
    EXPECT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
}

TEST_F(BasicPageTest, PathsAreDerivedFromTheTrimmedDefaultPath) {
    CRcvConf conf = settingstest::GoodConf(progDir());
    // A log path elsewhere shows that derivation replaces it with the program directory's log
    // path.
    conf.szLogPath = "/elsewhere/Log";
    open(conf);
    // The trailing spaces must not reach the derived paths, so OPENFLAG must follow the trimmed
    // path directly.
    Type(c().defaultDataPath, "/srv/tavrel  ");
    // The scripted Ok answer lets the derivation go ahead after its question.
    ui.answers = {platform::BoxResult::Ok};
    QTest::mouseClick(c().derivePaths, Qt::LeftButton);
    ASSERT_EQ(1u, ui.boxes.size());
    EXPECT_EQ("此操作将根据缺省数据路径来配置所有其他的路径和文件名，继续吗？", ui.last().text);
    EXPECT_EQ("提示", ui.last().title);
    EXPECT_EQ(platform::BoxIcon::Question, ui.last().icon);
    EXPECT_EQ(platform::BoxButtons::OkCancel, ui.last().buttons);

    // The basic page shows its new values at once.
    EXPECT_EQ(CRcvConf::LogPathFor(progDir()), c().logPath->text().toStdString());
    EXPECT_EQ("/srv/tavrel/OPENFLAG", c().openFlagFile->text().toStdString());
    // The quote page shows its own when it is next activated.
    const CConfQuota::Controls& q = sheet->quota().controls();
    // The quote page still shows its old value, because derivation changed only its fields.
    EXPECT_EQ("/data/行情/NQInfo/NQHQ.DBF", q.nqhq->text().toStdString());
    ASSERT_TRUE(sheet->SetActivePage(CRcvPropertySheet::kQuotePage));
    EXPECT_EQ("/srv/tavrel/NQInfo/NQHQ.DBF", q.nqhq->text().toStdString());

    // OK stores every derived path: each quote file and the bulletin path sit under the trimmed
    // path's NQInfo folder, and the flag file sits directly under the trimmed path.
    ASSERT_TRUE(sheet->OnOK()) << ::testing::PrintToString(ui.texts());
    const CRcvConf out = stored(conf);
    EXPECT_EQ("/srv/tavrel", out.szDefaultDataPath);
    EXPECT_EQ(CRcvConf::LogPathFor(progDir()), out.szLogPath);
    EXPECT_EQ("/srv/tavrel/OPENFLAG", out.szTYOpenFlagFile);
    EXPECT_EQ("/srv/tavrel/NQInfo/NQHQ.DBF", out.NQHQ_File);
    EXPECT_EQ("/srv/tavrel/NQInfo/NQXYXX.DBF", out.NQXYXX_File);
    EXPECT_EQ("/srv/tavrel/NQInfo/NQZSXX.DBF", out.NQZSXX_File);
    EXPECT_EQ("/srv/tavrel/NQInfo/NQXX.DBF", out.NQXX_File);
    EXPECT_EQ("/srv/tavrel/NQInfo/NQFGKSBXX.DBF", out.NQFGKSBXX_File);
    EXPECT_EQ("/srv/tavrel/NQInfo/NQFGKCJXX.DBF", out.NQFGKCJXX_File);
    EXPECT_EQ("/srv/tavrel/NQInfo", out.szTYBulletinPath);
}

TEST_F(BasicPageTest, DerivingNeedsAPathAndTheOperatorsYes) {
    const CRcvConf conf = settingstest::GoodConf(progDir());
    open(conf);
    Type(c().defaultDataPath, "/srv/other");
    // Cancel must leave every path as it was, both on the page and in the stored record.
    ui.answers = {platform::BoxResult::Cancel};
    c().derivePaths->click();
    ASSERT_EQ(1u, ui.boxes.size());
    EXPECT_EQ("/data/行情/OPENFLAG", c().openFlagFile->text().toStdString());
    ASSERT_TRUE(sheet->OnOK());
    EXPECT_EQ(conf.NQHQ_File, stored(conf).NQHQ_File);

    open(conf);
    ui.clear();
    // A blank path must stop before the question, so the only box is the error.
    Type(c().defaultDataPath, " ");
    c().derivePaths->click();
    ASSERT_EQ(1u, ui.boxes.size()) << "no question without a path";
    EXPECT_EQ("请指定缺省数据路径！", ui.last().text);
    EXPECT_EQ("错误", ui.last().title);
    EXPECT_EQ(platform::BoxIcon::Error, ui.last().icon);
    EXPECT_EQ("/data/行情/OPENFLAG", c().openFlagFile->text().toStdString());
}

TEST_F(BasicPageTest, ChoosersStartFromTheFieldAndReplaceItOnlyWhenSomethingIsChosen) {
    open(settingstest::GoodConf(progDir()));
    // What was typed is taken over before the chooser opens, and survives
    // the page being shown again.
    Type(c().openFlagFile, "/typed/flag");
    Type(c().keepFileDays, "9");
    // With an empty answer both choosers are still called with the current text, but both fields
    // keep their text.
    chooserAnswer = "";
    c().defaultDataPathButton->click();
    c().openFlagFileButton->click();
    ASSERT_EQ(2u, chooserCalls.size());
    EXPECT_TRUE(chooserCalls[0].folder);
    EXPECT_EQ("/data/行情", chooserCalls[0].path);
    EXPECT_FALSE(chooserCalls[1].folder);
    EXPECT_EQ("/typed/flag", chooserCalls[1].path);
    EXPECT_EQ("/typed/flag", c().openFlagFile->text().toStdString());

    // Choosing a folder replaces only the default path. The typed flag file and day count survive
    // the reshow because choose takes all values first.
    chooserAnswer = "/chosen/目录";
    c().defaultDataPathButton->click();
    EXPECT_EQ("/chosen/目录", c().defaultDataPath->text().toStdString());
    EXPECT_EQ("/typed/flag", c().openFlagFile->text().toStdString());
    EXPECT_EQ("9", c().keepFileDays->text());
    ASSERT_TRUE(sheet->OnOK());
    EXPECT_EQ("/chosen/目录", stored(CRcvConf()).szDefaultDataPath);
}

}  // namespace

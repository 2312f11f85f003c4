/*
 * Checks the about box's window title, its title and version-date labels, that exactly one label
 * carries a pixmap, and that clicking OK accepts and hides the dialog.
 */
#include "settings_ui/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "settings_ui/SettingsTestSupport.h"

namespace {

TEST(AboutBoxTest, ShowsTheTitleAndTheVersionDate) {
    settingstest::App();
    CAboutDlg about;
    EXPECT_EQ("关于 Tavrel", about.windowTitle().toStdString());
    EXPECT_EQ("Tavrel", about.titleLine()->text().toStdString());
    EXPECT_EQ("版本日期 20170213", about.versionLine()->text().toStdString());
    int icons = 0;
    // Counting labels with a non-null pixmap checks that the icon is the only image and that the
    // text labels have none.
    for (QLabel* l : about.findChildren<QLabel*>()) icons += l->pixmap().isNull() ? 0 : 1;
    EXPECT_EQ(1, icons);
    about.show();
    about.okButton()->click();
    EXPECT_EQ(QDialog::Accepted, about.result());
    EXPECT_FALSE(about.isVisible());
}

}  // namespace

/*
 * Exercises the server entry dialog on its own: how an entry is shown, and which port and address
 * OK refuses, with what box and focus. It also covers what each field lets the operator type, how
 * the address edit moves between octets, and that Cancel leaves the entry untouched. Each open
 * replaces the dialog and waits until it is the active window, so the focus checks mean something;
 * ui collects the boxes shown.
 */
#include "settings_ui/CServerInfoDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "settings_ui/Ipv4AddressEdit.h"
#include "settings_ui/SettingsTestSupport.h"

namespace {

using settingstest::Type;

class ServerDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { settingstest::App(); }

    CServerInfoDialog& open(const ServerInfo& entry) {
        dialog = std::make_unique<CServerInfoDialog>(QStringLiteral("通信中心二的服务器"), entry);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }
    // Joins the four field texts with points, so an empty address reads as three points.
    std::string octets() const {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += (i ? "." : "") + dialog->addressEdit()->field(i)->text().toStdString();
        return s;
    }
    void typeAddress(const char* a, const char* b, const char* c, const char* d) {
        const char* parts[] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) Type(dialog->addressEdit()->field(i), parts[i]);
    }

    settingstest::ScriptedUiHost ui;
    std::unique_ptr<CServerInfoDialog> dialog;
};

TEST_F(ServerDialogTest, OpeningShowsTheEntryUnderTheCallersCaption) {
    open(ServerInfo{"ST01", "10.20.30.40", 7016, "主机"});
    EXPECT_EQ("通信中心二的服务器", dialog->windowTitle().toStdString());
    EXPECT_EQ("10.20.30.40", octets());
    EXPECT_EQ("7016", dialog->portEdit()->text());
    EXPECT_EQ("主机", dialog->commentEdit()->text().toStdString());
    EXPECT_EQ("确定", dialog->okButton()->text().toStdString());
    EXPECT_EQ("取消", dialog->cancelButton()->text().toStdString());

    // An address that does not parse, and 0.0.0.0, show as the empty field.
    for (const char* bad : {"", "not an address", "0.0.0.0", "1.2.3.4.5"}) {
        SCOPED_TRACE(bad);
        open(ServerInfo{"", bad, 7006, ""});
        // Addresses that do not parse, including one with five parts, show as empty fields, and so
        // does 0.0.0.0.
        EXPECT_EQ("...", octets());
    }
}

TEST_F(ServerDialogTest, TheAddressMustNotBeAllZeros) {
    // A default entry has port 7006 and an all-zero address, so only the address check refuses it.
    open(ServerInfo());
    EXPECT_EQ("7006", dialog->portEdit()->text());
    dialog->okButton()->click();
    ASSERT_EQ(1u, ui.boxes.size());
    EXPECT_EQ("服务器地址无效，请输入有效的服务器地址", ui.last().text);
    EXPECT_EQ(platform::BoxIcon::Warning, ui.last().icon);
    // Focus lands on the first octet field.
    EXPECT_EQ(dialog->addressEdit()->field(0), dialog->focusWidget());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QDialog::Rejected, dialog->result());

    // An empty third octet still leaves the address all zeros.
    typeAddress("0", "0", "", "0");
    dialog->OnOK();
    EXPECT_EQ(2u, ui.boxes.size());
    EXPECT_EQ("服务器地址无效，请输入有效的服务器地址", ui.last().text);

    // Empty octets count as 0.
    typeAddress("10", "", "", "7");
    dialog->OnOK();
    // No new box: the count stays at two and the dialog accepts.
    EXPECT_EQ(2u, ui.boxes.size());
    EXPECT_EQ(QDialog::Accepted, dialog->result());
    EXPECT_EQ("10.0.0.7", dialog->entry().serverAddr);
}

TEST_F(ServerDialogTest, AnEmptyPortIsReportedFirst) {
    open(ServerInfo());
    // With the port empty, the all-zero address would fail too, yet only the port box appears,
    // because the port is checked first.
    dialog->portEdit()->clear();
    dialog->OnOK();
    ASSERT_EQ(1u, ui.boxes.size());
    EXPECT_EQ("服务器端口无效，请输入有效的服务器端口", ui.last().text);
    EXPECT_EQ(platform::BoxIcon::Warning, ui.last().icon);
    EXPECT_EQ(dialog->portEdit(), dialog->focusWidget());
    EXPECT_EQ(QDialog::Rejected, dialog->result());

    // Too large for the entry's port: refused the same way.
    Type(dialog->portEdit(), "9999999999");
    dialog->OnOK();
    ASSERT_EQ(2u, ui.boxes.size());
    EXPECT_EQ("服务器端口无效，请输入有效的服务器端口", ui.last().text);
}

TEST_F(ServerDialogTest, APortAbove65535IsTakenAsTypedAndTheStationIdStays) {
    open(ServerInfo{"ST01", "10.20.30.40", 7016, "主机"});
    Type(dialog->portEdit(), "70000");
    Type(dialog->commentEdit(), " 备用 ");
    typeAddress("192", "168", "1", "9");
    dialog->OnOK();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(QDialog::Accepted, dialog->result());
    // The port, the comment's spaces and the new address are taken as typed, and ST01 passes
    // through unchanged.
    EXPECT_EQ((ServerInfo{"ST01", "192.168.1.9", 70000, " 备用 "}), dialog->entry());
}

TEST_F(ServerDialogTest, FieldsRefuseWhatTheyCannotHold) {
    open(ServerInfo());
    // The list separator cannot enter a comment; the port takes digits.
    Type(dialog->commentEdit(), "a|b|");
    EXPECT_EQ("ab", dialog->commentEdit()->text());
    Type(dialog->portEdit(), "7a0-0");
    EXPECT_EQ("700", dialog->portEdit()->text());
    // An octet stays within 0-255.
    Type(dialog->addressEdit()->field(2), "300");
    // A third digit that would go past 255 is refused, so 300 and 256 each keep their first two
    // digits.
    EXPECT_EQ("30", dialog->addressEdit()->field(2)->text());
    Type(dialog->addressEdit()->field(3), "256");
    EXPECT_EQ("25", dialog->addressEdit()->field(3)->text());
}

TEST_F(ServerDialogTest, TypingMovesOnAfterThreeDigitsOrAPoint) {
    open(ServerInfo());
    Ipv4AddressEdit* a = dialog->addressEdit();
    a->setFocus();
    EXPECT_EQ(a->field(0), dialog->focusWidget());
    QTest::keyClicks(a->field(0), "192");
    EXPECT_EQ(a->field(1), dialog->focusWidget());
    QTest::keyClick(a->field(1), Qt::Key_Period);  // nothing typed yet: stays
    EXPECT_EQ(a->field(1), dialog->focusWidget());
    QTest::keyClicks(a->field(1), "1");
    QTest::keyClick(a->field(1), Qt::Key_Period);
    EXPECT_EQ(a->field(2), dialog->focusWidget());
    QTest::keyClick(a->field(2), Qt::Key_Backspace);  // empty: back one octet
    EXPECT_EQ(a->field(1), dialog->focusWidget());
    // Only the first two octets received any typing.
    EXPECT_EQ("192.1..", octets());
}

TEST_F(ServerDialogTest, CancelTakesNothing) {
    const ServerInfo entry{"ST01", "10.20.30.40", 7016, "主机"};
    open(entry);
    Type(dialog->portEdit(), "1");
    dialog->cancelButton()->click();
    EXPECT_EQ(QDialog::Rejected, dialog->result());
    EXPECT_FALSE(dialog->isVisible());
    // The entry is as given, despite the port typed before Cancel.
    EXPECT_EQ(entry, dialog->entry());
}

}  // namespace

/*
 * Edits one server entry in a modal dialog. The constructor shows the entry's address as four
 * octets, its port as digits and its comment. OnOK checks the port and then the address, writes
 * them into the dialog's own copy of the entry and accepts.
 */
#include "settings_ui/CServerInfoDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstring>
#include <limits>

#include "config/Ipv4Text.h"
#include "settings_ui/Ipv4AddressEdit.h"
#include "settings_ui/PageTools.h"

using settings::FromQ;
using settings::ToQ;

namespace {

Ipv4AddressEdit::Octets OctetsOf(const std::string& dotted) {
    // An address that does not parse shows as 0.0.0.0, the empty field.
    const uint32_t addr = ParseIpv4(dotted);
    Ipv4AddressEdit::Octets o{};
    if (addr != kInvalidAddr) std::memcpy(o.data(), &addr, 4);
    return o;
}

}  // namespace

CServerInfoDialog::CServerInfoDialog(const QString& caption, const ServerInfo& entry,
                                     QWidget* parent)
    : QDialog(parent), entry_(entry) {
    setWindowTitle(caption);
    setModal(true);

    address_ = new Ipv4AddressEdit(this);
    address_->setOctets(OctetsOf(entry_.serverAddr));
    port_ = settings::NewDigitsEdit(kPortMaxDigits, this);
    // A port beyond 16 bits, such as 70000, is shown as stored.
    port_->setText(QString::number(entry_.port));
    comment_ = new QLineEdit(this);
    comment_->setMaxLength(kCommentMaxChars);
    // "|" separates the entries where the lists are stored; it has no escape.
    comment_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^|]*")), comment_));
    comment_->setText(ToQ(entry_.comment));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器地址"), address_);
    form->addRow(QStringLiteral("端口"), port_);
    form->addRow(QStringLiteral("注释"), comment_);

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
    all->addLayout(form);
    all->addLayout(buttons);
    comment_->setMinimumWidth(220);
    address_->setFocus();
}

void CServerInfoDialog::OnOK() {
    int64_t port = 0;
    // The port edit takes up to ten digits; 9999999999 fits the edit but exceeds the int32 maximum
    // of 2147483647, so it is refused like an empty port.
    if (port_->text().isEmpty() || !settings::ParseNumber(port_->text(), &port) ||
        port > std::numeric_limits<int32_t>::max() || port < std::numeric_limits<int32_t>::min()) {
        settings::ExclaimWith(port_, QStringLiteral("服务器端口无效，请输入有效的服务器端口"));
        return;
    }
    // The port and the comment are written into entry_ before the address check, so they are
    // already there when the address is refused.
    entry_.port = int32_t(port);
    entry_.comment = FromQ(comment_->text());

    const Ipv4AddressEdit::Octets o = address_->octets();
    // Empty octets read as 0, so 10, empty, empty, 7 becomes 10.0.0.7.
    entry_.serverAddr = std::to_string(unsigned(o[0])) + "." + std::to_string(unsigned(o[1])) +
                        "." + std::to_string(unsigned(o[2])) + "." + std::to_string(unsigned(o[3]));
    if (o == Ipv4AddressEdit::Octets{}) {
        settings::ExclaimWith(address_, QStringLiteral("服务器地址无效，请输入有效的服务器地址"));
        return;
    }
    accept();
}

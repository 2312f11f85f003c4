#pragma once
// One server of a communication centre's list: its address (four octets),
// its port (digits, no range check: the TCP session uses the low 16 bits)
// and a comment. The station id travels with the entry unseen and unchanged.
#include <QDialog>
#include <QString>

#include "config/ServerInfos.h"

class QLineEdit;
class QPushButton;
class Ipv4AddressEdit;

class CServerInfoDialog : public QDialog {
  public:
    // Ports that do not fit the entry's signed 32-bit member are refused
    // like an empty port.
    static constexpr int kPortMaxDigits = 10;
    // The comment shares one stored line with every other entry's; a
    // generous limit keeps the list storable.
    static constexpr int kCommentMaxChars = 100;

    // caption names the list ("通信中心一的服务器" or "通信中心二的服务器");
    // entry is the caller's copy (a new one for "增加": port 7006, the rest
    // empty).
    CServerInfoDialog(const QString& caption, const ServerInfo& entry, QWidget* parent = nullptr);

    // The entry as the dialog holds it; after OK, what the operator entered.
    const ServerInfo& entry() const { return entry_; }

    // "确定": checks the port, then the address; closes with OK when both
    // are good, else shows why and keeps the dialog open.
    void OnOK();

    Ipv4AddressEdit* addressEdit() const { return address_; }
    QLineEdit* portEdit() const { return port_; }
    QLineEdit* commentEdit() const { return comment_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    ServerInfo entry_;
    Ipv4AddressEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

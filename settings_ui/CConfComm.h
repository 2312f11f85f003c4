#pragma once
// "通信设置": the station number and authorisation ID, the two multicast
// channels and the interfaces they are bound to, the servers of both
// communication centres, and the monitor service. What is enabled follows
// the quote page's choice of multicast or TCP.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ServerInfos.h"
#include "settings_ui/CMyPropertyPage.h"

class CConfQuota;
class QCheckBox;
class QLabel;
class QLineEdit;
class ServerListPanel;

class CConfComm : public CMyPropertyPage {
  public:
    static constexpr int kStationIdMaxChars = 20;
    static constexpr int kPortMaxDigits = 5;

    explicit CConfComm(const CConfQuota* quota, QWidget* parent = nullptr);

    void UpdateControls() override;
    bool Validate() override;

    // The page's values.
    std::string usrId;
    std::string authId;
    std::string mcRcvAddr1;  // dotted texts as entered
    std::string mcRcvAddr2;
    uint32_t mcRcvPort1 = 0;
    uint32_t mcRcvPort2 = 0;
    bool bindInterfaces = false;
    std::string mcNetCard1;
    std::string mcNetCard2;
    bool enableMonitor = false;
    std::string queryLsnAddr;
    int32_t queryLsnPort = 0;

    // The page's copies of the two lists.
    void setServers(int which, std::vector<ServerInfo> servers);
    std::vector<ServerInfo> servers(int which) const;

    struct Controls {
        QLabel* usrIdLabel = nullptr;
        QLineEdit* usrId = nullptr;
        QCheckBox* showAuthId = nullptr;
        QLineEdit* authId = nullptr;
        QLabel* addr1Label = nullptr;
        QLineEdit* addr1 = nullptr;
        QLabel* addr2Label = nullptr;
        QLineEdit* addr2 = nullptr;
        QLabel* port1Label = nullptr;
        QLineEdit* port1 = nullptr;
        QLabel* port2Label = nullptr;
        QLineEdit* port2 = nullptr;
        QCheckBox* bindInterfaces = nullptr;
        QLabel* netCard1Label = nullptr;
        QLineEdit* netCard1 = nullptr;
        QLabel* netCard2Label = nullptr;
        QLineEdit* netCard2 = nullptr;
        ServerListPanel* centreOne = nullptr;
        ServerListPanel* centreTwo = nullptr;
        QCheckBox* enableMonitor = nullptr;
        QLabel* lsnAddrLabel = nullptr;
        QLineEdit* lsnAddr = nullptr;
        QLabel* lsnPortLabel = nullptr;
        QLineEdit* lsnPort = nullptr;
    };
    const Controls& controls() const { return c_; }

  protected:
    void ShowValues() override;
    bool TakeValues() override;

  private:
    const CConfQuota* quota_;
    Controls c_;
};

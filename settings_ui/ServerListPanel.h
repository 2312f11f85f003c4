#pragma once
// One communication centre's server list on the communication page: the
// page's own copy of the list in a report view (address, port, comment; the
// station id is not shown) and its five buttons "增加", "删除", "编辑",
// "上移", "下移". Changes stay in the copy until the sheet closes with OK.
#include <QGroupBox>
#include <QString>
#include <functional>
#include <vector>

#include "config/ServerInfos.h"

class QPushButton;
class QTreeWidget;

class ServerListPanel : public QGroupBox {
  public:
    // Runs the server entry dialog on entry with the caption; true when the
    // operator closed it with OK (entry then holds what was entered).
    using EntryEditor = std::function<bool(const QString& caption, ServerInfo& entry)>;

    static constexpr int kAddressColumnWidth = 100;
    static constexpr int kPortColumnWidth = 50;

    // label: the list's name on the page; caption: the entry dialog's.
    ServerListPanel(const QString& label, const QString& caption, QWidget* parent = nullptr);

    void setServers(std::vector<ServerInfo> servers);
    const std::vector<ServerInfo>& servers() const { return servers_; }
    void setEntryEditor(EntryEditor editor) { editor_ = std::move(editor); }

    // The selected entry's index, -1 when none.
    int selectedIndex() const;
    void select(int index);

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();

    QTreeWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* upButton() const { return up_; }
    QPushButton* downButton() const { return down_; }

  private:
    void refill(int selected);
    void updateButtons();
    void swapWith(int offset);

    QString caption_;
    std::vector<ServerInfo> servers_;
    EntryEditor editor_;
    QTreeWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
};

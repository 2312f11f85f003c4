/*
 * Shows an editable list of server entries as a three-column report view with add, delete, edit,
 * move-up and move-down buttons. The vector servers_ is the only copy of the data, and every
 * change to it goes through refill. Refill rebuilds the rows in order, selects a row and then
 * re-enables the buttons, so row i always shows servers_[i]. Entries are edited through editor_,
 * which runs CServerInfoDialog unless setEntryEditor replaces it.
 */
#include "settings_ui/ServerListPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "settings_ui/CServerInfoDialog.h"
#include "settings_ui/PageTools.h"

using settings::ToQ;

ServerListPanel::ServerListPanel(const QString& label, const QString& caption, QWidget* parent)
    : QGroupBox(label, parent), caption_(caption) {
    // The default editor writes to entry only when the dialog is accepted, so a cancel leaves the
    // caller's value as it was.
    editor_ = [this](const QString& cap, ServerInfo& entry) {
        CServerInfoDialog dialog(cap, entry, window());
        if (dialog.exec() != QDialog::Accepted) return false;
        entry = dialog.entry();
        return true;
    };

    list_ = new QTreeWidget(this);
    list_->setColumnCount(3);
    list_->setHeaderLabels(
        {QStringLiteral("服务器地址"), QStringLiteral("端口"), QStringLiteral("注释")});
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(true);  // the comment takes the rest
    list_->setColumnWidth(0, kAddressColumnWidth);
    list_->setColumnWidth(1, kPortColumnWidth);
    // Each selection change re-checks which buttons apply to the new row.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // A double click acts like the edit button on the clicked row, which single-row selection has
    // already selected.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });

    // setAutoDefault(false) keeps pressing Enter in the surrounding window from pressing one of
    // these buttons.
    auto button = [this](const char* text, void (ServerListPanel::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    add_ = button("增加", &ServerListPanel::OnAdd);
    delete_ = button("删除", &ServerListPanel::OnDelete);
    edit_ = button("编辑", &ServerListPanel::OnEdit);
    up_ = button("上移", &ServerListPanel::OnMoveUp);
    down_ = button("下移", &ServerListPanel::OnMoveDown);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QPushButton* b : {add_, delete_, edit_, up_, down_}) buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addWidget(list_, 1);
    all->addLayout(buttons);
    // The list starts empty with nothing selected, so only the add button is enabled.
    updateButtons();
}

// A new list starts with no row selected.
void ServerListPanel::setServers(std::vector<ServerInfo> servers) {
    servers_ = std::move(servers);
    refill(-1);
}

int ServerListPanel::selectedIndex() const {
    const QList<QTreeWidgetItem*> items = list_->selectedItems();
    if (items.isEmpty()) return -1;
    // This index can be used directly on servers_ because refill adds exactly one top-level row
    // per entry, in the same order.
    return list_->indexOfTopLevelItem(items.constFirst());
}

// An index outside the rows, including -1, only clears the selection. The buttons are updated here
// as well, because the selection-changed signal may not fire when the selection stays the same.
void ServerListPanel::select(int index) {
    list_->clearSelection();
    if (index >= 0 && index < list_->topLevelItemCount()) {
        QTreeWidgetItem* item = list_->topLevelItem(index);
        item->setSelected(true);
        list_->setCurrentItem(item);
    }
    updateButtons();
}

void ServerListPanel::refill(int selected) {
    // clear() deletes the old items, so item pointers from before the call become invalid.
    list_->clear();
    for (const ServerInfo& s : servers_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, ToQ(s.serverAddr));
        item->setText(1, QString::number(s.port));
        item->setText(2, ToQ(s.comment));
    }
    select(selected);
}

// With three entries, row 0 enables down but not up, and row 2 enables up but not down. When
// nothing is selected (i = -1), only add stays enabled.
void ServerListPanel::updateButtons() {
    const int n = int(servers_.size());
    const int i = selectedIndex();
    add_->setEnabled(true);
    delete_->setEnabled(i >= 0);
    edit_->setEnabled(i >= 0);
    up_->setEnabled(i > 0);
    down_->setEnabled(i >= 0 && i < n - 1);
}

// The new entry is appended and then selected. A cancelled dialog leaves the list unchanged.
void ServerListPanel::OnAdd() {
    ServerInfo entry;  // port 7006, the rest empty
    if (!editor_(caption_, entry)) return;
    servers_.push_back(entry);
    refill(int(servers_.size()) - 1);
}

void ServerListPanel::OnEdit() {
    const int i = selectedIndex();
    if (i < 0) return;
    // The entry is edited as a copy, so an editor that changes it and then returns false cannot
    // alter the stored entry.
    ServerInfo copy = servers_[size_t(i)];
    if (!editor_(caption_, copy)) return;
    servers_[size_t(i)] = copy;
    refill(i);
}

void ServerListPanel::OnDelete() {
    const int i = selectedIndex();
    if (i < 0) return;
    servers_.erase(servers_.begin() + i);
    // After a delete no row is selected, so delete, edit and the move buttons are disabled.
    refill(-1);
}

// The selection follows the moved entry to row j. For example, with i = 0 and offset -1, j is -1
// and nothing happens.
void ServerListPanel::swapWith(int offset) {
    const int i = selectedIndex();
    const int j = i + offset;
    if (i < 0 || j < 0 || j >= int(servers_.size())) return;
    std::swap(servers_[size_t(i)], servers_[size_t(j)]);
    refill(j);
}

void ServerListPanel::OnMoveUp() {
    swapWith(-1);
}

void ServerListPanel::OnMoveDown() {
    swapWith(+1);
}

/*
 * Builds and runs the quote settings page: four path rows with chooser buttons, two radio buttons
 * for how the snapshot tables arrive, and three tickable rows for the TCP-only tables. ShowValues
 * copies the public members into the controls, and TakeValues copies trimmed texts and button
 * states back. Validate first takes and re-shows the values, then checks the members, so between
 * these calls the members are the page's state. Chooser buttons pass the field's path to the
 * callbacks in choosers_ and write back only what a successful chooser returns. tcpInUse and
 * multicastInUse read the members, so they reflect the controls only after TakeValues.
 */
#include "settings_ui/CConfQuota.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/UiHost.h"
#include "resources/Version.h"
#include "settings_ui/PageTools.h"

using settings::FromQ;
using settings::ToQ;
using settings::Trimmed;

CConfQuota::CConfQuota(const PathChoosers* choosers, QWidget* parent)
    : CMyPropertyPage(QStringLiteral("行情设置"), parent), choosers_(choosers) {
    // The snapshot tables, the bulletin path and how the snapshots come:
    // one group.
    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // Each call adds one grid row and advances row, which the lambda holds by reference. The slot
    // captures the widget through field rather than edit, because edit is only a parameter of this
    // call.
    auto pathRow = [&](const char* label, QLineEdit** edit, QPushButton** button, bool folder) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), group), row, 0);
        *edit = new QLineEdit(group);
        *button = settings::NewChooserButton(group);
        grid->addWidget(*edit, row, 1);
        grid->addWidget(*button, row, 2);
        QLineEdit* field = *edit;
        connect(*button, &QPushButton::clicked, this,
                [this, field, folder] { choose(field, folder); });
        ++row;
    };
    pathRow("证券信息库 ", &c_.nqxx, &c_.nqxxButton, false);
    pathRow("证券行情库", &c_.nqhq, &c_.nqhqButton, false);
    pathRow("协议转让投资者申报信息库", &c_.nqxyxx, &c_.nqxyxxButton, false);
    // Only the bulletin row chooses a folder; the three table rows choose files.
    pathRow("公告路径", &c_.bulletin, &c_.bulletinButton, true);
    c_.byMulticast = new QRadioButton(QStringLiteral("以上行情快照使用组播方式接收"), group);
    c_.byTcp = new QRadioButton(QStringLiteral("以上行情快照使用TCP方式接收"), group);
    grid->addWidget(c_.byMulticast, row++, 0, 1, 3);
    grid->addWidget(c_.byTcp, row++, 0, 1, 3);
    // The group's ids equal kByMulticast and kByTcp, but TakeValues reads each button's checked
    // state rather than these ids.
    mode_ = new QButtonGroup(this);
    mode_->addButton(c_.byMulticast, kByMulticast);
    mode_->addButton(c_.byTcp, kByTcp);

    // The tables that only come over TCP.
    auto* tcpTables = new QGridLayout;
    int tcpRow = 0;
    auto tableRow = [&](const char* label, QCheckBox** box, QLineEdit** edit,
                        QPushButton** button) {
        *box = new QCheckBox(QString::fromUtf8(label), this);
        *edit = new QLineEdit(this);
        *button = settings::NewChooserButton(this);
        tcpTables->addWidget(*box, tcpRow, 0);
        tcpTables->addWidget(*edit, tcpRow, 1);
        tcpTables->addWidget(*button, tcpRow, 2);
        QLineEdit* field = *edit;
        connect(*button, &QPushButton::clicked, this, [this, field] { choose(field, false); });
        // The clicked signal fires on user clicks and on click(), but not on setChecked, so
        // ShowValues does not update these rows by itself.
        connect(*box, &QCheckBox::clicked, this, [this] { UpdateControls(); });
        ++tcpRow;
    };
    tableRow("接收做市转让投资者申报信息库", &c_.zsxx, &c_.zsxxFile, &c_.zsxxButton);
    tableRow("接收非公开申报信息库", &c_.fgksbxx, &c_.fgksbxxFile, &c_.fgksbxxButton);
    tableRow("接收非公开成交信息库", &c_.fgkcjxx, &c_.fgkcjxxFile, &c_.fgkcjxxButton);

    auto* page = new QVBoxLayout(this);
    page->addWidget(group);
    page->addLayout(tcpTables);
    page->addStretch(1);
}

bool CConfQuota::tcpInUse() const {
    // For example, multicast selected with only the fgkcjxx table ticked gives true, and
    // kNoneSelected also gives true.
    return receiveMode != kByMulticast || rcvZSXX || rcvFGKSBXX || rcvFGKCJXX;
}

void CConfQuota::ShowValues() {
    c_.nqxx->setText(ToQ(NQXX_File));
    c_.nqhq->setText(ToQ(NQHQ_File));
    c_.nqxyxx->setText(ToQ(NQXYXX_File));
    c_.bulletin->setText(ToQ(bulletinPath));
    // An exclusive group cannot show "none" by itself.
    mode_->setExclusive(false);
    c_.byMulticast->setChecked(receiveMode == kByMulticast);
    c_.byTcp->setChecked(receiveMode == kByTcp);
    mode_->setExclusive(true);
    c_.zsxx->setChecked(rcvZSXX);
    c_.zsxxFile->setText(ToQ(NQZSXX_File));
    c_.fgksbxx->setChecked(rcvFGKSBXX);
    c_.fgksbxxFile->setText(ToQ(NQFGKSBXX_File));
    c_.fgkcjxx->setChecked(rcvFGKCJXX);
    c_.fgkcjxxFile->setText(ToQ(NQFGKCJXX_File));
}

bool CConfQuota::TakeValues() {
    NQXX_File = Trimmed(c_.nqxx->text());
    NQHQ_File = Trimmed(c_.nqhq->text());
    NQXYXX_File = Trimmed(c_.nqxyxx->text());
    bulletinPath = Trimmed(c_.bulletin->text());
    // If neither button is checked the result is kNoneSelected, which Validate refuses.
    receiveMode = c_.byMulticast->isChecked() ? kByMulticast
                  : c_.byTcp->isChecked()     ? kByTcp
                                              : kNoneSelected;
    rcvZSXX = c_.zsxx->isChecked();
    NQZSXX_File = Trimmed(c_.zsxxFile->text());
    rcvFGKSBXX = c_.fgksbxx->isChecked();
    NQFGKSBXX_File = Trimmed(c_.fgksbxxFile->text());
    rcvFGKCJXX = c_.fgkcjxx->isChecked();
    NQFGKCJXX_File = Trimmed(c_.fgkcjxxFile->text());
    // Reading this page cannot fail, so the result is always true.
    return true;
}

void CConfQuota::UpdateControls() {
    const struct {
        QCheckBox* box;
        QLineEdit* file;
        QPushButton* button;
    } rows[] = {{c_.zsxx, c_.zsxxFile, c_.zsxxButton},
                {c_.fgksbxx, c_.fgksbxxFile, c_.fgksbxxButton},
                {c_.fgkcjxx, c_.fgkcjxxFile, c_.fgkcjxxButton}};
    for (const auto& r : rows) {
        // Only the three table rows are touched; the path rows and the radio buttons keep their
        // state whatever is chosen.
        r.file->setEnabled(r.box->isChecked());
        r.button->setEnabled(r.box->isChecked());
    }
}

bool CConfQuota::Validate() {
    // The checks below read the members, so TakeValues has to run first; ShowValues then puts the
    // trimmed texts back into the fields.
    TakeValues();
    ShowValues();  // the trimmed texts
    // The table holds references to the members, so it sees the values that were just taken.
    const struct {
        const std::string& value;
        QLineEdit* edit;
        const char* message;
    } required[] = {
        {NQXX_File, c_.nqxx, "请指定证券信息库路径及文件名！"},
        {NQHQ_File, c_.nqhq, "请指定证券行情库路径及文件名！"},
        {NQXYXX_File, c_.nqxyxx, "请指定协议转让投资者申报信息库路径及文件名！"},
        {bulletinPath, c_.bulletin, "请指定公告文件存储路径！"},
    };
    // Paths are checked in the order listed, and the first empty one ends Validate with a single
    // refusal.
    for (const auto& r : required) {
        if (r.value.empty()) {
            settings::RefuseWith(r.edit, QString::fromUtf8(r.message));
            return false;
        }
    }
    const struct {
        QCheckBox* box;
        const std::string& value;
        QLineEdit* edit;
        const char* message;
    } received[] = {
        {c_.zsxx, NQZSXX_File, c_.zsxxFile, "请指定做市转让申报信息库路径及文件名！"},
        {c_.fgksbxx, NQFGKSBXX_File, c_.fgksbxxFile, "请指定非公开申报信息库路径及文件名！"},
        {c_.fgkcjxx, NQFGKCJXX_File, c_.fgkcjxxFile, "请指定非公开成交信息库路径及文件名！"},
    };
    for (const auto& r : received) {
        // A row counts only while its box is both enabled and ticked, so an unticked row may keep
        // an empty file.
        if (r.box->isEnabled() && r.box->isChecked() && r.value.empty()) {
            settings::RefuseWith(r.edit, QString::fromUtf8(r.message));
            return false;
        }
    }
    if (receiveMode == kNoneSelected) {
        // Focus is set before the box and again after it, so the first radio button holds focus
        // once the box closes.
        c_.byMulticast->setFocus(Qt::OtherFocusReason);
        platform::ShowMessageBox("请指定接收方式", resources::kProgramTitle,
                                 platform::BoxIcon::None);
        c_.byMulticast->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

void CConfQuota::choose(QLineEdit* field, bool folder) {
    // The members are refreshed from the controls before the chooser runs.
    TakeValues();
    std::string path = Trimmed(field->text());
    const PathChoosers::Chooser& chooser = folder ? choosers_->browseFolder : choosers_->chooseFile;
    // A missing chooser, or a non-zero return, leaves the field and the members unchanged.
    if (!chooser || chooser(path) != 0) return;
    field->setText(ToQ(path));
    // Taking and then re-showing keeps the member equal to the field's trimmed text after a
    // choice.
    TakeValues();
    ShowValues();
}

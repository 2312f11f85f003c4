#include "shell/qt/CFileListDlg.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/UiHost.h"

namespace {

constexpr int kPathRole = Qt::UserRole + 1;

// A face whose Chinese characters are twice as wide as the others, so the
// columns of the lines stand under their headings.
QFont ColumnFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({QString::fromUtf8("宋体"), "NSimSun", "WenQuanYi Micro Hei Mono",
                   "Noto Sans Mono CJK SC", f.family()});
    f.setStyleHint(QFont::Monospace);
    return f;
}

}  // namespace

CFileListDlg::CFileListDlg(const std::vector<Line>& lines, std::string error, Opener opener,
                           QWidget* parent)
    : QDialog(parent), error_(std::move(error)), open_(std::move(opener)) {
    setObjectName("138");
    setWindowTitle(QString::fromUtf8("文件列表"));
    const QFont font = ColumnFont();

    auto* headings = new QLabel(
        QString::fromUtf8(" 序号  完成时间   文件长度   已收长度       文件时间        文件名称"),
        this);
    headings->setFont(font);
    list_ = new QListWidget(this);
    list_->setObjectName(QString::number(kList));
    list_->setFont(font);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (const Line& l : lines) {
        auto* item = new QListWidgetItem(QString::fromStdString(l.text));
        item->setData(kPathRole, QString::fromStdString(l.path));
        list_->addItem(item);
    }
    // Every line starts with its number right-aligned in five places, so
    // the order of the text is the order of the numbers.
    list_->sortItems(Qt::AscendingOrder);
    list_->setSortingEnabled(true);

    auto* nameHeading = new QLabel(QString::fromUtf8("文件名称："), this);
    path_ = new QLabel(QString::fromUtf8("文件名称"), this);
    path_->setObjectName(QString::number(kPath));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(nameHeading);
    bottom->addWidget(path_, 1);

    auto* all = new QVBoxLayout(this);
    all->addWidget(headings);
    all->addWidget(list_, 1);
    all->addLayout(bottom);
    resize(760, 320);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { onDoubleClicked(); });
    if (list_->count() > 0) list_->setCurrentRow(0);
    onSelectionChanged();
}

int CFileListDlg::exec() {
    if (!error_.empty())
        platform::ShowMessageBox(error_, "错误", platform::BoxIcon::None, platform::BoxButtons::Ok);
    return QDialog::exec();
}

void CFileListDlg::onSelectionChanged() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        selectedPath_.clear();
        return;
    }
    selectedPath_ = selected.front()->data(kPathRole).toString().toStdString();
    path_->setText(QString::fromStdString(selectedPath_));
}

void CFileListDlg::onDoubleClicked() {
    // A file still being received opens as its temporary file.
    if (open_ && !selectedPath_.empty()) open_(selectedPath_);
}

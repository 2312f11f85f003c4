#include "shell/qt/CFileListDlg.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/UiHost.h"

namespace {

constexpr int kPathRole = Qt::UserRole + 1;

// A face whose Chinese characters are twice as wide as the others, so the
// columns of the lines stand under their headings.
QFont ColumnFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({"NSimSun", "WenQuanYi Micro Hei Mono", QString::fromUtf8("宋体"),
                   "Noto Sans Mono CJK SC", f.family()});
    f.setStyleHint(QFont::Monospace);
    return f;
}

// The column headings, each word over the column of the lines where it
// starts: a column is one digit wide, a Chinese character two, as in the
// list file's own layout.
class ColumnHeadings : public QWidget {
  public:
    ColumnHeadings(const QString& text, QListWidget* list, QWidget* parent)
        : QWidget(parent), text_(text), list_(list) {
        setAccessibleName(text);
        setMinimumHeight(QFontMetrics(list->font()).height() + 4);
    }
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(list_->font());
        const QFontMetrics m(list_->font());
        const int column = m.horizontalAdvance(QLatin1Char('0'));
        // Where the list's text begins, in this widget's coordinates.
        const int x0 = list_->mapTo(parentWidget(), QPoint(list_->frameWidth(), 0)).x() - x() +
                       list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) +
                       1;
        int col = 0;
        int i = 0;
        while (i < text_.size()) {
            if (text_[i] == QLatin1Char(' ')) {
                ++col;
                ++i;
                continue;
            }
            int j = i;
            int width = 0;
            while (j < text_.size() && text_[j] != QLatin1Char(' ')) {
                width += text_[j].unicode() < 0x80 ? 1 : 2;
                ++j;
            }
            p.drawText(QPoint(x0 + col * column, m.ascent() + 2), text_.mid(i, j - i));
            col += width;
            i = j;
        }
    }

  private:
    QString text_;
    QListWidget* list_;
};

}  // namespace

CFileListDlg::CFileListDlg(const files::FileListModel& model, Opener opener, QWidget* parent)
    : QDialog(parent), error_(model.error), open_(std::move(opener)) {
    setObjectName("138");
    setWindowTitle(QString::fromUtf8("文件列表"));
    const QFont font = ColumnFont();

    list_ = new QListWidget(this);
    list_->setObjectName(QString::number(kList));
    list_->setFont(font);
    auto* headings = new ColumnHeadings(
        QString::fromUtf8(" 序号  完成时间   文件长度   已收长度       文件时间        文件名称"),
        list_, this);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (const files::FileListLine& l : model.lines) {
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

#include "settings_ui/CAboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "resources/Version.h"

QIcon ProgramIcon() {
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    // A "T" on the station's blue, drawn once.
    static const QIcon drawn = [] {
        QPixmap pm(64, 64);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0, 64, 160));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        QFont f = p.font();
        f.setPixelSize(44);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0, 255, 0));
        p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("T"));
        return QIcon(pm);
    }();
    return drawn;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 ") + QString::fromUtf8(resources::kProgramTitle));
    setModal(true);
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    title_ = new QLabel(QString::fromUtf8(resources::kProgramTitle), this);
    version_ =
        new QLabel(QStringLiteral("版本日期 ") + QString::fromUtf8(resources::kVersionDate), this);
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(title_, 0, 1);
    grid->addWidget(version_, 1, 1);
    grid->addWidget(ok_, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(300);
}

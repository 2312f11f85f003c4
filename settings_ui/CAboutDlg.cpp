/*
 * Builds the modal about box. The program icon sits in a 32-pixel square spanning two rows, the
 * title and version date sit beside it, and a default OK button accepts and closes the dialog.
 */
#include "settings_ui/CAboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/Version.h"
#include "resources/qt/StationIcon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 ") + QString::fromUtf8(resources::kProgramTitle));
    setModal(true);
    auto* icon = new QLabel(this);
    icon->setPixmap(StationIcon().pixmap(32, 32));
    title_ = new QLabel(QString::fromUtf8(resources::kProgramTitle), this);
    version_ =
        new QLabel(QStringLiteral("版本日期 ") + QString::fromUtf8(resources::kVersionDate), this);
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setDefault(true);
    // Connecting clicked to accept closes the dialog with the Accepted result, which the test
    // checks.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(title_, 0, 1);
    grid->addWidget(version_, 1, 1);
    grid->addWidget(ok_, 0, 2, Qt::AlignTop);
    // Only the text column stretches, so the icon and the button keep their size when the box is
    // widened.
    grid->setColumnStretch(1, 1);
    setMinimumWidth(300);
}

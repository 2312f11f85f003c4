/*
 * Draws the title at offset (kX, kY) in the shared TitleFont. sizeHint and paintEvent measure with
 * that same font, so the hinted size always fits the painted text.
 */
#include "shell/qt/TitleBanner.h"

#include <QFontMetrics>
#include <QPainter>

TitleBanner::TitleBanner(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont TitleBanner::TitleFont() {
    QFont f(QString::fromUtf8("宋体"));
    f.setStyleHint(QFont::Serif);
    // A character cell 35 pixels high.
    f.setPixelSize(30);
    f.setWeight(QFont::Black);
    f.setItalic(true);
    return f;
}

QSize TitleBanner::sizeHint() const {
    const QFontMetrics m(TitleFont());
    // The width adds 10 pixels of padding; for example, an advance of 200 gives 100+200+10 = 310.
    // The extra 2 pixels of height leave room for the green copy drawn one pixel lower.
    return QSize(kX + m.horizontalAdvance(title_) + 10, kY + m.height() + 2);
}

void TitleBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(TitleFont());
    const QFontMetrics m(p.font());
    const QRect at(kX, kY, m.horizontalAdvance(title_) + 10, m.height());
    p.setPen(Qt::black);
    p.drawText(at, Qt::AlignLeft | Qt::AlignTop, title_);
    p.setPen(QColor(0, 128, 0));
    // This pass is drawn last, so the green covers the black wherever the two overlap.
    p.drawText(at.translated(0, 1), Qt::AlignLeft | Qt::AlignTop, title_);
}

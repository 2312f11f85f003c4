/*
 * Paints the program's icon at run time instead of loading it. Draw renders one square pixmap with
 * every coordinate a fraction of its side, and StationIcon adds five sizes so that Qt can choose
 * the nearest one for each use.
 */
#include "resources/qt/StationIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Draw(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    QPen pen(Qt::white, s * 0.09, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The T.
    p.drawLine(QPointF(s * 0.28, s * 0.48), QPointF(s * 0.72, s * 0.48));
    p.drawLine(QPointF(s * 0.5, s * 0.48), QPointF(s * 0.5, s * 0.84));
    // Two waves coming in above it.
    p.setBrush(Qt::NoBrush);
    pen.setWidthF(s * 0.06);
    p.setPen(pen);
    for (qreal r : {0.16, 0.28}) {
        const QRectF arc(s * (0.5 - r), s * (0.36 - r), s * 2 * r, s * 2 * r);
        // Qt takes angles in sixteenths of a degree, so this sweeps 90° starting at 45°, the top
        // quarter of a circle centred at (0.5, 0.36).
        p.drawArc(arc, 45 * 16, 90 * 16);
    }
    return pm;
}

}  // namespace

QIcon StationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
    return icon;
}

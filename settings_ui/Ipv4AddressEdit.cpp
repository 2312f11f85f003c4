/*
 * Builds an address field from four narrow line edits, separated by point labels inside one sunken
 * frame, so it looks like a single edit. Each edit takes up to three digits matching the octet
 * pattern; the frame is the event filter of its edits, which moves focus on a point and back on
 * backspace in an empty octet. octets() and setOctets() convert between the edits' text and four
 * bytes.
 */
#include "settings_ui/Ipv4AddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

// 0 to 255 without leading zeros, or nothing.
const char* kOctetPattern = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?";

}  // namespace

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(0);
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto* f = new QLineEdit(this);
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        f->setMaxLength(3);
        f->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromLatin1(kOctetPattern)), f));
        // Wide enough for four zeros, so three digits fit without scrolling.
        f->setFixedWidth(f->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 4);
        f->installEventFilter(this);
        const int index = int(i);
        connect(f, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            // textEdited fires only on operator input, not on setText, so setOctets never moves
            // the focus.
            if (text.size() == 3) moveOn(index);
        });
        fields_[i] = f;
        row->addWidget(f);
        if (i + 1 < fields_.size()) row->addWidget(new QLabel(QStringLiteral("."), this));
    }
    row->addStretch(1);
    // Focusing the frame lands in the first octet.
    setFocusProxy(fields_[0]);
}

Ipv4AddressEdit::Octets Ipv4AddressEdit::octets() const {
    Octets out{};
    // toUInt of an empty text gives 0, so an empty octet reads as 0; the validator keeps each
    // value within 255.
    for (size_t i = 0; i < fields_.size(); ++i) out[i] = uint8_t(fields_[i]->text().toUInt());
    return out;
}

void Ipv4AddressEdit::setOctets(const Octets& octets) {
    // An all-zero address shows as the empty field rather than as 0.0.0.0.
    if (octets == Octets{}) {
        clear();
        return;
    }
    for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(QString::number(octets[i]));
}

void Ipv4AddressEdit::clear() {
    for (QLineEdit* f : fields_) f->clear();
}

void Ipv4AddressEdit::moveOn(int from) {
    // From the last octet there is nowhere to go, so the focus stays.
    if (from + 1 >= int(fields_.size())) return;
    QLineEdit* next = fields_[size_t(from + 1)];
    next->setFocus(Qt::TabFocusReason);
    next->selectAll();
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (watched != fields_[i]) continue;
            if (key->key() == Qt::Key_Period) {
                // The point is always consumed, so it never becomes text; in an empty octet it
                // does not move the focus either.
                if (!fields_[i]->text().isEmpty()) moveOn(int(i));
                return true;
            }
            // Backspace in an empty octet goes back to the one before.
            if (key->key() == Qt::Key_Backspace && i > 0 && fields_[i]->text().isEmpty()) {
                fields_[i - 1]->setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

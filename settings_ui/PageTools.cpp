#include "settings_ui/PageTools.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/UiHost.h"
#include "resources/Version.h"

namespace settings {
namespace {

void Focus(QWidget* w) {
    if (w != nullptr) w->setFocus(Qt::OtherFocusReason);
}

}  // namespace

QLineEdit* NewDigitsEdit(int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    // [0-9], not \d: full-width and other digits are not numbers here.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaxLength(maxLength);
    return edit;
}

QPushButton* NewChooserButton(QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("…"), parent);
    b->setAutoDefault(false);
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("……")) + 12);
    return b;
}

bool ParseNumber(const QString& text, int64_t* out) {
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok) return false;
    *out = v;
    return true;
}

void RefuseWith(QWidget* focus, const QString& text) {
    Focus(focus);
    platform::ShowMessageBox(FromQ(text), "错误", platform::BoxIcon::Error);
    // A real box hands the focus back to where it was; make sure it is here.
    Focus(focus);
}

void ExclaimWith(QWidget* focus, const QString& text) {
    Focus(focus);
    platform::ShowMessageBox(FromQ(text), resources::kProgramTitle, platform::BoxIcon::Warning);
    Focus(focus);
}

}  // namespace settings

#pragma once
// Small pieces every settings page uses: text between the configuration's
// UTF-8 strings and Qt, digits-only edits, numbers read back from them, and
// the refusals that put the focus on a control and tell the operator why.
#include <QString>
#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

namespace settings {

inline QString ToQ(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
inline std::string FromQ(const QString& text) {
    return text.toStdString();
}
// The text without surrounding blanks, as the checks see it.
inline std::string Trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// An edit that takes only the digits 0-9, at most maxLength of them.
QLineEdit* NewDigitsEdit(int maxLength, QWidget* parent = nullptr);
// The "…" button beside a path that opens its chooser.
QPushButton* NewChooserButton(QWidget* parent);

// The number a digits-only edit shows (a stored value may carry a minus
// sign); false when it is empty or is not a number that fits in 64 bits.
bool ParseNumber(const QString& text, int64_t* out);

// The box of a refused check: titled "错误" with the error icon; the focus
// goes to the control first (none: no focus change).
void RefuseWith(QWidget* focus, const QString& text);
// The exclamation box of a field that cannot be read back, titled with the
// program's name; the focus goes to the field.
void ExclaimWith(QWidget* focus, const QString& text);

}  // namespace settings

/*
 * Shows platform message-box requests as QMessageBox dialogs with Chinese button labels and maps
 * the clicked button back to a BoxResult. messageBox falls back to the request's default result
 * when no application exists, calls Show directly on the GUI thread, and from any other thread
 * posts Show to the application object and blocks until it returns.
 */
#include "settings_ui/QtMessageHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <vector>

namespace {

using platform::BoxButtons;
using platform::BoxIcon;
using platform::BoxResult;

QMessageBox::Icon IconOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

BoxResult Show(const platform::MessageBoxRequest& r) {
    // The box is owned by the active modal widget first, so it stacks above an open sheet; else by
    // the active window, else by none.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) owner = QApplication::activeWindow();
    QMessageBox box(IconOf(r.icon), QString::fromStdString(r.title), QString::fromStdString(r.text),
                    QMessageBox::NoButton, owner);
    struct Choice {
        BoxResult result;
        QPushButton* button;
    };
    std::vector<Choice> choices;
    // Each added button is paired with its result so the clicked button can be mapped back after
    // exec().
    auto add = [&](BoxResult result, const char* text, QMessageBox::ButtonRole role) {
        choices.push_back({result, box.addButton(QString::fromUtf8(text), role)});
    };
    switch (r.buttons) {
        case BoxButtons::Ok:
            add(BoxResult::Ok, "确定", QMessageBox::AcceptRole);
            break;
        case BoxButtons::OkCancel:
            add(BoxResult::Ok, "确定", QMessageBox::AcceptRole);
            add(BoxResult::Cancel, "取消", QMessageBox::RejectRole);
            break;
        case BoxButtons::YesNo:
            add(BoxResult::Yes, "是", QMessageBox::YesRole);
            add(BoxResult::No, "否", QMessageBox::NoRole);
            break;
    }
    for (const Choice& c : choices) {
        // A defaultResult that matches no button sets no default button, for example Yes on an
        // OK-only box.
        if (c.result == r.defaultResult) box.setDefaultButton(c.button);
    }
    box.exec();
    for (const Choice& c : choices) {
        if (box.clickedButton() == c.button) return c.result;
    }
    // Closed by the window's close button or Escape: the reject choice,
    // which an OK-only box does not have.
    return r.buttons == BoxButtons::OkCancel ? BoxResult::Cancel
           : r.buttons == BoxButtons::YesNo  ? BoxResult::No
                                             : BoxResult::Ok;
}

}  // namespace

platform::BoxResult QtMessageHost::messageBox(const platform::MessageBoxRequest& request) {
    // Without an application no box can be shown, so the preset answer stands.
    if (QApplication::instance() == nullptr) return request.defaultResult;
    if (QThread::currentThread() == QApplication::instance()->thread()) return Show(request);
    BoxResult result = request.defaultResult;
    QMetaObject::invokeMethod(
        QApplication::instance(), [&] { result = Show(request); }, Qt::BlockingQueuedConnection);
    return result;
}

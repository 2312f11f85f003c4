/*
 * Shows message boxes through Qt from any thread. On the GUI thread a box is built and run modally
 * at once; from other threads the request is queued to the application's thread and the caller
 * sleeps until it is answered. Waiting holds one queued request and its answer, and Shared holds
 * the mutex, condition variable, release flag and list of waiting requests that both sides use.
 * Once releaseOtherThreads has run, or when there is no application, requests are answered by the
 * headless fallback instead of being shown. The destructor releases, so that waiting threads whose
 * box has not been opened return.
 */
#include "platform/qt/QtUiHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

struct QtUiHost::Waiting {
    MessageBoxRequest request;
    BoxResult result = BoxResult::Ok;
    bool shown = false;  // the GUI thread has opened it: the answer comes from there
    // Set once the answer is in, or by the caller when it gives up; the queued call checks it so
    // that a request given up on is never shown.
    bool done = false;
};

struct QtUiHost::Shared {
    std::mutex m;
    std::condition_variable cv;
    // Once true it stays true; from then on new requests go to the fallback.
    bool released = false;
    // Requests currently waiting, for waitingBoxes to count; each caller removes its own.
    std::vector<std::shared_ptr<Waiting>> waiting;
};

namespace {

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

QMessageBox::StandardButton ButtonOf(BoxResult r) {
    switch (r) {
        case BoxResult::Ok:
            return QMessageBox::Ok;
        case BoxResult::Cancel:
            return QMessageBox::Cancel;
        case BoxResult::Yes:
            return QMessageBox::Yes;
        case BoxResult::No:
            return QMessageBox::No;
    }
    // Reached only for a value outside the enumeration.
    return QMessageBox::Ok;
}

}  // namespace

bool IsGuiThread() {
    // False without an application object, which is why messageBox checks for one first.
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

QtUiHost::QtUiHost(HeadlessUiHost::LogSink sink)
    : fallback_(std::move(sink), true), shared_(std::make_shared<Shared>()) {}

QtUiHost::~QtUiHost() {
    releaseOtherThreads();
}

std::unique_ptr<QMessageBox> QtUiHost::MakeBox(const MessageBoxRequest& request, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromStdString(request.title));
    box->setText(QString::fromStdString(request.text));
    box->setIcon(IconOf(request.icon));
    // The buttons a station in its own language shows.
    struct Button {
        QMessageBox::StandardButton id;
        const char* text;
    };
    std::vector<Button> buttons;
    switch (request.buttons) {
        case BoxButtons::Ok:
            buttons = {{QMessageBox::Ok, "确定"}};
            break;
        case BoxButtons::OkCancel:
            buttons = {{QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}};
            break;
        case BoxButtons::YesNo:
            buttons = {{QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}};
            break;
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) set |= b.id;
    box->setStandardButtons(set);
    // The standard buttons are created first so that button(id) finds them to relabel.
    for (const Button& b : buttons) box->button(b.id)->setText(QString::fromUtf8(b.text));
    const QMessageBox::StandardButton def = ButtonOf(request.defaultResult);
    // A default the box does not show falls back to its first button: OkCancel asked with default
    // Yes gets Ok.
    box->setDefaultButton(set.testFlag(def) ? def : buttons.front().id);
    // Escape and the close box answer No or Cancel where there is one.
    box->setEscapeButton(buttons.back().id);
    return box;
}

BoxResult QtUiHost::ResultOf(const QMessageBox& box, const MessageBoxRequest& request) {
    QAbstractButton* clicked = box.clickedButton();
    switch (box.standardButton(clicked)) {
        case QMessageBox::Ok:
            return BoxResult::Ok;
        case QMessageBox::Cancel:
            return BoxResult::Cancel;
        case QMessageBox::Yes:
            return BoxResult::Yes;
        case QMessageBox::No:
            return BoxResult::No;
        default:
            break;
    }
    // No standard button was clicked, as when the box was closed without one, so the answer
    // matches the layout's escape button.
    return request.buttons == BoxButtons::YesNo      ? BoxResult::No
           : request.buttons == BoxButtons::OkCancel ? BoxResult::Cancel
                                                     : BoxResult::Ok;
}

BoxResult QtUiHost::ShowHere(const MessageBoxRequest& request) {
    // Over the modal window that asked (a dialog, the settings sheet), else
    // over the active one.
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr) parent = QApplication::activeWindow();
    std::unique_ptr<QMessageBox> box = MakeBox(request, parent);
    // exec runs a nested event loop until the box closes.
    box->exec();
    return ResultOf(*box, request);
}

BoxResult QtUiHost::answerUnshown(const MessageBoxRequest& request) {
    return fallback_.messageBox(request);
}

BoxResult QtUiHost::messageBox(const MessageBoxRequest& request) {
    if (QCoreApplication::instance() == nullptr) return answerUnshown(request);
    if (IsGuiThread()) return ShowHere(request);

    // The copy keeps the shared state alive for this wait; the queued call holds its own copy.
    const std::shared_ptr<Shared> keep = shared_;
    Shared& s = *keep;
    auto w = std::make_shared<Waiting>();
    w->request = request;
    {
        std::lock_guard<std::mutex> g(s.m);
        // Checked under the same lock as the push, so a request is never queued once release has
        // been seen.
        if (s.released) return answerUnshown(request);
        s.waiting.push_back(w);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared = shared_, w] {
            {
                std::lock_guard<std::mutex> g(shared->m);
                // The caller may have given up (done) or the host been released before this call
                // ran; then nothing is shown.
                if (w->done || shared->released) return;
                w->shown = true;
            }
            // Shown without the lock, since the box's event loop can run long and other threads
            // must still be able to enqueue.
            const BoxResult r = ShowHere(w->request);
            std::lock_guard<std::mutex> g(shared->m);
            w->result = r;
            w->done = true;
            shared->cv.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> g(s.m);
    // Wakes on an answer, or on release as long as the box was not yet opened; an open box is
    // always waited out.
    s.cv.wait(g, [&] { return w->done || (s.released && !w->shown); });
    s.waiting.erase(std::remove(s.waiting.begin(), s.waiting.end(), w), s.waiting.end());
    if (w->done) return w->result;
    // Marks the request so that the still queued call skips it, then answers from the fallback
    // outside the lock.
    w->done = true;  // never to be shown now
    g.unlock();
    return answerUnshown(request);
}

void QtUiHost::releaseOtherThreads() {
    std::lock_guard<std::mutex> g(shared_->m);
    // Permanent; wakes every waiting caller so that those whose box is not open return with the
    // fallback answer.
    shared_->released = true;
    shared_->cv.notify_all();
}

bool QtUiHost::othersReleased() const {
    std::lock_guard<std::mutex> g(shared_->m);
    return shared_->released;
}

int QtUiHost::waitingBoxes() const {
    std::lock_guard<std::mutex> g(shared_->m);
    return int(shared_->waiting.size());
}

}  // namespace platform

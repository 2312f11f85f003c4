/*
 * Answers modal windows for Qt view tests and waits on conditions while keeping the event loop
 * running. The constructor starts a 5 ms QTimer that calls poll, which finds the active modal
 * widget, treats it as new only when it differs from the last one seen, records message boxes, and
 * takes the next queued action or a default answer. The answer runs from a zero-delay single-shot
 * timer rather than inside poll. WaitUntil stands apart, turning the event loop until a predicate
 * holds or time runs out.
 */
#include "tests/support/QtTestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace qttest {

ModalAnswerer::ModalAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer() {
    timer_.stop();
}

// Clicks only when the window is a message box that has that button; otherwise the action does
// nothing and the window stays until the 10 s check.
void ModalAnswerer::thenClick(QMessageBox::StandardButton button) {
    then([button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box != nullptr && box->button(button) != nullptr) box->button(button)->click();
    });
}

void ModalAnswerer::poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) return;
    // For a window already seen no new action runs; after 10 s it fails the test, rejects a dialog
    // and closes it, restarting the clock so a stuck window is reported at most once every 10 s.
    // last_ is a QPointer, so a deleted window reads as null and never matches.
    if (w == last_.data()) {
        if (lastSince_.elapsed() > 10000) {
            ADD_FAILURE() << "a modal window stayed open: " << w->windowTitle().toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->done(QDialog::Rejected);
            w->close();
            lastSince_.restart();
        }
        return;
    }
    last_ = w;
    lastSince_.restart();
    ++seen_;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        SeenBox b;
        b.title = box->windowTitle().toStdString();
        b.text = box->text().toStdString();
        b.icon = box->icon();
        b.buttons = box->standardButtons();
        b.defaultButton = box->standardButton(box->defaultButton());
        boxes_.push_back(b);
    }
    // A QPointer, so the queued call sees null if the window was destroyed before it ran.
    QPointer<QWidget> target(w);
    Action action;
    // Actions are used in order, one per new window; with the queue empty, action stays empty and
    // the default answer applies.
    if (!actions_.empty()) {
        action = std::move(actions_.front());
        actions_.pop_front();
    }
    // Acting from the timer would run the next modal loop inside this one;
    // a queued call keeps each answer on the loop that showed the window.
    QTimer::singleShot(0, [target, action] {
        if (!target) return;
        if (action) {
            action(target);
        } else if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
            if (box->defaultButton() != nullptr) {
                box->defaultButton()->click();
            } else if (!box->buttons().isEmpty()) {
                box->buttons().front()->click();
            } else {
                box->accept();
            }
        } else if (auto* dialog = qobject_cast<QDialog*>(target.data())) {
            dialog->reject();
        }
    });
}

// pred is checked before any wait, so a condition already true returns at once; each round
// processes events for up to 10 ms, then waits 2 ms in QTest::qWait, and false comes only once
// elapsed time passes timeoutMs with pred still false.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

}  // namespace qttest

#pragma once
// Helpers of the Qt view tests: an operator stand-in that answers the modal
// windows as they open, and a bounded wait that keeps the event loop
// turning.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qttest {

struct SeenBox {
    std::string title;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// For its lifetime, looks every 5 ms for a modal window that it has not
// seen yet and runs the next queued action on it; without one, a message
// box gets its default button and any other dialog is rejected. Every
// message box seen is recorded. A window still open ten seconds after its
// action fails the test and is closed, so a test never hangs on it.
class ModalAnswerer {
  public:
    using Action = std::function<void(QWidget*)>;
    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void then(Action action) { actions_.push_back(std::move(action)); }
    // Queues a click on the box's button.
    void thenClick(QMessageBox::StandardButton button);
    const std::vector<SeenBox>& boxes() const { return boxes_; }
    int windowsSeen() const { return seen_; }

  private:
    void poll();
    QTimer timer_;
    std::deque<Action> actions_;
    std::vector<SeenBox> boxes_;
    QPointer<QWidget> last_;
    QElapsedTimer lastSince_;
    int seen_ = 0;
};

// Processes events until pred() holds, up to timeoutMs; true when it held.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

}  // namespace qttest

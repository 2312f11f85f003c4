#pragma once
// Message boxes on the desktop, the one host of the window, its dialogs and
// the settings sheet. A box opens over the modal window that is open, else
// over the active window. A box is always shown by the GUI thread:
// asked for there, it opens at once; asked for by another thread, it is
// handed to the GUI thread and the asking thread waits for the answer. Once
// the window has begun to stop the station's threads it can no longer show
// what they ask: from then on their boxes are written to the log sink and
// answered with their default button at once, so a thread being joined
// never waits for a box that cannot open.
#include <QMessageBox>
#include <memory>

#include "platform/UiHost.h"

namespace platform {

class QtUiHost : public UiHost {
  public:
    // sink: where boxes that cannot be shown go (see HeadlessUiHost).
    explicit QtUiHost(HeadlessUiHost::LogSink sink = nullptr);
    ~QtUiHost() override;
    QtUiHost(const QtUiHost&) = delete;
    QtUiHost& operator=(const QtUiHost&) = delete;

    BoxResult messageBox(const MessageBoxRequest& request) override;

    // Answers every box of another thread with its default from now on,
    // those already waiting too. GUI thread.
    void releaseOtherThreads();
    bool othersReleased() const;
    // Boxes of other threads waiting for the GUI thread (tests).
    int waitingBoxes() const;

    // The box for a request: title, text, icon, buttons and default button
    // as the station shows them.
    static std::unique_ptr<QMessageBox> MakeBox(const MessageBoxRequest& request,
                                                QWidget* parent = nullptr);
    // The answer a box gave.
    static BoxResult ResultOf(const QMessageBox& box, const MessageBoxRequest& request);

  private:
    struct Waiting;
    struct Shared;  // kept alive by boxes handed to the GUI thread
    static BoxResult ShowHere(const MessageBoxRequest& request);
    BoxResult answerUnshown(const MessageBoxRequest& request);

    HeadlessUiHost fallback_;
    std::shared_ptr<Shared> shared_;
};

// True on the thread that runs the application's event loop.
bool IsGuiThread();

}  // namespace platform

#pragma once
// The main window's loop on the desktop: its timers, the controller's
// synchronous window messages and its close, all on the GUI thread.
//
// A thread that sends a message waits until the GUI thread has handled it,
// as with the terminal's loop; once the window begins to close, every
// waiting and every new send is answered with -1 at once (and the boxes of
// other threads with their default), so the threads the close is about to
// join are never stuck in a send.
//
// The window closes only from the top of the loop: a close asked for while
// a message is being handled or while a modal window is open (a message
// box of the close itself, of a message, of another thread) waits until
// that is over, so a close can never join a thread whose message or box is
// still open further up the GUI thread's stack.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/WindowMessages.h"
#include "shell/MainView.h"

namespace platform {
class QtUiHost;
}

class QtWindowLoop : public QObject, public WindowLoop, public platform::WindowMessageTarget {
  public:
    // A close that must wait looks again this often.
    static constexpr int kCloseRetryMs = 20;
    static constexpr int kSignalPollMs = 50;

    // host: released together with the message gate (may be null).
    explicit QtWindowLoop(platform::QtUiHost* host = nullptr);
    ~QtWindowLoop() override;

    // The handlers the loop calls; null detaches them.
    void attach(WindowHandlers* window) { window_ = window; }

    // WindowMessageTarget (any thread).
    long sendMessage(int message, const std::string& text) override;

    // WindowLoop (GUI thread).
    bool startTimer(int id, uint32_t periodMs) override;
    void stopTimers() override;
    void postClose() override;
    void closeMessageGate() override;

    // The operator's close (the window's close box, the menu): asks first.
    void requestClose() { tryClose(true); }
    // A non-zero *signal closes the window without asking, from now on:
    // whatever dialog or box is open is dismissed first, and so is every
    // one that opens until the window has closed. Before a window
    // is attached (start-up's settings sheet and boxes), it only dismisses
    // every dialog and box that opens.
    void watchSignal(const std::atomic<int>* signal);
    // Runs the GUI thread's loop until the window is closed (watching
    // signal when given).
    void run(const std::atomic<int>* signal);

    // Called after each message the window handled, and once it closed.
    std::function<void()> afterMessage;
    std::function<void()> onClosed;

    bool gateClosed() const;
    int waitingMessages() const;  // sends not yet taken (tests)
    bool timerRunning(int id) const;

  private:
    struct Pending {
        int message = 0;
        std::string text;
        long result = -1;
        bool taken = false;
        bool done = false;
    };
    void deliverMessages();
    void tryClose(bool ask);
    void pollSignal();

    platform::QtUiHost* host_;
    WindowHandlers* window_ = nullptr;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    QTimer signalTimer_;
    const std::atomic<int>* signal_ = nullptr;
    bool signalTaken_ = false;  // the close by signal has begun

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Pending*> pending_;
    bool gateClosed_ = false;

    int handling_ = 0;      // messages being handled (GUI thread)
    bool closing_ = false;  // OnClose is running
    bool closeWaiting_ = false;
    bool closeWaitingAsks_ = true;
    bool finished_ = false;
};

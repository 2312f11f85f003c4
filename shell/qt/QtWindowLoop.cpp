#include "shell/qt/QtWindowLoop.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <algorithm>
#include <csignal>

#include "platform/qt/QtUiHost.h"
#include "runtime/SimpleLogger.h"

QtWindowLoop::QtWindowLoop(platform::QtUiHost* host) : host_(host) {
    connect(&signalTimer_, &QTimer::timeout, this, [this] { pollSignal(); });
}

QtWindowLoop::~QtWindowLoop() {
    closeMessageGate();
}

long QtWindowLoop::sendMessage(int message, const std::string& text) {
    if (platform::IsGuiThread()) {
        // Sent from the window's own thread: handled at once, as a send to
        // one's own window is.
        if (gateClosed() || window_ == nullptr) return -1;
        ++handling_;
        const long r = window_->OnWindowMessage(message, text);
        --handling_;
        if (afterMessage) afterMessage();
        return r;
    }
    std::unique_lock<std::mutex> g(m_);
    if (gateClosed_) return -1;
    Pending p;
    p.message = message;
    p.text = text;
    pending_.push_back(&p);
    QMetaObject::invokeMethod(
        this, [this] { deliverMessages(); }, Qt::QueuedConnection);
    cv_.wait(g, [&] { return p.done || (gateClosed_ && !p.taken); });
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &p), pending_.end());
    return p.done ? p.result : -1;
}

void QtWindowLoop::deliverMessages() {
    for (;;) {
        std::unique_lock<std::mutex> g(m_);
        if (gateClosed_ || window_ == nullptr) return;
        auto it =
            std::find_if(pending_.begin(), pending_.end(), [](Pending* q) { return !q->taken; });
        if (it == pending_.end()) return;
        Pending* p = *it;
        p->taken = true;
        const int message = p->message;
        const std::string text = p->text;
        g.unlock();
        ++handling_;
        const long result = window_->OnWindowMessage(message, text);
        --handling_;
        g.lock();
        p->result = result;
        p->done = true;
        cv_.notify_all();
        g.unlock();
        if (afterMessage) afterMessage();
    }
}

bool QtWindowLoop::startTimer(int id, uint32_t periodMs) {
    if (periodMs == 0 || periodMs > uint32_t(INT32_MAX)) return false;
    auto t = std::make_unique<QTimer>();
    t->setInterval(int(periodMs));
    connect(t.get(), &QTimer::timeout, this, [this, id] {
        if (window_ != nullptr && !window_->closed()) window_->OnTimer(id);
    });
    t->start();
    timers_[id] = std::move(t);
    return true;
}

void QtWindowLoop::stopTimers() {
    for (auto& [id, t] : timers_) t->stop();
    // Deleted later: a timer may be stopping the loop from its own timeout.
    for (auto& [id, t] : timers_) t.release()->deleteLater();
    timers_.clear();
}

bool QtWindowLoop::timerRunning(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

void QtWindowLoop::postClose() {
    QTimer::singleShot(0, this, [this] { tryClose(false); });
}

void QtWindowLoop::closeMessageGate() {
    {
        std::lock_guard<std::mutex> g(m_);
        gateClosed_ = true;
        cv_.notify_all();
    }
    if (host_ != nullptr) host_->releaseOtherThreads();
}

bool QtWindowLoop::gateClosed() const {
    std::lock_guard<std::mutex> g(m_);
    return gateClosed_;
}

int QtWindowLoop::waitingMessages() const {
    std::lock_guard<std::mutex> g(m_);
    return int(std::count_if(pending_.begin(), pending_.end(),
                             [](const Pending* p) { return !p->taken; }));
}

void QtWindowLoop::tryClose(bool ask) {
    if (finished_ || window_ == nullptr) return;
    if (closing_ || handling_ > 0 || QApplication::activeModalWidget() != nullptr) {
        // Not from here: once what is open above us is over. A close
        // without the question stays one.
        if (!closeWaiting_) {
            closeWaiting_ = true;
            closeWaitingAsks_ = ask;
            QTimer::singleShot(kCloseRetryMs, this, [this] {
                closeWaiting_ = false;
                tryClose(closeWaitingAsks_);
            });
        } else {
            closeWaitingAsks_ = closeWaitingAsks_ && ask;
        }
        return;
    }
    closing_ = true;
    const bool closed = window_->OnClose(ask);
    closing_ = false;
    if (!closed) return;
    finished_ = true;
    signalTimer_.stop();
    if (onClosed) onClosed();
}

void QtWindowLoop::watchSignal(const std::atomic<int>* signal) {
    if (signal == nullptr) return;
    signal_ = signal;
    signalTimer_.start(kSignalPollMs);
}

namespace {

// Nobody is there to answer what is open: each dialog and box ends as if
// cancelled, without its own questions.
void RejectOpenDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog != nullptr && dialog->isVisible()) dialog->done(QDialog::Rejected);
    }
}

}  // namespace

void QtWindowLoop::pollSignal() {
    if (signal_ == nullptr || signal_->load() == 0) return;
    if (window_ == nullptr) {
        // Start-up, before the window: the settings sheet and the boxes are
        // cancelled, each one as it opens, until start-up has ended.
        RejectOpenDialogs();
        return;
    }
    if (signalTaken_) {
        // Until the window has closed, nobody answers what still opens: the
        // box that follows a dismissed dialog, the upgrade question of the
        // close.
        RejectOpenDialogs();
        return;
    }
    signalTaken_ = true;
    const int sig = signal_->load();
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "?";
    velk::log("Tavrel", velk::LevelInfo, "收到信号 %s，程序退出。", name);
    RejectOpenDialogs();
    // Not from inside this timer's own tick: a box the close opens (the
    // upgrade question) is dismissed by the next ticks, which would wait
    // while this one runs.
    QTimer::singleShot(0, this, [this] { tryClose(false); });
}

void QtWindowLoop::run(const std::atomic<int>* signal) {
    if (finished_ || (window_ != nullptr && window_->closed())) return;
    watchSignal(signal);
    QEventLoop loop;
    auto previous = onClosed;
    onClosed = [&loop, previous] {
        if (previous) previous();
        loop.quit();
    };
    loop.exec();
    onClosed = previous;
    signalTimer_.stop();
}

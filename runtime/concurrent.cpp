/*
 * Implements the out-of-line parts of the runtime: timed condition waits, auto- and manual-reset
 * events built on std::mutex and a condition variable, and MultipleEvent, whose mask and
 * manual-reset event are changed together under its re-entrant Mutex. Thread starts its body
 * behind a start gate, names the new thread, and waits for or detaches it in join and the
 * destructor.
 */
#include "runtime/concurrent.h"

#include <pthread.h>

#include <chrono>

namespace velk::concurrent {

bool Condition::waitFor(Mutex& m, uint32_t ms) {
    // There is no predicate, so a spurious wake-up also returns true; callers re-check their own
    // state.
    return cv_.wait_for(m, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
}

void Event::set() {
    std::lock_guard<std::mutex> g(m_);
    signalled_ = true;
    // A manual-reset event stays set, so all waiters are woken; an auto-reset event is consumed by
    // the first waiter, so one is enough.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(m_);
    signalled_ = false;
}

bool Event::wait(uint32_t ms) {
    std::unique_lock<std::mutex> g(m_);
    bool ok = cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return signalled_; });
    if (ok && !manual_) signalled_ = false;
    return ok;
}

MultipleEvent::MultipleEvent() {
    MutexLock g(lock_);
    mask_ = 0;
    event_.reset();
}

MultipleEvent::~MultipleEvent() = default;

void MultipleEvent::set(int bit) {
    if (bit < 0) return;
    MutexLock g(lock_);
    // Only the low 5 bits of the index count: bit 33 sets the same flag as bit 1.
    mask_ |= 1u << (bit % 32);
    event_.set();
}

void MultipleEvent::reset(int bit) {
    if (bit < 0) return;
    MutexLock g(lock_);
    mask_ &= ~(1u << (bit % 32));
    // The event is cleared only when no flag remains, so wait keeps returning true while any bit
    // is set.
    if (mask_ == 0) event_.reset();
}

bool MultipleEvent::isSet(int bit) {
    if (bit < 0) return false;
    MutexLock g(lock_);
    return (mask_ & (1u << (bit % 32))) != 0;
}

bool MultipleEvent::wait(uint32_t ms) {
    return event_.wait(ms);
}

uint32_t MultipleEvent::mask() {
    MutexLock g(lock_);
    return mask_;
}

Thread::Thread() : id_(std::this_thread::get_id()), hasName_(true) {}

Thread::Thread(Starter* starter, const char* name) : starter_(starter) {
    if (name != nullptr && std::char_traits<char>::length(name) < 100) {
        name_ = name;
        hasName_ = true;
    }
    if (starter_ == nullptr) {
        id_ = std::this_thread::get_id();
        return;
    }
    if (starter_->isInvalid()) return;
    // body first takes this gate, so it cannot run the starter before thread_, id_ and started_
    // are assigned.
    std::lock_guard<std::mutex> g(startGate_);  // the body starts once this object is complete
    try {
        thread_ = std::thread(&Thread::body, this);
        id_ = thread_.get_id();
        started_ = true;
    } catch (const std::system_error&) {
        // No thread: join() then has nothing to wait for.
    }
}

void Thread::body() {
    { std::lock_guard<std::mutex> g(startGate_); }
    if (hasName_ && !name_.empty()) NameCurrent(name_);
    starter_->run();
}

void Thread::NameCurrent(const std::string& name) {
    // Linux rejects names longer than 15 characters, so the name is cut to fit.
    pthread_setname_np(pthread_self(), name.substr(0, kSystemNameLength).c_str());
}

std::string Thread::CurrentName() {
    char name[kSystemNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return std::string();
    return name;
}

// The body reaches its starter through this object, so a thread that is
// still running is waited for here rather than left with a dangling starter.
Thread::~Thread() {
    std::lock_guard<std::mutex> g(joinLock_);
    if (thread_.joinable()) {
        // A thread cannot join itself, so it detaches when it destroys its own wrapper.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

bool Thread::join() {
    // started_ stays false when the starter was null or invalid or std::thread threw.
    if (!started_) return true;
    if (id_ == std::this_thread::get_id()) return false;
    std::lock_guard<std::mutex> g(joinLock_);
    if (thread_.joinable()) thread_.join();
    return true;
}

}  // namespace velk::concurrent

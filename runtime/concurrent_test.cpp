/*
 * Unit tests for the concurrency helpers. They cover reference counting and the reset rules of
 * SharedPtr, and conversion to a base pointer. They also cover Condition with its notify that is
 * not remembered, the bit-per-source MultipleEvent, the auto- and manual-reset Event, and Thread's
 * join, start and naming rules. Each test builds its own objects. The one piece of state that
 * tests share is Counted::alive, and every test that reads it first sets it to zero. The threaded
 * tests meet through a Mutex-guarded flag or an atomic, so their outcome does not depend on which
 * thread runs first.
 */
#include "runtime/concurrent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velk::concurrent {
namespace {

// Counts live instances through one static counter, so a test can see exactly when SharedPtr
// deletes its object. All tests share that counter, so each test that reads it resets it first.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

// Copy construction and copy assignment both join the shared count: a, b and c give 3. Leaving the
// inner scope drops the count back to 1 without deleting anything. Only leaving the outer scope
// destroys the object.
TEST(SharedPtr, TheLastCopyDeletesTheObject) {
    Counted::alive = 0;
    {
        SharedPtr<Counted> a(new Counted);
        EXPECT_EQ(a.useCount(), 1);
        {
            SharedPtr<Counted> b(a);
            SharedPtr<Counted> c;
            c = b;
            EXPECT_EQ(a.useCount(), 3);
        }
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_EQ(a.useCount(), 1);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(SharedPtr, ResetRules) {
    Counted::alive = 0;
    auto* raw = new Counted;
    SharedPtr<Counted> a(raw);
    SharedPtr<Counted> b(a);
    a.reset(raw);  // already held: nothing changes
    EXPECT_EQ(a.useCount(), 2);
    a.reset(new Counted);  // a takes a new object, b keeps the old one
    EXPECT_EQ(Counted::alive, 2);
    // b is now the only owner of the first object, so its count falls from 2 to 1 while alive
    // counts both objects.
    EXPECT_EQ(b.useCount(), 1);
    b.reset();
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_TRUE(b.isNull());
    // A SharedPtr built from nullptr reports a count of 0, not 1. Copying it gives another null
    // pointer rather than a shared count.
    SharedPtr<Counted> empty(nullptr);
    EXPECT_EQ(empty.useCount(), 0);
    SharedPtr<Counted> copy(empty);
    EXPECT_TRUE(copy.isNull());
}

struct Base {
    virtual ~Base() = default;
};
// Writes its destruction into the flag, so the test can tell whether ~Derived ran when deletion
// went through a SharedPtr<Base>.
struct Derived : Base {
    bool* flag;
    explicit Derived(bool* f) : flag(f) {}
    ~Derived() override { *flag = true; }
};

TEST(SharedPtr, ConvertsToABaseAndDeletesTheRealObject) {
    bool deleted = false;
    {
        SharedPtr<Derived> d(new Derived(&deleted));
        // b shares ownership with d, so resetting d must leave the object alive. Deletion through
        // b at the end of the scope must then reach ~Derived through Base's virtual destructor.
        SharedPtr<Base> b(d);
        d.reset();
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(Condition, NotifyWithoutWaiterIsNotRemembered) {
    Mutex m;
    Condition c;
    c.notify();
    MutexLock g(m);
    // The notify came before anyone waited, so this timed wait must run out and return false. It
    // is entered with m held, as in the next test.
    EXPECT_FALSE(c.waitFor(m, 30));
}

TEST(Condition, NotifyWakesAWaiterAndTheMutexIsHeldAgain) {
    Mutex m;
    Condition c;
    bool ready = false;
    std::atomic<bool> woke{false};
    std::thread t([&] {
        MutexLock g(m);
        while (!ready) c.wait(m);
        woke = true;
    });
    // Notify is repeated every 5 ms, up to 200 times, because one notify could come before the
    // thread waits and would then be lost, as the previous test shows.
    for (int i = 0; i < 200 && !woke; ++i) {
        {
            MutexLock g(m);
            // ready is set under the same mutex the waiter checks it under, so the waiter cannot
            // miss it between its check and its wait.
            ready = true;
            c.notify();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    t.join();
    // The thread writes woke only after wait has returned with m held again.
    EXPECT_TRUE(woke);
}

// Bits 0 and 1 are separate sources: the event stays signalled after bit 0 is reset because bit 1
// is still set. A zero timeout makes wait a plain poll.
TEST(MultipleEvent, BitsKeepTheEventSignalledUntilTheLastIsReset) {
    MultipleEvent e;
    EXPECT_FALSE(e.wait(0));
    e.set(0);
    e.set(1);
    e.reset(0);
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.isSet(1));
    e.reset(1);
    EXPECT_FALSE(e.wait(0));

    // A negative bit is ignored by set, isSet and reset alike. In particular, reset(-1) below
    // leaves the wrapped bit 0 set.
    e.set(-1);
    EXPECT_FALSE(e.wait(0));
    EXPECT_FALSE(e.isSet(-1));
    e.set(32);  // bit 32 is bit 0
    EXPECT_TRUE(e.isSet(0));
    e.reset(-1);
    EXPECT_TRUE(e.isSet(0));
}

TEST(MultipleEvent, WaitEndsWhenAnotherThreadSetsABit) {
    MultipleEvent e;
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.set(2);
    });
    // The timeout is far above the 20 ms the setter sleeps, so the wait is expected to end because
    // bit 2 is set, not because time ran out.
    EXPECT_TRUE(e.wait(5000));
    t.join();
}

TEST(Event, AutoResetEventServesOneWait) {
    // Going by the two objects here, the first argument is the initial state and the second
    // selects manual reset. e starts set and its first wait uses up the signal. manual stays set
    // across waits until it is reset.
    Event e(true, false);
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
    Event manual(false, true);
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

// A thread body that can reach its own Thread object through self and so can try to join itself.
// go holds the body back until the test has stored self.
struct Worker {
    std::atomic<int> runs{0};
    SharedPtr<Thread> self;
    std::atomic<bool> go{false};
    // Starts true, so the test passes only if join called from inside the thread really returned
    // false.
    bool joinedSelf = true;
    void body() {
        while (!go) std::this_thread::yield();
        ++runs;
        // Waiting on itself would never end: join must refuse.
        joinedSelf = self->join();
    }
};

TEST(Thread, RunsTheBodyAndJoinFromItselfReturnsFalse) {
    Worker w;
    // The thread may start at once, but body spins on go, so self is set before body reads it.
    Thread* t = new Thread(&w, &Worker::body, "");
    w.self.reset(t);
    w.go = true;
    // Joining from outside waits for body to finish, so runs and joinedSelf are final after this
    // call.
    EXPECT_TRUE(t->join());
    EXPECT_EQ(w.runs, 1);
    EXPECT_FALSE(w.joinedSelf);
    EXPECT_TRUE(t->join());  // again: nothing left to wait for
    // self has owned the Thread since reset(t), so releasing it deletes the Thread; t must not be
    // used afterwards.
    w.self.reset();
}

TEST(Thread, InvalidStarterAndCurrentThreadJoinAtOnce) {
    // A null object pointer gives a starter that cannot run. No thread starts, and join returns
    // true at once instead of blocking. A default-built Thread and one built from a null function
    // behave the same way.
    Thread invalid(static_cast<Worker*>(nullptr), &Worker::body, "x");
    EXPECT_FALSE(invalid.started());
    EXPECT_TRUE(invalid.join());
    Thread current;
    EXPECT_TRUE(current.join());
    Thread fromNull(nullptr, "n");
    EXPECT_TRUE(fromNull.join());
}

TEST(Thread, NamesOfAHundredCharactersAreNotKept) {
    std::string n99(99, 'a'), n100(100, 'b');
    Thread a(nullptr, n99.c_str());
    // A name of 99 characters is kept whole, while a name of 100 leaves name() null.
    Thread b(nullptr, n100.c_str());
    ASSERT_NE(a.name(), nullptr);
    EXPECT_EQ(std::string(a.name()), n99);
    EXPECT_EQ(b.name(), nullptr);
}

// What top -H and a debugger show: the name, cut to what the kernel keeps.
TEST(Thread, TheSystemShowsTheThreadsName) {
    // Records, from inside the running thread, the name the system reports for it.
    struct Seen {
        std::string name;
        void body() { name = Thread::CurrentName(); }
    };
    // A short name and a 40-character name are both tried. The expected result is the given name
    // cut to kSystemNameLength, which changes nothing for a name no longer than that.
    for (const std::string& given : {std::string("RcvController"), std::string(40, 'q')}) {
        Seen seen;
        Thread t(&seen, &Seen::body, given.c_str());
        ASSERT_TRUE(t.join());
        EXPECT_EQ(seen.name, given.substr(0, Thread::kSystemNameLength));
    }
}

}  // namespace
}  // namespace velk::concurrent

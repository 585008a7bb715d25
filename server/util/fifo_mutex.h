#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace ondrel::server {

// A mutex that hands ownership over in arrival order. std::mutex lets a newcomer overtake
// threads that already wait, so under many concurrent writers some wait for seconds; here the
// wait of each is bounded by the work queued before it. Usable with std::unique_lock.
class FifoMutex
{
public:
    void lock()
    {
        std::unique_lock guard(m_state);
        if (!m_locked && m_waiters.empty()) {
            m_locked = true;
            return;
        }
        Waiter self;
        m_waiters.push_back(&self);
        self.wake.wait(guard, [&] { return self.granted; });
    }

    void unlock()
    {
        std::lock_guard guard(m_state);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        Waiter *next = m_waiters.front();
        m_waiters.pop_front();
        next->granted = true; // ownership passes on; m_locked stays true
        next->wake.notify_one();
    }

private:
    struct Waiter
    {
        std::condition_variable wake;
        bool granted = false;
    };

    std::mutex m_state;
    bool m_locked = false;
    std::deque<Waiter *> m_waiters;
};

} // namespace ondrel::server

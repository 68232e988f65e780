#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs an action after a while unless it is destroyed first: ends a stall
// that should have ended by itself, so that a fault fails the test instead
// of hanging it.
class Deadline
{
public:
    Deadline(std::chrono::milliseconds after, std::function<void()> action)
        : m_thread([this, after, action = std::move(action)] {
              std::unique_lock lock(m_mutex);
              if (!m_cancelled.wait_for(lock, after, [this] { return m_done; }))
                  action();
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cancelled.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_done = false;
    std::thread m_thread; // last: started once the rest exists
};

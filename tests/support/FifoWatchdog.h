#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

// Keeps a test from hanging on a FIFO: should the code under test still be
// waiting after a while (an open() for a writer, a read() for data), the FIFO's
// other end is opened and closed until the test goes on, and Freed() says so.
class CFifoWatchdog
{
public:
    explicit CFifoWatchdog(std::string strFifo) : m_strFifo(std::move(strFifo)), m_thread([this] { Watch(); }) {}
    ~CFifoWatchdog() { Stop(); }
    CFifoWatchdog(const CFifoWatchdog&) = delete;
    CFifoWatchdog& operator=(const CFifoWatchdog&) = delete;

    // True when something was waiting on the FIFO.
    bool Freed()
    {
        Stop();
        return m_bFreed;
    }

private:
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopped = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Watch()
    {
        using namespace std::chrono_literals;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopped.wait_for(lock, 10s, [this] { return m_bStopped; }))
            return;
        m_bFreed = true;
        while (!m_stopped.wait_for(lock, 20ms, [this] { return m_bStopped; }))
        {
            // Read and write end at once: sets free both a reader and a writer.
            const int fd = ::open(m_strFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }

    std::string m_strFifo;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_bStopped = false;
    bool m_bFreed = false;
    std::thread m_thread;
};

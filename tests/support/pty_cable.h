/*
 * The constructor opens both pairs, makes them raw and starts the thread, which polls the masters
 * and writes what it reads from one to the other until the destructor sets the stop flag. Ok() has
 * to be checked before the paths from End() are used, since a failed open leaves no thread
 * running.
 */
#pragma once
// A null-modem cable made of two pseudo-terminal pairs: programs open the
// two slave ends as their serial ports, and a thread copies bytes both ways
// between the masters.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace test_support {

class PtyCable {
public:
    PtyCable() {
        for (Pair& p : pairs_) {
            char name[128] = {};
            if (::openpty(&p.master, &p.slave, name, nullptr, nullptr) != 0) return;
            p.path = name;
            // Raw mode turns off echo, line buffering and newline translation; otherwise bytes
            // would be altered or sent back to the side they came from.
            termios t{};
            ::tcgetattr(p.slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(p.slave, TCSANOW, &t);
        }
        ok_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    ~PtyCable() {
        stop_ = true;
        // The thread uses the masters, so it must end before they close; the 20 ms poll timeout
        // lets an idle cable notice stop_.
        if (thread_.joinable()) thread_.join();
        for (Pair& p : pairs_) {
            if (p.master >= 0) ::close(p.master);
            if (p.slave >= 0) ::close(p.slave);
        }
    }
    PtyCable(const PtyCable&) = delete;
    PtyCable& operator=(const PtyCable&) = delete;

    bool Ok() const { return ok_; }
    const std::string& End(int i) const { return pairs_[i].path; }
    size_t Carried() const { return carried_.load(); }

private:
    struct Pair {
        // The slave stays open here so that a program closing its end does not hang up the master.
        int master = -1, slave = -1;
        std::string path;
    };
    void Run() {
        uint8_t buffer[4096];
        while (!stop_) {
            pollfd p[2] = {{pairs_[0].master, POLLIN, 0}, {pairs_[1].master, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                const ssize_t n = ::read(pairs_[i].master, buffer, sizeof buffer);
                if (n <= 0) continue;
                // Counted on reading, so bytes dropped by a failed write are included.
                carried_ += static_cast<size_t>(n);
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(pairs_[1 - i].master, buffer + done, static_cast<size_t>(n - done));
                    if (w <= 0) break;
                    done += w;
                }
            }
        }
    }
    Pair pairs_[2];
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> carried_{0};
    bool ok_ = false;
};

}  // namespace test_support

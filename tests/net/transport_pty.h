#pragma once
// Pseudo-terminals standing in for serial lines, and small waits for what
// the transport's threads do.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/hl_driver.h"
#include "net/ll_driver.h"

namespace pty_test {

// The master end stays here; the transport opens the slave by its path.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool Ok() const { return master >= 0 && !slave.empty(); }
};

inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A block whose payload tells its number and size, so that a reader can
// see it arrived whole and in its place.
inline NetBlock* NumberedBlock(CHLDriver& d, uint16_t number, int size) {
    NetBlock* b = d.AllocBlock();
    b->Reset();
    std::vector<uint8_t> p(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(number * 31 + i);
    p[0] = static_cast<uint8_t>(number);
    p[1] = static_cast<uint8_t>(number >> 8);
    b->Append(p.data(), size);
    return b;
}

// Reads the next numbered block of that size: its number, -1 when it is
// not there yet (nothing is lost: blocks arrive whole), -2 when damaged.
inline int ReadNumbered(CBufferManager& c, int size) {
    if (c.QueuedBlocks() == 0) return -1;
    std::vector<uint8_t> p(static_cast<size_t>(size));
    if (!c.Read(p.data(), size)) return -1;
    const int number = p[0] | p[1] << 8;
    for (int i = 2; i < size; ++i)
        if (p[static_cast<size_t>(i)] != static_cast<uint8_t>(number * 31 + i)) return -2;
    return number;
}

}  // namespace pty_test

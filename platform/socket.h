#pragma once
// Blocking IPv4 TCP sockets. One thread blocks in Accept or Receive while
// another may call Shutdown on the same socket to wake it; Close is for the
// owner once no other thread uses the socket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// An IPv4 address in host byte order (a.b.c.d = a << 24 | ...) and a port.
struct SocketAddress {
    uint32_t ip = 0;
    uint16_t port = 0;

    static constexpr uint32_t kAny = 0;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kLoopback = 0x7F000001u;

    // "a.b.c.d"
    std::string IpText() const;
    bool operator==(const SocketAddress&) const = default;
};

// Dotted text (as inet_addr reads it) to an address; false when it is none.
bool ParseDottedAddress(const std::string& text, uint32_t* ip);
// First IPv4 address of a host name; false when no host has the name.
bool LookupHost(const std::string& name, uint32_t* ip);
// This machine's name ("" when the system cannot tell).
std::string HostName();

struct NetworkAdapter {
    std::string name;     // interface name, e.g. "eth0"
    std::string address;  // dotted IPv4 address
};
// The machine's interfaces that have an IPv4 address, in system order.
std::vector<NetworkAdapter> ListNetworkAdapters();

enum class IoResult { Ok, Closed, Error, TimedOut };

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;

    // A new TCP socket; !IsOpen() when the system refused one.
    static Socket OpenTcp();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int Release();

    bool Bind(const SocketAddress& local);
    bool Listen(int backlog);
    // The next connection; an unopened socket when accept failed (or the
    // socket was shut down). peer may be null.
    Socket Accept(SocketAddress* peer);
    // Gives up after limitMs of real time, as the system's own time-out did
    // where the game was made (Linux waits over two minutes). pass, when
    // given, runs between waits of at most kConnectSliceMs, so that a window
    // goes on meanwhile; its false abandons the attempt.
    static constexpr uint32_t kConnectLimitMs = 20000;
    static constexpr int kConnectSliceMs = 20;
    bool Connect(const SocketAddress& remote, uint32_t limitMs = kConnectLimitMs,
                 const std::function<bool()>& pass = {});
    // The bound local address (port 0 when not bound).
    SocketAddress LocalAddress() const;

    // Reads exactly n bytes; Closed when the peer ended the stream first.
    IoResult ReceiveAll(void* data, size_t n);
    // One receive call of at most n bytes; *got is 0 unless Ok. Without wait
    // it takes only what has arrived (TimedOut when nothing has).
    IoResult ReceiveSome(void* data, size_t n, size_t* got, bool wait = true);
    // Writes all n bytes; Error when a send fails, TimedOut when the send
    // time-out set below ran out.
    IoResult SendAll(const void* data, size_t n);
    // One send call; *sent gets the bytes that went out. Without wait it
    // takes only what the system has room for now (TimedOut when none).
    IoResult SendSome(const void* data, size_t n, size_t* sent, bool wait = true);

    bool SetNoDelay(bool on);
    bool SetSendBuffer(int bytes);
    bool SetReceiveBuffer(int bytes);  // before Connect, to take effect
    bool SetSendTimeout(uint32_t ms);  // 0 = none
    bool SetReceiveTimeout(uint32_t ms);
    // Linger on with time 0: closing then resets the connection.
    bool SetLingerReset();

    // Wakes any thread blocked on this socket; safe from any thread.
    void Shutdown();
    // Ends the stream this way only: the peer reads to the end, and what it
    // still sends is taken.
    void ShutdownWrite();
    void Close();

private:
    int fd_ = -1;
};

}  // namespace platform

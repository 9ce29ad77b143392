/*
 * Wraps IPv4 TCP descriptors and a few host queries, with addresses held in host byte order and
 * swapped where they meet the system calls. A Socket owns one descriptor, -1 meaning none, and
 * passes it on by move or Release. A server goes through OpenTcp, Bind, Listen and Accept, a
 * client through OpenTcp and Connect. Both then use the send and receive calls, which retry after
 * a signal and turn other errors into an IoResult.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

sockaddr_in ToSockaddr(const SocketAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.ip);
    sa.sin_port = htons(a.port);
    return sa;
}

SocketAddress FromSockaddr(const sockaddr_in& sa) {
    return SocketAddress{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// tv_usec must stay below a million, so 2500 ms is split into 2 s and 500000 us. Zero gives an
// empty timeval, which the system takes as no time-out.
bool SetTimeout(int fd, int option, uint32_t ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

std::string SocketAddress::IpText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

bool ParseDottedAddress(const std::string& text, uint32_t* ip) {
    in_addr a{};
    if (text.empty() || inet_aton(text.c_str(), &a) == 0) return false;
    *ip = ntohl(a.s_addr);
    return true;
}

bool LookupHost(const std::string& name, uint32_t* ip) {
    if (name.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the same address would come back once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (addrinfo* p = found; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
            *ip = ntohl(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::vector<NetworkAdapter> ListNetworkAdapters() {
    std::vector<NetworkAdapter> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        // The list has one entry per address: an interface with two IPv4 addresses is listed
        // twice, and one without an address has a null ifa_addr.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        if (!(p->ifa_flags & IFF_UP)) continue;
        SocketAddress a = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(p->ifa_addr));
        out.push_back({p->ifa_name ? p->ifa_name : "", a.IpText()});
    }
    freeifaddrs(list);
    return out;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

Socket Socket::OpenTcp() {
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// Hands the descriptor to the caller, who must now close it; with fd_ at -1 the destructor leaves
// it alone.
int Socket::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool Socket::Bind(const SocketAddress& local) {
    if (fd_ < 0) return false;
    // Linux binds the broadcast address, which no peer can reach; it is what
    // a name that is not looked up becomes, and binding it must fail.
    if (local.ip == SocketAddress::kNone) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    // A restarted server must not wait for old connections' TIME_WAIT.
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = ToSockaddr(local);
    return ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool Socket::Listen(int backlog) {
    return fd_ >= 0 && ::listen(fd_, backlog > 0 ? backlog : 1) == 0;
}

Socket Socket::Accept(SocketAddress* peer) {
    if (fd_ < 0) return Socket();
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peer) *peer = FromSockaddr(sa);
            return Socket(fd);
        }
        if (errno != EINTR) return Socket();
    }
}

// Makes the socket non-blocking for the attempt and waits in poll slices, so that limitMs holds
// and pass gets its turns on this thread. On failure errno gives the reason: ETIMEDOUT, ECANCELED
// when pass returned false, or the system's error.
bool Socket::Connect(const SocketAddress& remote, uint32_t limitMs, const std::function<bool()>& pass) {
    if (fd_ < 0) return false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    sockaddr_in sa = ToSockaddr(remote);
    bool connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    // Interrupted, the attempt goes on by itself: it is awaited the same way.
    if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start).count();
            if (spent >= static_cast<int64_t>(limitMs)) {
                errno = ETIMEDOUT;
                break;
            }
            pollfd p{fd_, POLLOUT, 0};
            // The last slice shrinks to what is left: with a limit of 50 ms and 45 spent it waits
            // 5 ms, not 20.
            const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(kConnectSliceMs, limitMs - spent)));
            if (n > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                // Ready only means that the attempt has ended; SO_ERROR tells whether it succeeded
                // (0) or why it failed.
                if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
                connected = error == 0;
                errno = error;
                break;
            }
            // An interrupted poll counts as a finished slice: pass runs and the time is measured
            // again.
            if (n < 0 && errno != EINTR) break;
            if (pass && !pass()) {
                errno = ECANCELED;
                break;
            }
        }
    }
    // Restoring the flags may overwrite errno, which the caller needs.
    const int saved = errno;
    ::fcntl(fd_, F_SETFL, flags);
    errno = saved;
    return connected;
}

SocketAddress Socket::LocalAddress() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
    return FromSockaddr(sa);
}

// Keeps reading until n bytes are in: of 10, 4 may come first and 6 later. On a result other than
// Ok, the number of bytes already taken from the stream is not reported.
IoResult Socket::ReceiveAll(void* data, size_t n) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        ssize_t r = ::recv(fd_, p, n, 0);
        if (r == 0) return IoResult::Closed;
        if (r < 0) {
            if (errno == EINTR) continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? IoResult::TimedOut : IoResult::Error;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return IoResult::Ok;
}

IoResult Socket::ReceiveSome(void* data, size_t n, size_t* got, bool wait) {
    *got = 0;
    for (;;) {
        ssize_t r = ::recv(fd_, data, n, wait ? 0 : MSG_DONTWAIT);
        if (r > 0) {
            *got = static_cast<size_t>(r);
            return IoResult::Ok;
        }
        // A read of no bytes also returns 0, which is not the end of the stream.
        if (r == 0) return n == 0 ? IoResult::Ok : IoResult::Closed;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? IoResult::TimedOut : IoResult::Error;
    }
}

IoResult Socket::SendSome(const void* data, size_t n, size_t* sent, bool wait) {
    *sent = 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process.
        ssize_t r = ::send(fd_, data, n, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (r >= 0) {
            *sent = static_cast<size_t>(r);
            return IoResult::Ok;
        }
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? IoResult::TimedOut : IoResult::Error;
    }
}

// SendSome may take only part, so the rest is offered again. The send time-out applies to each
// call, not to the whole, and the count sent before a failure is not reported.
IoResult Socket::SendAll(const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        size_t sent = 0;
        IoResult r = SendSome(p, n, &sent);
        if (r != IoResult::Ok) return r;
        p += sent;
        n -= sent;
    }
    return IoResult::Ok;
}

bool Socket::SetNoDelay(bool on) {
    int v = on ? 1 : 0;
    return fd_ >= 0 && setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

bool Socket::SetReceiveBuffer(int bytes) {
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool Socket::SetSendBuffer(int bytes) {
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool Socket::SetSendTimeout(uint32_t ms) {
    return fd_ >= 0 && SetTimeout(fd_, SO_SNDTIMEO, ms);
}

bool Socket::SetReceiveTimeout(uint32_t ms) {
    return fd_ >= 0 && SetTimeout(fd_, SO_RCVTIMEO, ms);
}

bool Socket::SetLingerReset() {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

// Leaves fd_ open, so its number cannot be given to another file while a blocked thread still uses
// it.
void Socket::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::ShutdownWrite() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void Socket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // A second Close, or the destructor, must not close a number the system may have reused.
        fd_ = -1;
    }
}

}  // namespace platform

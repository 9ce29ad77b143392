// The session family of the transport (serial cable, modem, TCP/IP
// sessions): one block per session message between a client's player and
// the server player. Where the link does not guarantee delivery, blocks
// carry sequence numbers, every block is acknowledged, and the sender sends
// again until the acknowledgement comes or the time limit ends the client.
#include <algorithm>
#include <cstring>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/log.h"

using platform::SessionResult;

namespace {

// Cuts the text to size - 1 bytes and fills the rest of the field with zeros, so the result ends
// in a zero and no old bytes go along with it. With size 4, "abcdef" becomes "abc" and one zero.
// The size must be at least 1, since size - 1 is unsigned and would wrap at 0.
void CopyName(char* dst, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, size - n);
}

// The sequence number sits in the first four bytes of the packet, little-endian, where SendDataDp
// stores it. Held and unacknowledged blocks are both looked up by it.
uint32_t SequenceOf(const NetBlock* block) {
    return platform::LoadLE32(reinterpret_cast<const uint8_t*>(block->GetPacket()));
}

// Without parameters the settings keep their defaults. A baud rate of 0 also keeps the default,
// while stop bits, parity and flow control are taken over even when they are 0.
platform::SerialSettings SerialFrom(const ConnectionParams* params) {
    platform::SerialSettings s;
    if (!params) return s;
    s.device = platform::SerialDevice(static_cast<int>(params->comPort));
    if (params->baudRate) s.baudRate = params->baudRate;
    s.stopBits = params->stopBits;
    s.parity = params->parity;
    s.flowControl = params->flowControl;
    return s;
}

}  // namespace

// Picks the link for the current provider and returns null when there is none to open, which
// InitializeConnectionDp turns into a failure. Null parameters are read as an all-zero set, so the
// cases below need no null checks.
std::unique_ptr<platform::SessionLink> CLlDriver::MakeSessionLink(const ConnectionParams* params) {
    ConnectionParams none{};
    const ConnectionParams& p = params ? *params : none;
    // An installed factory takes over for every provider, before any device or address is looked
    // at.
    if (linkFactory) return linkFactory(provider, p, serverAddress);
    switch (provider) {
    case kProviderDirectPlayTcp: {
        platform::TcpSessionSettings s;
        s.host = isServer ? std::string() : serverAddress;
        // The fixed-size field may be full to its last byte without a terminator, so the length is
        // bounded by the array. An empty address binds to all local interfaces.
        std::string local(p.address, strnlen(p.address, sizeof p.address));
        s.localAddress = local.empty() ? "0.0.0.0" : local;
        s.findPort = SessionPort();
        return platform::MakeTcpSessionLink(s);
    }
    case kProviderSerial: {
        platform::SerialSettings s = SerialFrom(&p);
        if (s.device.empty()) {
            platform::LogWarning(StringPrintf("serial: COM%u has no device", p.comPort));
            return nullptr;
        }
        return platform::MakeSerialSessionLink(s);
    }
    case kProviderModem: {
        const std::string wanted(p.name, strnlen(p.name, sizeof p.name));
        const std::vector<platform::ModemDevice> modems = platform::ModemDevices();
        for (const platform::ModemDevice& m : modems) {
            // An exact name wins; an empty name is accepted only when a single modem is
            // configured. With two modems and no name nothing matches, and the warning below is
            // logged instead of a device being picked at random.
            if (m.name != wanted && !(wanted.empty() && modems.size() == 1)) continue;
            platform::SerialSettings s = SerialFrom(&p);
            s.device = m.path;
            return platform::MakeModemSessionLink(s, isServer ? std::string() : serverAddress);
        }
        platform::LogWarning("modem: \"" + wanted + "\" is no configured modem (KESTRA_MODEMS)");
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Only checks that the provider is one this family can carry. The session object itself is made
// later, by InitializeConnectionDp.
int CLlDriver::CreateDirectPlay() {
    if (provider == kProviderIpx) {
        platform::LogError("IPX is not available: the Linux kernel no longer carries it");
        return 0;
    }
    return provider == kProviderSerial || provider == kProviderModem || provider == kProviderDirectPlayTcp;
}

void CLlDriver::ReleaseDirectPlay() {
    if (directPlay) directPlay->Close();
    directPlay.reset();
}

// Appends to connectionChoices without clearing it, so choices already gathered for other
// providers stay. The name stored here is what MakeSessionLink later compares with the configured
// modems.
void CLlDriver::GetPossibleModems() {
    const std::vector<platform::ModemDevice> modems = platform::ModemDevices();
    if (modems.empty()) platform::LogWarning("modem: none is configured (KESTRA_MODEMS=\"name=device;...\")");
    for (const platform::ModemDevice& m : modems) {
        ConnectionParams p{};
        CopyName(p.name, sizeof p.name, m.name);
        connectionChoices.push_back(p);
    }
}

int CLlDriver::InitializeConnectionDp(const ConnectionParams* params) {
    // Initialised before: a fresh session, as on a second initialisation.
    ReleaseDirectPlay();
    // The old session is already gone here, so a failed link leaves directPlay null, and the
    // methods that test it refuse to work.
    std::unique_ptr<platform::SessionLink> link = MakeSessionLink(params);
    if (!link) return 0;
    directPlay = std::make_unique<platform::Session>(std::move(link));
    return 1;
}

// Besides handing out the capabilities this sets how the session is run: guaranteed decides
// whether sequence numbers, acknowledgements and resends are used at all, and the timing below
// applies only when they are. StartServerDp therefore calls it before it hosts.
int CLlDriver::ReadCapsDp(platform::SessionCaps* caps) {
    if (!directPlay) return 0;
    *caps = directPlay->Caps();
    guaranteed = caps->flags & platform::kCapsGuaranteed ? 1 : 0;
    if (provider == kProviderModem) {
        resendInterval = 1000;
        // Raises a short limit but never lowers a longer one: 5000 becomes 10000, while 15000
        // stays.
        ackTimeout = std::max<uint32_t>(ackTimeout, 10000);
    } else {
        // Repeating sooner than the latency the link reports would send blocks again whose
        // acknowledgement is still on its way.
        resendInterval = static_cast<int32_t>(caps->latencyMs);
    }
    return 1;
}

// Fills sessions from the answers and returns pointers into it, so the list is good only until the
// next call clears it. A provider outside this family gives 0; a missing session object gives 1
// with an empty list.
int CLlDriver::GetActiveServers(SessionEntry** list, int* count, std::function<int()> keepSearching,
                                uint32_t timeLimitMs) {
    sessions.clear();
    if (list) *list = sessions.data();
    if (count) *count = 0;
    if (provider != kProviderSerial && provider != kProviderModem && provider != kProviderDirectPlayTcp) return 0;
    if (!directPlay) {
        Report("CLlDriver::GetActiveServers().\nUnable to get caps.\n");
        return 1;
    }
    // A serial line or a call has one server: the first answer ends the search.
    const bool single = provider != kProviderDirectPlayTcp;
    directPlay->FindSessions(
        applicationGuid, timeLimitMs,
        [&](const platform::SessionDesc& d) {
            // The same server may answer more than once, so entries are told apart by instance
            // GUID and not by name: two servers with equal names both stay in the list. The
            // callback's result says whether to go on searching.
            for (const SessionEntry& e : sessions)
                if (std::memcmp(e.guid, d.instance.data(), 16) == 0) return !single;
            SessionEntry e{};
            CopyName(e.name, sizeof e.name, d.name);
            std::memcpy(e.guid, d.instance.data(), 16);
            sessions.push_back(e);
            return !single;
        },
        [&] { return !keepSearching || keepSearching() != 0; });
    if (list) *list = sessions.data();
    if (count) *count = static_cast<int>(sessions.size());
    return 1;
}

// The list points into playerNames and lasts until the next call. A result of 0 means there was no
// session to ask; 1 with a count of 0 means that no names came back.
int CLlDriver::GetSessionPlayers(const SessionEntry* session, PlayerNameEntry** list, int* count) {
    playerNames.clear();
    int ok = 0;
    if (directPlay && session) {
        platform::Guid g;
        std::memcpy(g.data(), session->guid, 16);
        std::vector<std::string> names;
        directPlay->GetPlayers(g, &names);
        for (const std::string& n : names) {
            PlayerNameEntry e{};
            CopyName(e.name, sizeof e.name, n);
            playerNames.push_back(e);
        }
        ok = 1;
    }
    if (list) *list = playerNames.data();
    if (count) *count = static_cast<int>(playerNames.size());
    return ok;
}

// Opens the link, reads its capabilities, hosts the session, creates the server player and last
// starts the receive thread, so the thread finds a complete session and player id from its first
// message on.
int CLlDriver::StartServerDp() {
    self.dpid = -1;
    if (!InitializeConnectionDp(serverParams)) {
        Report("CLlDriver::StartServerDP.\nUnable to initialize DirectPlay connection.\n");
        DisconnectDp();
        return 0;
    }
    platform::SessionCaps caps;
    if (!ReadCapsDp(&caps)) {
        Report("CLlDriver::StartServerDp.\nUnable to get caps.\n");
        return 0;
    }
    if (caps.maxPlayers < static_cast<uint32_t>(maxClients)) {
        Report("CLlDriver::StartServerDp().\nUnsupported number of connections.\n");
        // The link's limit wins over the configured one. This comes before the description is
        // filled in, so the session announces the reduced number.
        maxClients = static_cast<int32_t>(caps.maxPlayers);
    }
    // DisconnectDp leaves the stop flag and the stop event set. Without these resets the new
    // receive thread would end at once.
    stopDp = false;
    playerEvent.Reset();
    stopEvent.Reset();
    platform::SessionDesc desc;
    desc.application = applicationGuid;
    // A name the session layer would not accept is replaced, so that a bad server name does not
    // keep the server from starting.
    desc.name = platform::IsValidSessionName(name) ? name : "kestra";
    desc.maxPlayers = static_cast<uint32_t>(maxClients);
    desc.flags = guaranteed ? 0xC0 : 0x80;
    if (directPlay->Host(desc) != SessionResult::Ok) {
        Report("CLlDriver::StartServerDp().\nUnable to create DirectPlay session.\n");
        DisconnectDp();
        return 0;
    }
    if (directPlay->CreateServerPlayer(desc.name, &playerEvent) != SessionResult::Ok) {
        Report("CLlDriver::StartServerDp().\nUnable to create DirectPlay server player.\n");
        DisconnectDp();
        return 0;
    }
    self.dpid = static_cast<int32_t>(platform::kServerPlayerId);
    // Both ends count from 0: HandleNoticeDp does the same for each client record it admits.
    self.sendSeq = self.recvSeq = 0;
    boundGamePort = provider == kProviderDirectPlayTcp ? platform::TcpLinkFindPort(directPlay->Link()) : 0;
    boundStatusPort = 0;
    // Made before the thread starts, because the thread sets this event as its last act.
    self.threadEnded = std::make_unique<platform::Event>();
    if (receiveThreadDp && !self.thread.Start([this] { CLlDriverRecvThreadDp(this); })) {
        DisconnectDp();
        return 0;
    }
    return 1;
}

// Needs the session that InitializeConnectionDp made, and an entry as found by GetActiveServers.
// Joins by the entry's GUID, creates the player and then starts the receive thread; a failure on
// the way goes through DisconnectDp, which leaves self.dpid at -1.
int CLlDriver::ConnectDp(const char* playerName, const SessionEntry* session) {
    self.dpid = -1;
    stopDp = false;
    playerEvent.Reset();
    stopEvent.Reset();
    platform::Guid g{};
    if (session) std::memcpy(g.data(), session->guid, 16);
    if (!directPlay || !session || directPlay->Join(g) != SessionResult::Ok) {
        Report("CLlDriver::ConnectDp().\nUnable to join DirectPlay session.\n");
        DisconnectDp();
        return 0;
    }
    uint32_t id = 0;
    if (directPlay->CreatePlayer(playerName ? playerName : "", &playerEvent, &id) != SessionResult::Ok) {
        Report("CLlDriver::ConnectDp().\nUnable to create DirectPlay player.\n");
        DisconnectDp();
        return 0;
    }
    self.dpid = static_cast<int32_t>(id);
    self.sendSeq = self.recvSeq = 0;
    // Blocks left from an earlier session carry its sequence numbers and would be mistaken for
    // blocks of this one.
    FreeBlocksDp(&self);
    self.connectionId = nextConnectionId;
    self.buffer = owner ? owner->CreateConnection(self.connectionId) : nullptr;
    self.threadEnded = std::make_unique<platform::Event>();
    clientCount = 1;
    if (receiveThreadDp && !self.thread.Start([this] { CLlDriverRecvThreadDp(this); })) {
        DisconnectDp();
        return 0;
    }
    return 1;
}

// Sleeps until a message or a stop request arrives. WaitForAny gives the index of the event, so 0
// is the stop event and 1 the player event; anything but 1 ends the thread. The flag is tested
// again after waking because both may have been set meanwhile.
void CLlDriverRecvThreadDp(CLlDriver* t) {
    while (!t->stopDp.load()) {
        const int woke = platform::Event::WaitForAny({&t->stopEvent, &t->playerEvent});
        if (woke != 1 || t->stopDp.load()) break;
        if (!t->ReceiveMessagesDp()) break;
    }
    t->self.threadEnded->Set();
}

// Empties the queue on each wake, since one event may stand for several messages. Returns false
// only when a stop was asked for while waiting for the lock; a receive error ends this round but
// leaves the thread running.
bool CLlDriver::ReceiveMessagesDp() {
    // Tried rather than waited for: whoever holds the lock may be closing
    // the transport and waiting for this thread to end.
    while (!lock.TryEnter()) {
        if (stopDp.load()) return false;
        platform::Sleep(1);
    }
    std::lock_guard<platform::CriticalSection> guard(lock, std::adopt_lock);
    if (receiveBufferDp.size() < kMaxMessageDp) receiveBufferDp.resize(kMaxMessageDp);
    while (directPlay && !stopDp.load()) {
        uint32_t from = 0;
        uint32_t size = static_cast<uint32_t>(receiveBufferDp.size());
        const SessionResult r = directPlay->Receive(&from, receiveBufferDp.data(), &size);
        // On this result size holds the length needed, so the buffer grows and the message is
        // asked for again. A player's message longer than kMaxMessageDp is still refused by
        // HandleMessageDp, but it has left the queue by then and does not block those behind it.
        if (r == SessionResult::BufferTooSmall && size > receiveBufferDp.size() &&
            size <= platform::kMaxSessionMessage) {
            receiveBufferDp.resize(size);
            continue;
        }
        if (r == SessionResult::NoMessages) break;
        if (r != SessionResult::Ok) {
            Report("CLlDriverRecvThreadDp().\nError during recieving messages.\n");
            break;
        }
        HandleMessageDp(from, receiveBufferDp.data(), size);
    }
    return true;
}

// Notices come from the session layer itself. They are little-endian: the type at offset 0, and
// for player notices the kind at 4 and the id at 8, hence the two length checks. Joins and leaves
// matter only to the server.
void CLlDriver::HandleNoticeDp(const uint8_t* message, uint32_t size) {
    if (size < 4) {
        platform::LogWarning(StringPrintf("session: a notice of %u bytes skipped", size));
        return;
    }
    const uint32_t type = platform::LoadLE32(message);
    if (type == platform::kNoticeSessionLost) {
        // Only noted here, since this may run on the receive thread, which DisconnectDp has to
        // wait for. The next SendDataDp sees the flag and disconnects.
        sessionLost = 1;
        return;
    }
    if ((type != platform::kNoticeCreatePlayer && type != platform::kNoticeDestroyPlayer) || !isServer) return;
    if (size < platform::kPlayerNoticeSize) {
        platform::LogWarning(StringPrintf("session: a player notice of %u bytes skipped", size));
        return;
    }
    if (platform::LoadLE32(message + 4) != platform::kPlayerKindPlayer) return;
    const uint32_t id = platform::LoadLE32(message + 8);
    int position = 0;
    // For an unknown id, position is where it belongs in the sorted map. The insert at the end
    // relies on this, so dpidMap must not change in between. With ids 3 and 7 in the map, 5 gets
    // position 1.
    TransportClient* known = FindClientByDpid(id, &position);
    if (type == platform::kNoticeDestroyPlayer) {
        if (known) DropClientDp(known, position);
        return;
    }
    if (known || id == platform::kSystemPlayerId || id == platform::kServerPlayerId) {
        platform::LogWarning(StringPrintf("session: player %u joined twice or has a reserved id; skipped", id));
        return;
    }
    TransportClient* rec = AdmitClient();
    if (!rec) {
        // Full: the player is sent away rather than left without a record.
        if (directPlay) directPlay->DestroyPlayer(id);
        return;
    }
    rec->dpid = static_cast<int32_t>(id);
    rec->sendSeq = rec->recvSeq = 0;
    FreeBlocksDp(rec);
    dpidMap.insert(dpidMap.begin() + position, DpidMapEntry{id, rec});
}

// Sorts a message into notice, acknowledgement or data. On a link without guarantee, data is
// acknowledged first and then delivered, held or ignored according to its distance from recvSeq,
// the next number expected. Takes the lock again although ReceiveMessagesDp holds it, so the lock
// must allow re-entry by its own thread.
void CLlDriver::HandleMessageDp(uint32_t from, const uint8_t* message, uint32_t size) {
    platform::Lock guard(lock);
    if (from == platform::kSystemPlayerId) {
        HandleNoticeDp(message, size);
        return;
    }
    if (!message || size > kMaxMessageDp || size < kMinMessageDp) {
        Report("CLlDriver::HandleMessageDp().\nReceived invalid message.\n");
        platform::LogWarning(StringPrintf("session: a message of %u bytes from player %u skipped", size, from));
        return;
    }
    int position = -1;
    TransportClient* rec = FindClientByDpid(from, &position);
    // A client listens to the server player only. FindClientByDpid returns self for any sender
    // there, so the sender has to be checked here.
    if (!IsClientActive(rec) || (!isServer && from != platform::kServerPlayerId)) {
        Report("CLlDriver::HandleMessageDp().\nMessage from disconnected client.\n");
        return;
    }
    // A message of just the header is an acknowledgement, and its number names the block that
    // arrived. The sender's copy is freed, which ends its resends; a number no longer waiting is a
    // repeated acknowledgement and changes nothing.
    if (size == kMinMessageDp) {
        if (guaranteed) {
            Report("CLlDriver::HandleMessageDp().\nAcknoweledgement on guaranteed media.\n");
            return;
        }
        const uint32_t n = platform::LoadLE32(message);
        for (auto it = rec->unacknowledged.begin(); it != rec->unacknowledged.end(); ++it) {
            if (SequenceOf(*it) != n) continue;
            DisposeBlock(*it);
            rec->unacknowledged.erase(it);
            ++counters.acknowledged;
            break;
        }
        return;
    }
    if (guaranteed) {
        DeliverDp(rec, message, size);
        return;
    }
    const uint32_t n = platform::LoadLE32(message);
    // Unsigned subtraction keeps the order right when the numbers wrap: with recvSeq 0xFFFFFFFF,
    // block 0 is 1 ahead. Results from 0x80000000 up mean behind: with recvSeq 5, block 3 gives
    // 0xFFFFFFFE.
    const uint32_t ahead = n - rec->recvSeq;
    // Far ahead (but not behind): neither held nor acknowledged, so the
    // sender sends it again once the gap has closed.
    if (ahead >= kOutOfOrderWindow && ahead < 0x80000000u) {
        ++counters.outOfWindow;
        platform::LogWarning(StringPrintf("session: block %u from player %u is %u ahead of %u; not held", n, from,
                                          ahead, rec->recvSeq));
        return;
    }
    // The acknowledgement is the message's own header sent back. Repeats get one too, because the
    // first may have been lost and the sender would otherwise go on until its time limit.
    if (!SendMessageDp(rec, message, kMinMessageDp,
                       "CLlDriver::HandleMessageDp().\nDirectPlay is busy, I go to sleep for 10ms.\n")) {
        DropClientDp(rec, position);
        return;
    }
    if (ahead >= 0x80000000u) return;  // a repeat of a delivered block
    if (ahead == 0) {
        DeliverDp(rec, message, size);
        ++rec->recvSeq;
        // The block may have closed a gap, so held blocks that now follow are handed on. The scan
        // starts afresh after each one, since erase invalidates the iterator and the blocks are
        // held in order of arrival. With 6, 7 and 9 held, the arrival of 5 delivers 5, 6 and 7,
        // and 9 waits for 8.
        for (bool more = true; more;) {
            more = false;
            for (auto it = rec->outOfOrder.begin(); it != rec->outOfOrder.end(); ++it) {
                if (SequenceOf(*it) != rec->recvSeq) continue;
                NetBlock* b = *it;
                rec->outOfOrder.erase(it);
                ++rec->recvSeq;
                if (rec->buffer)
                    rec->buffer->ReceiveData(b);
                else
                    DisposeBlock(b);
                more = true;
                break;
            }
        }
        return;
    }
    // Already held: it was sent again before its acknowledgement arrived. A second copy would stay
    // in the list after the first was delivered.
    for (const NetBlock* b : rec->outOfOrder)
        if (SequenceOf(b) == n) return;
    NetBlock* block = owner ? owner->AllocBlock() : new NetBlock;
    block->Reset();
    std::memcpy(block->GetPacket(), message, size);
    block->writePos = static_cast<int32_t>(size - kMinMessageDp);
    block->readPos = 0;
    rec->outOfOrder.push_back(block);
}

// Copies the message, since the receive buffer is used again for the next one. The header is
// copied along but writePos counts only what follows it: a message 20 bytes longer than the header
// gives writePos 20. The block then belongs to the connection's buffer, or is disposed of if there
// is none.
void CLlDriver::DeliverDp(TransportClient* rec, const uint8_t* message, uint32_t size) {
    NetBlock* block = owner ? owner->AllocBlock() : new NetBlock;
    block->Reset();
    std::memcpy(block->GetPacket(), message, size);
    block->writePos = static_cast<int32_t>(size - kMinMessageDp);
    block->readPos = 0;
    if (rec->buffer)
        rec->buffer->ReceiveData(block);
    else
        DisposeBlock(block);
}

// Returns 1 once the session layer has taken the message, which does not mean it arrived. Only a
// busy link is tried again: kBusyRetries sleeps of 10 ms, so one more attempt than that in all.
// The callers hold the lock throughout and drop the client on 0.
int CLlDriver::SendMessageDp(TransportClient* rec, const uint8_t* data, uint32_t size, const char* busyText) {
    if (!directPlay) return 0;
    const uint32_t to = isServer ? static_cast<uint32_t>(rec->dpid) : platform::kServerPlayerId;
    for (int tries = 0;; ++tries) {
        const SessionResult r = directPlay->Send(static_cast<uint32_t>(self.dpid), to, data, size);
        if (r == SessionResult::Ok) return 1;
        if (r != SessionResult::Busy) return 0;
        if (tries >= kBusyRetries) {
            ++counters.busyDrops;
            platform::LogWarning(StringPrintf("session: the link to player %u stayed busy for %d tries; dropped", to,
                                              kBusyRetries));
            return 0;
        }
        Report(busyText);
        platform::Sleep(10);
    }
}

// Takes ownership of the block whatever the result. A null block sends nothing new but still
// resends what is due, which is how DrainDp uses it. A result of 0 means the block was not sent or
// the connection has ended.
int CLlDriver::SendDataDp(TransportClient* rec, NetBlock* block) {
    platform::Lock guard(lock);
    if (sessionLost) {
        DisposeBlock(block);
        sessionLost = 0;
        DisconnectDp();
        return 0;
    }
    if (!directPlay || !IsClientActive(rec)) {
        DisposeBlock(block);
        return block ? 0 : 1;
    }
    const char* busy = "CLlDriver::SendDataDp().\nDirectPlay is busy, I go to sleep for 10ms.\n";
    if (guaranteed) {
        if (!block) return 1;
        const int sent = SendMessageDp(rec, reinterpret_cast<const uint8_t*>(block->GetPacket()),
                                       static_cast<uint32_t>(block->GetPacketSize()), busy);
        // Nothing is ever resent on such a link, so the block is not kept.
        DisposeBlock(block);
        if (!sent) DropClientDp(rec, -1);
        return sent;
    }
    const uint32_t now = platform::TimeMs();
    if (block) {
        block->firstSendTime = now;
        block->lastSendTime = 0;
        platform::StoreLE32(reinterpret_cast<uint8_t*>(block->GetPacket()), rec->sendSeq++);
        // From here the list owns the block, until its acknowledgement arrives or FreeBlocksDp
        // clears the record.
        rec->unacknowledged.push_back(block);
    }
    const uint32_t interval = static_cast<uint32_t>(std::max(resendInterval, 0));
    for (NetBlock* b : rec->unacknowledged) {
        // Measured from the first send, so resends do not extend the limit. The unsigned
        // difference also holds when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms. The return must follow the drop, which empties the list this loop walks.
        if (now - b->firstSendTime > ackTimeout) {
            Report("CLlDriver::SendDataDp().\nCannot receive acknowledgement.\n");
            DropClientDp(rec, -1);
            return 0;
        }
        // A new block goes at once; a waiting one every interval.
        if (b != block && now - b->lastSendTime < interval) continue;
        if (b != block) ++counters.resent;
        b->lastSendTime = now;
        if (!SendMessageDp(rec, reinterpret_cast<const uint8_t*>(b->GetPacket()),
                           static_cast<uint32_t>(b->GetPacketSize()), busy)) {
            DropClientDp(rec, -1);
            return 0;
        }
    }
    return 1;
}

// Gives the last blocks a chance to be acknowledged before a connection is closed. The lock is
// taken anew each round and released for the sleep, because the receive thread needs it to process
// the acknowledgements.
void CLlDriver::DrainDp(TransportClient* rec) {
    if (guaranteed || !rec) return;
    const uint32_t id = rec->connectionId;
    // Counted in real sleeps, not read from the clock: a limit of 0xFFFFFFFF
    // (or a clock that stands still) must not make the wait endless.
    const uint32_t limit = std::min(ackTimeout, kDrainLimitMs);
    for (uint32_t waited = 0;; waited += 10) {
        {
            platform::Lock guard(lock);
            // The record may be given to another client during the sleep; the connection id shows
            // that, so the wait does not carry over to the newcomer.
            if (!IsClientActive(rec) || rec->connectionId != id || rec->unacknowledged.empty() || waited >= limit)
                return;
            if (!SendDataDp(rec, nullptr)) return;
        }
        platform::Sleep(10);
    }
}

void CLlDriver::FreeBlocksDp(TransportClient* rec) {
    for (NetBlock* b : rec->unacknowledged) DisposeBlock(b);
    for (NetBlock* b : rec->outOfOrder) DisposeBlock(b);
    rec->unacknowledged.clear();
    rec->outOfOrder.clear();
}

// Does nothing for a record that is not active, so a second report of the same end is harmless.
// The position is a hint for the server's map, with -1 for unknown.
void CLlDriver::DropClientDp(TransportClient* rec, int position) {
    if (!rec || rec->state.load() != 1) return;
    if (!isServer) {
        // The receive thread cannot close what it runs in: the next send does.
        if (self.thread.IsCurrent())
            sessionLost = 1;
        else
            Disconnect();
        return;
    }
    platform::Lock guard(lock);
    ReleaseConnection(*rec);
    rec->state = 0;
    --clientCount;
    FreeBlocksDp(rec);
    const uint32_t id = static_cast<uint32_t>(rec->dpid);
    // The hint is used only if it still points at this record; otherwise the id is looked up. The
    // lookup gives an insertion point even when the id is missing, so the entry is checked once
    // more before it is erased.
    if (position < 0 || position >= static_cast<int>(dpidMap.size()) || dpidMap[position].client != rec)
        FindClientByDpid(id, &position);
    if (position >= 0 && position < static_cast<int>(dpidMap.size()) && dpidMap[position].client == rec)
        dpidMap.erase(dpidMap.begin() + position);
    // A player dropped here (time limit, failed send) is told so.
    if (directPlay) directPlay->DestroyPlayer(id);
    rec->dpid = -1;
}

// Stops the receive thread first, then releases connections and blocks, and closes the session
// last, so that DropClientDp can still send each player away. The session object itself stays
// until ReleaseDirectPlay.
void CLlDriver::DisconnectDp() {
    stopDp = true;
    // Set after the flag, so that the thread finds stopDp true when it wakes.
    stopEvent.Set();
    // Join detaches when called on the thread itself; it then ends on its own.
    self.thread.Join();
    if (isServer) {
        platform::Lock guard(lock);
        for (int i = 0; clients && i < maxClients; ++i) DropClientDp(&clients[i], -1);
        dpidMap.clear();
    } else {
        self.state = 0;
        ReleaseConnection(self);
        clientCount = 0;
    }
    FreeBlocksDp(&self);
    if (directPlay) {
        if (self.dpid != -1) directPlay->DestroyPlayer(static_cast<uint32_t>(self.dpid));
        directPlay->Close();
    }
    self.dpid = -1;
}

// Only a modem server has something to make ready again between calls; for the rest this does
// nothing and reports success.
int CLlDriver::RestartServerDp() {
    if (provider == kProviderModem && isServer && directPlay) directPlay->Rearm();
    return 1;
}

// Binary search, which relies on dpidMap being sorted by id. On a client the answer is self and
// position is left untouched, so callers there must set it beforehand if they read it.
TransportClient* CLlDriver::FindClientByDpid(uint32_t dpid, int* position) {
    if (!isServer) return &self;
    auto it = std::lower_bound(dpidMap.begin(), dpidMap.end(), dpid,
                               [](const DpidMapEntry& e, uint32_t id) { return e.dpid < id; });
    if (position) *position = static_cast<int>(it - dpidMap.begin());
    return it != dpidMap.end() && it->dpid == dpid ? it->client : nullptr;
}

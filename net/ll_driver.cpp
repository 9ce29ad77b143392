/*
 * Carries out the provider-independent half of the transport: choosing a provider, starting or
 * ending a server or client role, and routing sends, drops and polls to the TCP family or the
 * session code. A role runs while self.state is 1, so that flag is raised before the provider's
 * start step and lowered again if it fails. SetProvider comes first, then StartServer, or
 * PrepareForConnect followed by Connect. Sends, drops, reaps and polls look the record up under
 * the shared lock, and connection changes reach the message layer through the owner.
 */
#include "net/ll_driver.h"

#include <algorithm>
#include <cstring>

#include "net/hl_driver.h"
#include "net/messages.h"

namespace {

// Our DirectPlay application identifier.
constexpr CLlDriver::Guid kApplicationGuid = {0x6B, 0x32, 0x1E, 0x4D, 0x8A, 0x51, 0x47, 0x0C,
                                              0x93, 0x2F, 0x5E, 0x10, 0xA4, 0x77, 0xC1, 0x38};

// Connection ids keep the slot in the low 14 bits the message layer reads.
constexpr int kMostClients = 0x3FFF;

// Cuts text to fit and zero-fills the rest, so the result always ends in a zero. "COM1" into 256
// bytes copies 4 and clears 252. The size must be at least 1, since size - 1 would wrap at 0.
void CopyText(char* dst, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, size - n);
}

// Relies on the enum order: values 0 to 3 are one unbroken range, which also takes in kProviderIpx
// although GetProviders does not list it.
bool IsDirectPlayKind(int kind) {
    return kind >= kProviderSerial && kind <= kProviderDirectPlayTcp;
}

}  // namespace

CLlDriver g_transport(kApplicationGuid, &g_serverDriver);

CLlDriver::CLlDriver(const Guid& guid, CHLDriver* ownerDriver) : owner(ownerDriver), applicationGuid(guid) {}

CLlDriver::~CLlDriver() {
    // At exit the owner may already be gone; a role still running is closed
    // without the usual pump.
    if (Started()) {
        // With no owner, Disconnect skips the pump and DisposeBlock deletes blocks instead of
        // returning them to a pool.
        owner = nullptr;
        Disconnect();
    }
    FreeClientTable();
    ShutdownProvider();
}

TransportClient* CLlDriver::AdmitClient(const std::string& peerAddress) {
    if (!clients || maxClients - clientCount.load() <= 0) return nullptr;
    for (int slot = 0; slot < maxClients; ++slot) {
        TransportClient& rec = clients[slot];
        if (rec.state.load() == 1) continue;
        // The slot sits in the low half and a running number in the high half. From a fresh start,
        // slot 0 gets 0x3BEF0000 and slot 1 gets 0x3BF00001. A reused slot gets a new high half,
        // so an id held from its previous connection no longer matches.
        rec.connectionId = static_cast<uint32_t>(slot) | nextConnectionId;
        nextConnectionId += kConnectionIdStep;
        rec.buffer = owner ? owner->CreateConnection(rec.connectionId, peerAddress) : nullptr;
        rec.socketEnded = false;
        // Set after the id and buffer are filled in, because IsClientActive accepts the record
        // from here on.
        rec.state = 1;
        ++clientCount;
        return &rec;
    }
    return nullptr;
}

// Clearing the pointer makes a second call harmless. Without an owner the connection is only
// forgotten.
void CLlDriver::ReleaseConnection(TransportClient& record) {
    if (record.buffer && owner) owner->MarkDead(record.buffer);
    record.buffer = nullptr;
}

void CLlDriver::CloseEndedByPeer(TransportClient& record) {
    // Marked before the record is closed, while its buffer pointer is still there to hand over.
    if (record.buffer && owner) owner->MarkEndedByPeer(record.buffer);
    Family().CloseClient(*this, record);
    --clientCount;
}

void CLlDriver::DisposeBlock(NetBlock* block) {
    if (!block) return;
    if (owner)
        owner->FreeBlock(block);
    else
        delete block;
}

void CLlDriver::Report(const char* text) {
    NetWarning(text);
    // Taken after NetWarning returns, so the warning handler never runs with this mutex held.
    std::lock_guard<std::mutex> guard(warningMutex);
    lastWarning = text;
}

std::string CLlDriver::LastWarning() const {
    std::lock_guard<std::mutex> guard(warningMutex);
    return lastWarning;
}

int CLlDriver::SetProvider(int kind) {
    // The old provider is shut down before the field changes, because the shutdown chooses its
    // steps by the current value.
    ShutdownProvider();
    provider = kind;
    if (kind == kProviderTcp) return Family().Start(*this);
    if (IsDirectPlayKind(kind)) return CreateDirectPlay();
    return kind == kProviderNone ? 1 : 0;
}

void CLlDriver::ShutdownProvider() {
    // A running role ends first, while its provider is still loaded; only then is the provider
    // itself stopped or released.
    if (Started()) Disconnect();
    if (provider == kProviderTcp)
        Family().Stop(*this);
    else if (IsDirectPlayKind(provider))
        ReleaseDirectPlay();
    provider = kProviderNone;
}

int CLlDriver::GetProviders(ProviderEntry** list, int* count) {
    providers.clear();
    // IPX is left out: the Linux kernel no longer carries it.
    static const std::pair<const char*, int32_t> kAll[] = {
        {"TCP/IP", kProviderTcp},
        {"Serial cable", kProviderSerial},
        {"Modem", kProviderModem},
        {"TCP/IP sessions", kProviderDirectPlayTcp},
    };
    for (const auto& [text, kind] : kAll) {
        ProviderEntry e{};
        CopyText(e.name, sizeof e.name, text);
        e.kind = kind;
        providers.push_back(e);
    }
    if (list) *list = providers.data();
    if (count) *count = static_cast<int>(providers.size());
    return 1;
}

int CLlDriver::GetConnectionChoices(ConnectionParams** list, int* count) {
    switch (provider) {
    case kProviderSerial:
        connectionChoices.clear();
        for (uint32_t port = 1; port <= 4; ++port) {
            ConnectionParams p{};
            // The four names COM1 to COM4 are generated without checking that such ports exist.
            CopyText(p.name, sizeof p.name, "COM" + std::to_string(port));
            p.comPort = port;
            connectionChoices.push_back(p);
        }
        break;
    case kProviderModem:
        connectionChoices.clear();
        GetPossibleModems();
        break;
    case kProviderTcp:
        connectionChoices.clear();
        GetLocalAddress();
        break;
    default:
        // Other providers have no choices to offer; the caller's list and count stay untouched.
        return 0;
    }
    if (list) *list = connectionChoices.data();
    if (count) *count = static_cast<int>(connectionChoices.size());
    return 1;
}

void CLlDriver::SetWakeEvent() {
    enumEvent.Set();
}

void CLlDriver::FreeClientTable() {
    clients.reset();
    // The map's entries point into the client table, so the two must be emptied together.
    dpidMap.clear();
}

int CLlDriver::StartServer(int clientsWanted, const char* serverName, ConnectionParams* params) {
    if (Started()) Disconnect();
    // Zero is accepted and gives a server whose table admits nobody; the upper bound is 16383.
    if (clientsWanted < 0 || clientsWanted > kMostClients) {
        Report("CLlDriver::StartServer().\nInvalid number of clients.\n");
        return 0;
    }
    isServer = 1;
    maxClients = clientsWanted;
    // The pointer is kept, not a copy, so the caller's structure must outlive its use by the
    // server.
    serverParams = params;
    name = serverName ? std::string(serverName) : platform::HostName();
    if (name.size() > 255) name.resize(255);

    FreeClientTable();
    clients = std::make_unique<TransportClient[]>(static_cast<size_t>(maxClients));
    dpidMap.reserve(static_cast<size_t>(maxClients));
    clientCount = 0;

    // Started before the first thread runs: every thread checks it first.
    self.state = 1;
    if (provider == kProviderTcp) {
        if (!Family().StartServer(*this)) {
            self.state = 0;
            Report("CLlDriver::StartServer().\nUnable to connect over TCP/IP.\n");
            return 0;
        }
    } else if (!StartServerDp()) {
        self.state = 0;
        Report("CLlDriver::StartServer().\nUnable to connect over DirectPlay.\n");
        return 0;
    }
    return 1;
}

int CLlDriver::PrepareForConnect(const char* address, const ConnectionParams* params) {
    // The client table goes away below; a running role's threads still use it.
    if (Started()) Disconnect();
    isServer = 0;
    maxClients = 1;
    FreeClientTable();
    serverAddress = address ? std::string(address) : std::string();
    if (serverAddress.size() > 127) serverAddress.resize(127);
    if (params)
        connectParams = *params;
    else
        std::memset(&connectParams, 0, sizeof connectParams);

    // TCP only records the address here; the link is made in Connect. The other providers need
    // their session link set up first.
    if (provider == kProviderTcp) {
        guaranteed = 1;
        return 1;
    }
    if (!InitializeConnectionDp(&connectParams)) {
        Report("CLlDriver::PrepareForConnect().\nUnable to initialize DirectPlay connection.\n");
        ReleaseDirectPlay();
        return 0;
    }
    platform::SessionCaps caps;
    if (!ReadCapsDp(&caps)) {
        Report("CLlDriver::PrepareForConnect().\nUnable to get caps.\n");
        return 0;
    }
    return 1;
}

int CLlDriver::Connect(const char* playerName, const SessionEntry* session) {
    // A host name standing in for a missing player name is cut to 15 characters, while a given
    // name may have 255.
    std::string player = playerName ? std::string(playerName) : platform::HostName().substr(0, 15);
    if (Started()) Disconnect();
    isServer = 0;
    // The field starts at -1 and a server may have left 0, yet a client needs room for one peer.
    if (maxClients < 1) maxClients = 1;
    name = player.substr(0, 255);

    self.state = 1;
    if (provider == kProviderTcp) {
        if (!Family().Connect(*this)) {
            self.state = 0;
            Report("CLlDriver::Connect().\nUnable to connect over TCP/IP.\n");
            return 0;
        }
    } else if (!ConnectDp(name.c_str(), session)) {
        self.state = 0;
        Report("CLlDriver::Connect().\nUnable to connect over DirectPlay.\n");
        return 0;
    }
    return 1;
}

// The family's steps run while the state is still 1 and isServer still tells the role. The pump
// afterwards lets the owner deal with the connections just marked dead, and since it calls the
// listener, this belongs on the main thread.
void CLlDriver::Disconnect() {
    if (Started()) {
        if (provider == kProviderTcp)
            Family().Disconnect(*this);
        else
            DisconnectDp();
    }
    self.state = 0;
    if (owner) owner->Pump();
    isServer = 0;
}

// A client has one link, so any id yields self. On a server the low 16 bits pick the slot and the
// whole id must then match: after slot 1 passes from 0x3BF00001 to 0x3BF50001, the first id finds
// nothing. A closed record keeps its id and can still match, so callers also check IsClientActive.
TransportClient* CLlDriver::GetClientBySocketId(uint32_t connectionId) {
    if (!isServer) return &self;
    uint32_t slot = connectionId & 0xFFFF;
    // The max keeps an unset maxClients of -1 from turning into a huge unsigned bound.
    if (clients && slot < static_cast<uint32_t>(std::max(maxClients, 0)) &&
        clients[slot].connectionId == connectionId)
        return &clients[slot];
    Report("CLlDriver::GetClientBySocketId().\nConnection with client lost.\n");
    return nullptr;
}

int CLlDriver::IsClientActiveById(uint32_t connectionId) {
    platform::Lock guard(lock);
    return IsClientActive(GetClientBySocketId(connectionId));
}

void CLlDriver::DropClient(uint32_t connectionId) {
    if (provider != kProviderTcp) {
        TransportClient* rec;
        {
            platform::Lock guard(lock);
            rec = GetClientBySocketId(connectionId);
            if (!IsClientActive(rec)) return;
        }
        // Without the lock: the acknowledgements of the last blocks are
        // handled under it while the drain waits.
        DrainDp(rec);
        platform::Lock guard(lock);
        // Checked again because the lock was free during the drain: the record may have closed, or
        // its slot may now belong to a newer connection.
        if (IsClientActive(rec) && rec->connectionId == connectionId) DropClientDp(rec, -1);
        return;
    }
    platform::Lock guard(lock);
    TransportClient* rec = GetClientBySocketId(connectionId);
    if (!IsClientActive(rec)) return;
    Family().CloseClient(*this, *rec);
    --clientCount;
    rec->state = 0;
}

// Takes the block over on failure too: the early exits dispose of it here, later ones leave that
// to the provider's send, so the caller must not touch it again.
int CLlDriver::SendData(uint32_t connectionId, NetBlock* block) {
    platform::Lock guard(lock);
    TransportClient* rec = GetClientBySocketId(connectionId);
    if (!IsClientActive(rec)) {
        DisposeBlock(block);
        Report("CLlDriver::SendData().\nConnection lost.\n");
        return 0;
    }
    // Only a full, non-empty payload has a length the receiver accepts.
    if (!block || block->writePos <= 0 || block->writePos > kMaxPayload) {
        DisposeBlock(block);
        Report("CLlDriver::SendData().\nInvalid block.\n");
        return 0;
    }
    // The header's length is stamped from the write position, at most 2024, so it fits 16 bits.
    block->GetPacket()->length = static_cast<uint16_t>(block->writePos);
    int sent = provider == kProviderTcp ? Family().Send(*this, *rec, block) : SendDataDp(rec, block);
    if (sent) return 1;
    if (isServer && Started())
        Report("CLlDriver::SendData().\nConnection with client lost.\n");
    else
        Report("CLlDriver::SendData().\nConnection lost.\n");
    return 0;
}

void CLlDriver::ReapClosed(uint32_t connectionId) {
    if (provider != kProviderTcp) return;
    platform::Lock guard(lock);
    // Looked up quietly: every idle flush asks, most of them about live ones.
    TransportClient* rec = nullptr;
    if (!isServer) {
        rec = &self;
    } else {
        uint32_t slot = connectionId & 0xFFFF;
        if (clients && slot < static_cast<uint32_t>(std::max(maxClients, 0)) &&
            clients[slot].connectionId == connectionId)
            rec = &clients[slot];
    }
    // A null record, from a stale id or missing table, counts as inactive and ends the call
    // quietly.
    if (IsClientActive(rec) && Family().LinkClosed(*this, *rec)) CloseEndedByPeer(*rec);
}

void CLlDriver::Poll() {
    // A cheap test without the lock; IsClientActive checks the state again once it is held.
    if (!Started()) return;
    if (provider == kProviderTcp) {
        // Each pass sends on what the peers' queues hold.
        platform::Lock guard(lock);
        if (!isServer) {
            if (IsClientActive(&self) && !self.outgoing.empty()) DrainTcp(&self);
            return;
        }
        // A drain may drop its peer, but the table never shrinks, so the loop can go on to the
        // next slot.
        for (int i = 0; clients && i < maxClients; ++i)
            if (IsClientActive(&clients[i]) && !clients[i].outgoing.empty()) DrainTcp(&clients[i]);
        return;
    }
    if (!IsDirectPlayKind(provider)) return;
    platform::Lock guard(lock);
    if (isServer) {
        // A null block means there is nothing new to send; SendData refuses null, so this form
        // comes only from polling.
        for (int i = 0; clients && i < maxClients; ++i)
            if (IsClientActive(&clients[i])) SendDataDp(&clients[i], nullptr);
    } else {
        SendDataDp(&self, nullptr);
    }
}

#pragma once
// kestra-bot: a scripted network client. It logs in over TCP/IP as a player
// would, decodes every report with the client's message classes into a small
// view (units, chat, notices, segments) and runs a script of steps against
// it; it can also send a table of malformed requests and raw garbage, to
// show that the server refuses them and stays up.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "platform/socket.h"

class NetMessage;

namespace bot {

struct Step {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;  // the words after the verb
    std::string rest;               // everything after the verb
};

// One step a line; blank lines and lines starting with '#' are skipped.
// false with the line and the problem in error for a verb it does not know.
bool ParseScript(const std::string& text, std::vector<Step>& steps, std::string& error);

struct UnitView {
    int x = -1, y = -1;
    int owner = 0;
    bool shown = false;
    std::string name;
    bool hitPointsKnown = false;
    int hitPoints = 0;
};

// What the bot has been told.
struct View {
    int playerId = 0;
    int heroId = 0;
    int heroX = -1, heroY = -1;
    uint32_t segments = 0;
    bool entered = false;
    // Mission entries completed, one a map; set between a map's end (184)
    // and the next one's load (183) when the bot was in the mission, as the
    // game's client enters each next map by itself.
    int entries = 0;
    bool reenter = false;
    bool refused = false;
    int refusalCode = -1;
    std::map<int, UnitView> units;
    std::vector<int> unitOrder;  // ids of the unit changes, as received
    std::map<int, std::string> players;  // id to name
    std::vector<std::string> chat;       // "speaker: text"
    std::vector<std::pair<int, int>> notices;
    std::string lastText;  // the last text report (a refusal's reason)
    int64_t money = -1;  // the last money report less what was dropped since, -1 before any
};

// Folds one received message into the view; returns the line the bot
// prints for it (empty for a segment message).
std::string Apply(View& view, const NetMessage& message);

// Whether a unit of the player of that name is in sight.
bool SeesPlayerUnit(const View& view, const std::string& playerName);

// The malformed requests the bot can send, by name.
struct BadRequest {
    const char* name;
    const char* what;
    // Logs in on a raw connection of its own: only by name, by a bot that
    // did not log in (--no-login), never with "bad all".
    bool alone = false;
};
const std::vector<BadRequest>& BadRequests();
// Those of a modified client's trade (tools/bot/trade.cpp).
const std::vector<BadRequest>& TradeBadRequests();

class Bot {
public:
    struct Options {
        std::string host = "127.0.0.1";
        uint16_t port = 16415;
        std::string name = "bot";
        std::string account;   // empty: the name
        std::string password;
        uint32_t joinFlags = 0;
        uint32_t heroFileA = 1, heroFileB = 1;
        int stepTimeoutMs = 10000;
        // Finds the server's session by its port (TCP/IP sessions) instead
        // of connecting to the game port.
        bool sessions = false;
        // Without connect the bot only runs its raw steps; without join it
        // stops after the hello and a join step joins.
        bool connect = true;
        bool join = true;
        // How long after a map change the bot enters the next map (a client
        // still loading it); its script runs on meanwhile.
        int entryDelayMs = 0;
    };
    explicit Bot(Options options, std::function<void(const std::string&)> print);
    ~Bot();
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    // Connects, sends the password and the join. false with the reason.
    bool Login(std::string& error);
    // Runs the steps in order; false with the failed step in error.
    bool Run(const std::vector<Step>& steps, std::string& error);
    const View& GetView() const { return view_; }

private:
    bool RunStep(const Step& step, std::string& error);
    // Pumps and decodes until the predicate holds or the time runs out.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);
    void PumpOnce();
    void Send(NetMessage& message);
    bool SendBad(const std::string& name, std::string& error);
    // A player's own connection that asks for much and reads nothing; true
    // when the server dropped it within the step's time.
    bool StopReading(std::string& error);
    // A raw connection to the server's port (a receive buffer of that size
    // when above 0); false with the reason.
    bool OpenRaw(platform::Socket& raw, int receiveBuffer, std::string& error);
    // A hero request (72) or mission entries (4) the player has no use for.
    void SendHeroAgain();
    // The hero's tile as last reported.
    std::pair<int, int> HeroCell() const;
    void SendEntries(int count);
    // Shop steps, item moves and money drops; handled false for another verb.
    bool RunTradeStep(const Step& step, std::string& error, bool& handled);
    void SendItemMove(int fromKind, int fromIndex, int toKind, int toIndex, int amount);
    // false for a name that is not a trade request.
    bool SendTradeBad(const std::string& name);
    bool SendGarbage(std::string& error);
    // Sends the join and waits for its answer; true when it was answered.
    bool Join(const std::string& name, uint32_t a, uint32_t b, uint32_t flags);
    bool Upload(const std::vector<uint8_t>& bytes);
    bool OpenSilent(int count, std::string& error);
    // Drops the silent connections the server closed; how many are left.
    size_t PollSilent();
    void TryLogins(int count, const std::string& password);

    Options options_;
    std::function<void(const std::string&)> print_;
    CHLDriver driver_{0};
    // The game's own application GUID: sessions answer only their own.
    CLlDriver transport_{g_transport.applicationGuid, &driver_};
    View view_;
    uint32_t lastSend_ = 0;
    // The longest time between two segments since the mission entry (ms).
    uint32_t lastSegmentAt_ = 0;
    uint32_t longestGap_ = 0;
    // Raw connections that never send a byte, to see how the server treats them.
    std::vector<platform::Socket> silent_;
    uint32_t silentOpened_ = 0;
    // The entry into the next map, once its time has come.
    bool entryDue_ = false;
    uint32_t entryAt_ = 0;
};

}  // namespace bot

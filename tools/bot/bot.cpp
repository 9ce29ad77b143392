/*
 * Drives a scripted game client against a server: script text becomes steps, each step sends
 * requests or waits for an outcome, and the first failing step ends the run with its line number.
 * Waits on the game connection go through one pump, which receives messages, folds them into a
 * shared view of players, units, chat and notices, prints them, and sends keep-alives. Steps judge
 * success by looking at that view after each pump. Login has to precede steps that need the
 * connection. Some checks bypass the message driver and use raw sockets, to behave as a normal
 * client would not.
 */
#include "tools/bot/bot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "net/commands.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/session.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace bot {

namespace {

// The pump sends a keep-alive once this long has passed since the last message of any kind went
// out.
constexpr uint32_t kKeepAliveMs = 1000;
constexpr uint8_t kOwnerNone = 1;

const char* const kVerbs[] = {"hero",  "upload", "upload-bytes", "enter", "wait",    "move",   "attack", "say",
                              "allies", "shout", "tell",         "expect", "bad",     "garbage", "leave",  "join",
                              "silent", "logins", "sleep", "shop",  "item",   "drop-money",
                              "debug", "pickup", "respawn"};
// A fallen hero may be asked back once his hit points are this low.
constexpr int kRespawnHitPoints = -40;

// Runs of blanks count as one separator and an empty string gives no words, so an argument is
// never empty.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The whole word has to be a decimal number: "12x" and "0x10" fail, "-5" passes. v is overwritten
// even on failure, so callers look at the result first; range checks are left to them.
bool Number(const std::string& s, long& v) {
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == 0;
}

// Where the field of that bit starts in a unit change's values: after the
// fields of the lower bits that it carries. false when it does not carry
// the field or its bytes.
bool FieldAt(const MsgUnitChange& m, int bit, uint32_t& offset) {
    if (!(m.mask & (1u << bit))) return false;
    // Widths of the lower fields present are added up. With bits 0, 4 and 6 set, field 4 starts
    // after the width of field 0, and field 6 after the widths of fields 0 and 4.
    offset = 0;
    for (int b = 0; b < bit; ++b)
        if (m.mask & (1u << b)) offset += g_unitChangeWidths[b];
    // Tests the end of the field and not only its start, so callers may read its full width
    // without a check of their own.
    return offset + g_unitChangeWidths[bit] <= m.dataLength;
}

// The position bytes of a unit change.
bool UnitCell(const MsgUnitChange& m, int& x, int& y) {
    uint32_t offset = 0;
    if (!FieldAt(m, 4, offset)) return false;
    // The position proper begins at the field's second byte; the first one is skipped.
    x = m.values[offset + 1];
    y = m.values[offset + 2];
    return true;
}

// The hit points of a unit change (a signed word).
bool UnitHitPoints(const MsgUnitChange& m, int& hitPoints) {
    uint32_t offset = 0;
    if (!FieldAt(m, 0, offset)) return false;
    // Low byte first, then narrowed to 16 bits to bring back the sign: D8 FF makes 0xFFD8, which
    // is -40.
    hitPoints = static_cast<int16_t>(m.values[offset] | m.values[offset + 1] << 8);
    return true;
}

// The owner byte of a unit change.
bool UnitOwner(const MsgUnitChange& m, int& owner) {
    uint32_t offset = 0;
    if (!FieldAt(m, 6, offset)) return false;
    // Owner byte 1 is turned into 0, so such a unit is not taken for one belonging to the player
    // with id 1.
    owner = m.values[offset] == kOwnerNone ? 0 : m.values[offset];
    return true;
}

// "@FILE" or hex digits (spaces allowed) as upload bytes.
bool UploadBytes(const std::string& arg, std::vector<uint8_t>& bytes, std::string& error);

// The whole file, when it fits one upload message.
bool ReadHeroFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The upper limit protects Upload, which copies the bytes into a message's fixed array without
    // checking the size again.
    if (bytes.empty() || bytes.size() > MsgBytes::kMaxBytes) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes, not 1 to " + std::to_string(MsgBytes::kMaxBytes);
        return false;
    }
    return true;
}

bool UploadBytes(const std::string& arg, std::vector<uint8_t>& bytes, std::string& error) {
    // The rest of the argument is the path as written, blanks included.
    if (!arg.empty() && arg[0] == '@') return ReadHeroFile(arg.substr(1), bytes, error);
    std::string digits;
    for (char c : arg)
        if (c != ' ' && c != '\t') digits += c;
    // With these checks passed, the conversion below meets only complete pairs of hex digits and
    // cannot throw. "a1 0f" becomes the digits a10f and then the two bytes A1 and 0F.
    if (digits.empty() || digits.size() % 2 || digits.size() / 2 > MsgBytes::kMaxBytes ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        error = "expected @FILE or pairs of hex digits";
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

}  // namespace

// Checks the verbs only; arguments are judged when their step runs. "tell Ann hi there" gives the
// verb tell, the rest "Ann hi there" and three args. On an unknown verb, the steps parsed before
// it stay in the vector.
bool ParseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank lines and comments are skipped, so that the number in an error
        // matches the script as an editor shows it.
        ++number;
        // getline leaves the carriage return of a Windows line ending in place, and it would
        // otherwise stick to the verb or the last argument.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        // A # opens a comment only as the first character that is not blank; further along it
        // belongs to the step, as in a chat line.
        if (start == std::string::npos || line[start] == '#') continue;
        Step s;
        s.line = number;
        const size_t end = line.find_first_of(" \t", start);
        s.verb = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos) {
            const size_t r = line.find_first_not_of(" \t", end);
            // Keeps the spacing as typed, which chat text and file paths need and the split args
            // lose.
            if (r != std::string::npos) s.rest = line.substr(r);
        }
        s.args = Words(s.rest);
        if (std::find(std::begin(kVerbs), std::end(kVerbs), s.verb) == std::end(kVerbs)) {
            error = "line " + std::to_string(number) + ": unknown step \"" + s.verb + "\"";
            return false;
        }
        steps.push_back(std::move(s));
    }
    return true;
}

// Updates the view from one message and returns the line to print, or an empty string for
// segments, which would flood the log. The command alone decides the type the message is cast to,
// so a new case must name the type that goes with its command.
std::string Apply(View& view, const NetMessage& message) {
    switch (message.command) {
        case GM_ReportNewSegment:
            // This count serves as the steps' clock: wait, the login and the upload all measure
            // the server's progress by it.
            ++view.segments;
            return {};
        case GM_Hello:
            return "hello " + std::to_string(static_cast<const MsgNewSegment&>(message).value);
        case GM_ReportNewPlayer: {
            const auto& m = static_cast<const MsgText&>(message);
            const int id = static_cast<int>(m.value & 0xFF);
            view.players[id] = std::string(m.Text());
            return "player " + std::to_string(id) + " " + std::string(m.Text());
        }
        case GM_ReportText: {
            const auto& m = static_cast<const MsgText&>(message);
            view.lastText = std::string(m.Text());
            const int speaker = static_cast<int>(m.value & 0xFF);
            // The low byte holds the speaker and the next one the mode, so 0x0305 is mode 3 from
            // player 5. The chat steps pack their own value the same way.
            const int mode = static_cast<int>((m.value >> 8) & 0xFF);
            auto it = view.players.find(speaker);
            // Someone who speaks before being named by a player report is shown by number.
            const std::string who = it != view.players.end() ? it->second : std::to_string(speaker);
            view.chat.push_back(who + ": " + std::string(m.Text()));
            return "chat " + std::to_string(mode) + " " + view.chat.back();
        }
        case GM_ReportNotice: {
            const auto& m = static_cast<const MsgParams&>(message);
            view.notices.emplace_back(static_cast<int>(m.value1), static_cast<int>(m.value2));
            return "notice " + std::to_string(m.value1) + " " + std::to_string(m.value2);
        }
        case GM_ConnectionNotice: {
            const auto& m = static_cast<const MsgParams&>(message);
            // Remains set until the next Join clears it, so a step can still ask about a refusal
            // that came earlier.
            view.refused = true;
            view.refusalCode = static_cast<int>(m.value1);
            return "refused " + std::to_string(m.value1);
        }
        case GM_ReportHeroTile: {
            const auto& m = static_cast<const MsgParams&>(message);
            view.heroX = static_cast<int>(m.value1);
            view.heroY = static_cast<int>(m.value2);
            return "hero tile " + std::to_string(m.value1) + " " + std::to_string(m.value2);
        }
        case GM_EntryComplete:
            view.entered = true;
            // Counts entries over the whole run, where entered tells only about the current map.
            ++view.entries;
            return "entered";
        case GM_ReportMapUnloaded:
            // The map's objects are gone; the hero stays the player's.
            view.reenter = view.reenter || view.entered;
            // Must come after the line above, which reads it: a map that ends before it was
            // entered asks for no new entry, while a repeated unload report does not cancel one
            // already asked for.
            view.entered = false;
            // Only the units go. unitOrder keeps its entries because steps remember positions in
            // it while they wait.
            view.units.clear();
            return "map ended";
        case GM_ReportMapLoaded:
            return "map loaded";
        case GM_LoadMap:
            return "map " + std::string(static_cast<const MsgText&>(message).Text());
        case GM_ReportMoney: {
            // The parameter is cast to a signed number, so 0xFFFFFFFF is a balance of -1.
            const auto money = static_cast<int32_t>(static_cast<const MsgParams&>(message).value1);
            view.money = money;
            return "money " + std::to_string(money);
        }
        case GM_ReportUnitShown:
        case GM_ReportUnitHidden: {
            const int id = static_cast<const MsgObjectId&>(message).objectId;
            // Indexing creates the unit if this is the first report about it; it then has
            // visibility but no position yet.
            view.units[id].shown = message.command == GM_ReportUnitShown;
            return std::string(message.command == GM_ReportUnitShown ? "shown " : "hidden ") + std::to_string(id);
        }
        case GM_ReportUnitChange:
        case GM_ReportUnitChange8:
        case GM_ReportUnitChange16:
        case GM_ReportUnitChange24: {
            const auto& m = static_cast<const MsgUnitChange&>(message);
            // A change carries just the fields in its mask. The ones it leaves out keep their
            // earlier values here, so the entry adds up over many reports.
            UnitView& u = view.units[m.unitId];
            int x = 0, y = 0;
            if (UnitCell(m, x, y)) {
                u.x = x;
                u.y = y;
            }
            int owner = 0;
            if (UnitOwner(m, owner)) u.owner = owner;
            int hitPoints = 0;
            if (UnitHitPoints(m, hitPoints)) {
                u.hitPoints = hitPoints;
                u.hitPointsKnown = true;
            }
            uint32_t at = 0;
            std::string attributes;
            if (FieldAt(m, 29, at))
                for (int i = 0; i < 4; ++i) attributes += " " + std::to_string(m.values[at + i]);
            // The server reports a unit only to those who see it; a hidden
            // report that follows takes it out of sight again.
            u.shown = true;
            // Appended at each change, so one id can occur many times. A step notes the length
            // before it sends a request and takes the entry at that index as the first unit
            // reported since.
            view.unitOrder.push_back(m.unitId);
            // An x below 0 means that no position has been reported, and the text then leaves it
            // out.
            return "unit " + std::to_string(m.unitId) + (u.x >= 0 ? " at " + std::to_string(u.x) + "," + std::to_string(u.y) : "") +
                   (attributes.empty() ? "" : " attributes" + attributes);
        }
        case GM_ReportUnitDamaged: {
            const auto& m = static_cast<const MsgUnitDamaged&>(message);
            // Printed but not stored: the hit points the respawn step waits on come from unit
            // changes alone.
            return "damaged " + std::to_string(m.unitId) + " " + std::to_string(m.hitPoints);
        }
        default:
            return "cmd " + std::to_string(message.command);
    }
}

// Matches by the owner's name, through the player list, so a unit counts only when it is in sight
// and its owner has been reported.
bool SeesPlayerUnit(const View& view, const std::string& playerName) {
    return std::any_of(view.units.begin(), view.units.end(), [&](const auto& u) {
        auto p = view.players.find(u.second.owner);
        return u.second.shown && p != view.players.end() && p->second == playerName;
    });
}

// Lists the names the bad step accepts, the general ones first and then those for trading. A new
// entry also needs a branch in SendBad or SendTradeBad, or "bad all" stops at it with an error.
// The trailing true marks a request that "bad all" leaves out and that has to be named.
const std::vector<BadRequest>& BadRequests() {
    static const std::vector<BadRequest> table = {
        {"foreign-unit", "a move of units that are not the sender's"},
        {"spell", "a cast of spell number 200"},
        {"slot", "an item taken from equipment slot 40"},
        {"pack-index", "an item taken from past the pack"},
        {"sphere", "a hero of sphere 99"},
        {"save", "a save to \"../x\""},
        {"kill", "\"#kill\" without cheats"},
        {"join", "a second join"},
        {"upload", "a hero upload of garbage"},
        {"stop-reading", "a login (a session player over dplay_tcpip) of its own that asks for map chunks and stops reading", true},
        {"hero-again", "a hero request (72), as for a fallen hero"},
        {"reentry", "the mission entry (4) asked for five times more"},
    };
    static const std::vector<BadRequest> all = [] {
        std::vector<BadRequest> v = table;
        v.insert(v.end(), TradeBadRequests().begin(), TradeBadRequests().end());
        return v;
    }();
    return all;
}

Bot::Bot(Options options, std::function<void(const std::string&)> print)
    : options_(std::move(options)), print_(std::move(print)) {}

// TryLogins relies on this: each of its attempts is a Bot of its own, whose connection ends with
// the loop pass.
Bot::~Bot() { transport_.Disconnect(); }

void Bot::Send(NetMessage& message) {
    message.target = 0;
    driver_.Send(message);
    // Any message sent through here postpones the next keep-alive, so a busy bot sends none.
    lastSend_ = platform::TimeMs();
}

// One pass without waiting: receive, apply, send a due mission entry, keep the link alive. Code
// that waits has to call it again and again, or the view goes stale and the keep-alives stop.
void Bot::PumpOnce() {
    driver_.Pump();
    while (NetMessage* m = driver_.Receive()) {
        if (m->command == GM_ReportNewSegment && view_.entered) {
            const uint32_t now = platform::TimeMs();
            // The first segment only sets the starting point. Segments at 1000, 1100 and 1350 ms
            // give gaps of 100 and 250, and the longest is 250.
            if (lastSegmentAt_ != 0) longestGap_ = std::max(longestGap_, now - lastSegmentAt_);
            lastSegmentAt_ = now;
        }
        const std::string line = Apply(view_, *m);
        if (!line.empty()) print_(line);
        // Comes after Apply, which sets reenter when a map ends. The entry is only scheduled here,
        // so messages keep flowing during the configured delay.
        if (m->command == GM_ReportMapLoaded && view_.reenter) {
            view_.reenter = false;
            entryDue_ = true;
            entryAt_ = platform::TimeMs() + static_cast<uint32_t>(options_.entryDelayMs);
        }
    }
    // The signed difference stays right when the millisecond counter wraps. With entryAt_ at 5 and
    // the time still at 0xFFFFFFFB, the result is -10, so the entry is not due yet.
    if (entryDue_ && static_cast<int32_t>(platform::TimeMs() - entryAt_) >= 0) {
        entryDue_ = false;
        MsgParams enter;
        enter.command = CM_EnterMission;
        Send(enter);
        print_("entering the next map");
    }
    // Without the test for a connection, a bot that has left or never connected would go on
    // sending to nobody.
    if (platform::TimeMs() - lastSend_ >= kKeepAliveMs && !driver_.ActiveConnections().empty()) {
        MsgNewSegment keep;
        keep.command = GM_ReportNewSegment;
        keep.value = 1;
        Send(keep);
        driver_.FlushAll();
    }
}

// Pumps first and tests afterwards, so done is asked at least once even with a timeout of 0.
// Several steps pass a condition that is never true, simply to keep pumping for a while. A lost
// game connection can end the wait early, with a last look at the condition.
bool Bot::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const uint32_t end = platform::TimeMs() + static_cast<uint32_t>(timeoutMs);
    for (;;) {
        PumpOnce();
        if (done()) return true;
        if (static_cast<int32_t>(platform::TimeMs() - end) > 0) return false;
        // A closed game connection hears nothing more; silent ones are polled.
        if (options_.connect && silent_.empty() && driver_.ActiveConnections().empty()) return done();
        platform::Sleep(5);
    }
}

// Connects, sends the password, waits for the first sign of acceptance and then joins if the
// options ask for it. With connect off it succeeds at once and touches nothing. A false return
// always comes with an error text.
bool Bot::Login(std::string& error) {
    if (!options_.connect) return true;
    driver_.SetTransport(&transport_);
    if (!transport_.SetProvider(options_.sessions ? kProviderDirectPlayTcp : kProviderTcp)) {
        error = "the TCP/IP transport is not available";
        return false;
    }
    transport_.SetPorts(options_.port, 0);
    if (!transport_.PrepareForConnect(options_.host.c_str(), nullptr)) {
        error = options_.host + ":" + std::to_string(options_.port) + ": cannot connect";
        return false;
    }
    SessionEntry* session = nullptr;
    // Plain TCP connects with a null session. In session mode one has to be found first, and
    // finding none is reported apart from a failed connection.
    if (options_.sessions) {
        int found = 0;
        // The first session that answers will do.
        transport_.GetActiveServers(&session, &found, [this] { return transport_.sessions.empty() ? 1 : 0; },
                                    static_cast<uint32_t>(options_.stepTimeoutMs));
        if (found == 0) {
            error = options_.host + ":" + std::to_string(options_.port) + ": no session answers there";
            return false;
        }
    }
    if (!transport_.Connect(options_.name.c_str(), session)) {
        error = options_.host + ":" + std::to_string(options_.port) + ": cannot connect";
        return false;
    }
    driver_.Pump();
    MsgText password;
    password.command = CM_Password;
    // Account and password travel as one text with byte 1 between them; without an account the
    // player name stands in.
    password.SetText((options_.account.empty() ? options_.name : options_.account) + '\x01' + options_.password);
    Send(password);
    const uint32_t before = view_.segments;
    // A new segment is taken as acceptance, since a refused login gets a notice instead. A refusal
    // also ends the wait with true, so it has to be tested again after it.
    if (!WaitFor([&] { return view_.refused || view_.segments > before; }, options_.stepTimeoutMs) || view_.refused) {
        // A full server refuses before the password is looked at.
        const std::string why = view_.lastText.empty() ? "" : ": " + view_.lastText;
        error = !view_.refused            ? "no hello from the server"
                : view_.refusalCode == 1 ? "the server is full" + why
                                         : "password refused" + why;
        return false;
    }
    // TryLogins stops here, as it wants only the verdict on the password.
    if (!options_.join) return true;
    if (!Join(options_.name, options_.heroFileA, options_.heroFileB, options_.joinFlags) || view_.refused) {
        error = view_.refused ? "join refused with code " + std::to_string(view_.refusalCode) : "no answer to the join";
        return false;
    }
    return true;
}

// Returns whether the server answered at all, and a refusal counts as an answer. Callers that need
// to be let in must look at view_.refused as well, as Login does; the join step leaves that to an
// expect step.
bool Bot::Join(const std::string& name, uint32_t a, uint32_t b, uint32_t flags) {
    MsgJoin join;
    join.command = CM_Join;
    join.joinValueA = a;
    join.joinValueB = b;
    join.joinFlags = flags;
    join.SetPlayerName(name);
    // A connection refused an upload may join again: the answer is this join's.
    view_.refused = false;
    // These resets must come before the request goes out, or the wait below would be satisfied by
    // the answer to an earlier join.
    view_.refusalCode = -1;
    view_.playerId = 0;
    view_.players.clear();  // the answer to a join names every player again
    Send(join);
    const bool answered = WaitFor([&] { return view_.refused || !view_.players.empty(); }, options_.stepTimeoutMs);
    // The id is found by name, since the answer lists other players too. It stays 0 when the name
    // is not among those received so far, and "expect joined" then keeps waiting.
    for (const auto& [id, known] : view_.players)
        if (known == name) view_.playerId = id;
    return answered || view_.refused;
}

bool Bot::Run(const std::vector<Step>& steps, std::string& error) {
    for (const Step& s : steps) {
        std::string why;
        if (!RunStep(s, why)) {
            error = "line " + std::to_string(s.line) + ": " + s.verb + (s.rest.empty() ? "" : " " + s.rest) + ": " + why;
            return false;
        }
    }
    return true;
}

bool Bot::RunStep(const Step& s, std::string& error) {
    bool handled = false;
    // Trade steps get the first look. handled says whether the verb was one of theirs; only then
    // does traded mean success or failure.
    const bool traded = RunTradeStep(s, error, handled);
    if (handled) return traded;
    if (s.verb == "hero") {
        MsgParams hero;
        hero.command = CM_HeroSettings;
        // Values used where the script gives none. "hero 30 20 20 30" replaces the first four and
        // leaves sphere 1 and look 0.
        uint8_t bytes[6] = {25, 25, 25, 25, 1, 0};
        if (s.args.size() > 6 || (!s.args.empty() && s.args.size() < 4)) {
            error = "expected nothing or A1 A2 A3 A4 [SPHERE [LOOK]]";
            return false;
        }
        for (size_t i = 0; i < s.args.size(); ++i) {
            long v = 0;
            if (!Number(s.args[i], v) || v < 0 || v > 255) {
                error = "\"" + s.args[i] + "\" is not a byte";
                return false;
            }
            bytes[i] = static_cast<uint8_t>(v);
        }
        for (int i = 0; i < 6; ++i) hero.SetByte(i, bytes[i]);
        // The first unit reported after the request is the new hero.
        const size_t before = view_.unitOrder.size();
        Send(hero);
        // Hearing of no unit within the second is no failure: reports may wait for the mission
        // entry, and the enter step then finds the hero by its tile.
        if (WaitFor([&] { return view_.unitOrder.size() > before; }, 1000)) view_.heroId = view_.unitOrder[before];
        return true;
    }
    if (s.verb == "upload") {
        if (s.args.size() != 1) {
            error = "expected a hero file";
            return false;
        }
        std::vector<uint8_t> file;
        if (!ReadHeroFile(s.rest, file, error)) return false;
        const size_t before = view_.unitOrder.size();
        if (!Upload(file)) {
            error = "no answer to the upload";
            return false;
        }
        // Upload returns true for a refusal as well, so that is turned into a failure here. The
        // upload-bytes step deliberately does not.
        if (view_.refused) {
            error = "the upload was refused with code " + std::to_string(view_.refusalCode);
            return false;
        }
        if (view_.unitOrder.size() > before) view_.heroId = view_.unitOrder[before];
        return true;
    }
    if (s.verb == "upload-bytes") {
        // Any bytes, and the answer is left to an expect step.
        std::vector<uint8_t> bytes;
        if (!UploadBytes(s.rest, bytes, error)) return false;
        const size_t before = view_.unitOrder.size();
        if (!Upload(bytes)) {
            error = "no answer to the upload";
            return false;
        }
        if (view_.unitOrder.size() > before) view_.heroId = view_.unitOrder[before];
        return true;
    }
    if (s.verb == "join") {
        long a = 0, b = 0, flags = 0;
        if (s.args.size() < 3 || s.args.size() > 4 || !Number(s.args[1], a) || !Number(s.args[2], b) ||
            (s.args.size() == 4 && !Number(s.args[3], flags))) {
            error = "expected NAME A B [FLAGS]";
            return false;
        }
        if (driver_.ActiveConnections().empty()) {
            error = "not connected";
            return false;
        }
        if (!Join(s.args[0], static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(flags))) {
            error = "no answer to the join";
            return false;
        }
        return true;
    }
    if (s.verb == "silent") {
        long n = 0;
        if (s.args.size() != 1 || !Number(s.args[0], n) || n < 1 || n > 64) {
            error = "expected a count of 1 to 64";
            return false;
        }
        // The connections stay open after the step, for a later sleep or "expect silent closed" to
        // watch.
        return OpenSilent(static_cast<int>(n), error);
    }
    if (s.verb == "logins") {
        long n = 0;
        if (s.args.size() != 2 || !Number(s.args[0], n) || n < 1 || n > 1000) {
            error = "expected a count of 1 to 1000 and a password";
            return false;
        }
        TryLogins(static_cast<int>(n), s.args[1]);
        return true;
    }
    if (s.verb == "sleep") {
        long ms = 0;
        if (s.args.size() != 1 || !Number(s.args[0], ms) || ms < 0 || ms > 600000) {
            error = "expected milliseconds";
            return false;
        }
        const uint32_t end = platform::TimeMs() + static_cast<uint32_t>(ms);
        // Pumping while it sleeps keeps the game connection alive, and polling reports silent
        // connections that the server closes in the meantime.
        while (static_cast<int32_t>(platform::TimeMs() - end) < 0) {
            PumpOnce();
            PollSilent();
            platform::Sleep(5);
        }
        return true;
    }
    if (s.verb == "enter") {
        MsgParams enter;
        enter.command = CM_EnterMission;
        Send(enter);
        // After an earlier entry into the same map, entered is already true and this returns after
        // one pump.
        if (!WaitFor([&] { return view_.entered; }, options_.stepTimeoutMs)) {
            error = "the mission entry did not complete";
            return false;
        }
        // Reports wait for the entry: then the hero is the unit on the hero's tile.
        if (view_.heroId == 0)
            for (int id : view_.unitOrder) {
                const UnitView& u = view_.units[id];
                if (u.x == view_.heroX && u.y == view_.heroY) {
                    // The first match wins, in the order the units were reported.
                    view_.heroId = id;
                    break;
                }
            }
        if (view_.heroId) print_("hero " + std::to_string(view_.heroId));
        return true;
    }
    if (s.verb == "wait") {
        long n = 0;
        if (s.args.size() != 1 || !Number(s.args[0], n) || n < 0) {
            error = "expected a number of segments";
            return false;
        }
        const uint32_t until = view_.segments + static_cast<uint32_t>(n);
        // The allowance grows by 100 ms for each segment, so "wait 50" gets 5 seconds on top of
        // the step timeout.
        if (!WaitFor([&] { return view_.segments >= until; }, options_.stepTimeoutMs + static_cast<int>(n) * 100)) {
            error = "the server sent " + std::to_string(until - view_.segments) + " segments too few";
            return false;
        }
        return true;
    }
    if (s.verb == "move" || s.verb == "attack") {
        long a = 0, b = 0;
        const bool move = s.verb == "move";
        if (!move && s.args.size() == 1 && s.args[0] == "any") {
            // The nearest unit in sight that is not the bot's own.
            const auto [hx, hy] = HeroCell();
            long best = -1;
            for (const auto& [id, u] : view_.units) {
                // Leaves out units that are hidden, the bot's own, the hero itself and those
                // without a known position.
                if (!u.shown || u.owner == view_.playerId || id == view_.heroId || u.x < 0) continue;
                // Distance as the larger of the two axis differences: from 10,10 to 13,11 it is 3.
                // On a tie the unit met first is kept.
                const long d = std::max(std::abs(u.x - hx), std::abs(u.y - hy));
                if (best < 0 || d < best) {
                    best = d;
                    a = id;
                }
            }
            if (best < 0) {
                // Counts as success, so a script may attack again and again without knowing
                // whether an enemy is near.
                print_("attack: nothing in sight");
                return true;
            }
        } else if (s.args.size() != (move ? 2u : 1u) || !Number(s.args[0], a) || (move && !Number(s.args[1], b))) {
            error = move ? "expected X Y" : "expected a unit id or any";
            return false;
        }
        MsgUnitOrder order;
        order.command = move ? CM_Move : CM_Attack;
        order.x = static_cast<uint16_t>(move ? a : 0);
        order.y = static_cast<uint16_t>(b);
        order.targetId = static_cast<uint16_t>(move ? 0 : a);
        // With the hero unknown, a unit owned by the bot is ordered instead, or failing that the
        // first unit in the view.
        int hero = view_.heroId;
        if (hero == 0)
            for (const auto& [id, u] : view_.units)
                if (u.owner == view_.playerId || hero == 0) hero = id;
        order.MsgUnitPush(static_cast<uint16_t>(hero));
        Send(order);
        return true;
    }
    if (s.verb == "pickup") {
        long x = 0, y = 0;
        if (s.args.empty()) {
            // Without arguments the hero picks up from the cell it stands on.
            std::tie(x, y) = HeroCell();
        } else if (s.args.size() != 2 || !Number(s.args[0], x) || !Number(s.args[1], y)) {
            error = "expected nothing or X Y";
            return false;
        }
        MsgUnitOrder order;
        order.command = CM_PickUp;
        order.x = static_cast<uint16_t>(x);
        order.y = static_cast<uint16_t>(y);
        order.MsgUnitPush(static_cast<uint16_t>(view_.heroId));
        Send(order);
        return true;
    }
    if (s.verb == "respawn") {
        const auto hitPoints = [&](bool& known) {
            auto it = view_.units.find(view_.heroId);
            known = view_.heroId != 0 && it != view_.units.end() && it->second.hitPointsKnown;
            // Unknown hit points read as 0, a value that meets neither wait below: it is not at or
            // under -40 and not above 0. known tells a real 0 from a missing report.
            return known ? it->second.hitPoints : 0;
        };
        bool known = false;
        // The body lies until it is past saving; the client asks no sooner.
        if (!WaitFor([&] { return hitPoints(known) <= kRespawnHitPoints && known; }, options_.stepTimeoutMs)) {
            error = known ? "the hero's hit points stayed at " + std::to_string(hitPoints(known))
                          : "the hero's hit points were never reported";
            return false;
        }
        NetMessage ask;
        ask.command = CM_FallenHero;
        Send(ask);
        // heroId is not changed here, so the hero has to return under its old id for the step to
        // succeed.
        if (!WaitFor([&] { return hitPoints(known) > 0; }, options_.stepTimeoutMs)) {
            error = "the hero did not come back";
            return false;
        }
        print_("respawned with " + std::to_string(hitPoints(known)) + " hit points");
        return true;
    }
    if (s.verb == "debug") {
        // The Alt-letter key of a player with cheats, as the game's client sends it.
        if (s.args.size() != 1 || s.args[0].size() != 1 || s.args[0][0] < 'a' || s.args[0][0] > 'z') {
            error = "expected a letter a to z";
            return false;
        }
        MsgParams key;
        key.command = CM_PlayerOption;
        key.value1 = 128;
        // Letters go as numbers counted from a, so a is 0 and d is 3.
        key.value2 = static_cast<uint32_t>(s.args[0][0] - 'a');
        Send(key);
        return true;
    }
    if (s.verb == "say" || s.verb == "allies" || s.verb == "shout" || s.verb == "tell") {
        MsgText line;
        line.command = CM_Chat;
        std::string text = s.rest;
        // say is mode 0, allies 1, tell 2 and shout 3. Only tell fills in a recipient; for the
        // others it stays 0.
        uint32_t to = 0, mode = s.verb == "say" ? 0 : s.verb == "allies" ? 1 : s.verb == "shout" ? 3 : 2;
        if (mode == 2) {
            if (s.args.size() < 2) {
                error = "expected NAME TEXT";
                return false;
            }
            bool found = false;
            for (const auto& [id, name] : view_.players)
                if (name == s.args[0]) {
                    to = static_cast<uint32_t>(id);
                    found = true;
                }
            if (!found) {
                error = "no player " + s.args[0] + " known";
                return false;
            }
            // Drops the name and one separator: in "Ann hi there" the text starts at 0 + 3 + 1 =
            // 4. The check for two arguments above guarantees that the position lies inside the
            // string.
            text = s.rest.substr(s.rest.find(s.args[0]) + s.args[0].size() + 1);
        }
        line.SetText(text);
        // A tell to player 5 gives 0x0205.
        line.value = mode << 8 | to;
        Send(line);
        return true;
    }
    if (s.verb == "expect") {
        if (s.args.empty() || (s.args.size() < 2 && s.args[0] != "joined" && s.args[0] != "closed")) {
            error = "expected chat TEXT, notice CODE, refused CODE, shown ID|NAME, hidden ID, units N, money N, "
                    "entries N, gaps-below MS, joined, closed or silent closed";
            return false;
        }
        const std::string& what = s.args[0];
        const size_t at = s.rest.find(what) + what.size() + 1;
        // What follows the keyword, with its spaces: "chat hello all" looks for "hello all". For
        // "joined" alone, at is 7 in a text of 6 characters, and substr would throw without this
        // check.
        const std::string arg = at < s.rest.size() ? s.rest.substr(at) : std::string();
        // The conditions below refer to n and arg by reference, which holds because WaitFor runs
        // while both are still in scope.
        std::function<bool()> held;
        long n = 0;
        // Searches all chat since the start, so a line that arrived before this step counts too.
        // Notices are matched the same way, by their first value.
        if (what == "chat") {
            held = [&] { return std::any_of(view_.chat.begin(), view_.chat.end(), [&](const std::string& l) {
                             return l.find(arg) != std::string::npos;
                         }); };
        } else if (what == "notice" && Number(arg, n)) {
            held = [&] { return std::any_of(view_.notices.begin(), view_.notices.end(), [&](auto& p) { return p.first == n; }); };
        } else if ((what == "shown" || what == "hidden") && Number(arg, n)) {
            const bool shown = what == "shown";
            // shown is copied because it belongs to this branch and is gone by the time WaitFor
            // calls the condition.
            held = [&, shown] {
                auto it = view_.units.find(static_cast<int>(n));
                // A unit never reported meets neither expectation, so "hidden" needs a report and
                // not mere absence.
                return it != view_.units.end() && it->second.shown == shown;
            };
        } else if (what == "shown") {
            held = [&] { return SeesPlayerUnit(view_, arg); };
        } else if (what == "refused" && Number(arg, n)) {
            held = [&] { return view_.refused && view_.refusalCode == n; };
        } else if (what == "gaps-below" && Number(arg, n)) {
            // Judged at once: the segments so far since the entry.
            PumpOnce();
            print_("longest gap " + std::to_string(longestGap_) + " ms");
            // The limit itself already fails: "gaps-below 300" needs 299 ms or less, and the bot
            // must be in the mission.
            if (!view_.entered || longestGap_ >= static_cast<uint32_t>(n)) {
                error = view_.entered ? "a gap of " + std::to_string(longestGap_) + " ms" : "not in the mission";
                return false;
            }
            return true;
        } else if (what == "money" && Number(arg, n)) {
            held = [&] { return view_.money == n; };
        } else if (what == "entries" && Number(arg, n)) {
            // Between two maps the count may be high enough already, but entered makes the wait
            // last until the next entry completes.
            held = [&] { return view_.entries >= n && view_.entered; };
        } else if (what == "units" && Number(arg, n)) {
            // Hidden units count as well, as long as the map that showed them lasts.
            held = [&] { return static_cast<long>(view_.units.size()) >= n; };
        } else if (what == "joined") {
            held = [&] { return view_.playerId != 0 && !view_.refused; };
        } else if (what == "closed") {
            held = [&] { return driver_.ActiveConnections().empty(); };
        } else if (what == "silent" && arg == "closed") {
            // The condition does the polling itself, as the normal pump does not touch the silent
            // sockets.
            held = [&] { return PollSilent() == 0; };
        } else {
            error = "unknown expectation";
            return false;
        }
        if (!WaitFor(held, options_.stepTimeoutMs)) {
            error = "not received";
            return false;
        }
        return true;
    }
    if (s.verb == "bad") {
        if (s.args.size() != 1) {
            error = "expected one request name";
            return false;
        }
        if (s.args[0] == "all") {
            for (const BadRequest& b : BadRequests())
                if (!b.alone && !SendBad(b.name, error)) return false;
            return true;
        }
        return SendBad(s.args[0], error);
    }
    if (s.verb == "garbage") return SendGarbage(error);
    if (s.verb == "leave") {
        // Gives the last messages a moment to be exchanged before the line is cut.
        WaitFor([] { return false; }, 200);
        transport_.Disconnect();
        driver_.Pump();
        return true;
    }
    error = "unknown step";
    return false;
}

bool Bot::SendBad(const std::string& name, std::string& error) {
    // Printed before sending, so the log names the request in progress if the connection ends
    // there.
    print_("bad " + name);
    // Empty on purpose: a trade request has been sent by the call itself and needs only the common
    // pause at the end.
    if (SendTradeBad(name)) {
    } else if (name == "foreign-unit" || name == "spell") {
        MsgUnitOrder order;
        order.command = name == "spell" ? CM_CastAtCell : CM_Move;
        order.x = order.y = 30;
        order.param = name == "spell" ? 200 : 0;
        int own = view_.heroId;
        for (const auto& [id, u] : view_.units)
            if (name == "foreign-unit" ? u.owner != view_.playerId : own == 0) own = id;
        order.MsgUnitPush(static_cast<uint16_t>(name == "foreign-unit" ? (own ? own : 0x5FFE) : own));
        order.MsgUnitPush(0xFFFF);
        Send(order);
    } else if (name == "slot" || name == "pack-index") {
        MsgItemOrder move;
        move.command = CM_MoveItem;
        move.unitId = static_cast<uint16_t>(view_.heroId);
        // The source kind and index are out of the ordinary, while the hero and the destination
        // kind stay the same for both requests.
        move.fromKind = name == "slot" ? 1 : 2;
        move.toKind = 2;
        move.fromIndex = name == "slot" ? 39 : 30000;
        Send(move);
    } else if (name == "sphere") {
        MsgParams hero;
        hero.command = CM_HeroSettings;
        const uint8_t bytes[6] = {25, 25, 25, 25, 99, 0};
        for (int i = 0; i < 6; ++i) hero.SetByte(i, bytes[i]);
        Send(hero);
    } else if (name == "save") {
        MsgText save("../x");
        save.command = CM_SaveGame;
        Send(save);
    } else if (name == "kill") {
        MsgText line("#kill all");
        line.command = CM_Chat;
        Send(line);
    } else if (name == "join") {
        MsgJoin join;
        join.command = CM_Join;
        // A different name makes this a second player on the same connection, not a repeat of the
        // first request.
        join.SetPlayerName(options_.name + "2");
        Send(join);
    } else if (name == "stop-reading") {
        return StopReading(error);
    } else if (name == "hero-again") {
        SendHeroAgain();
    } else if (name == "reentry") {
        SendEntries(5);
    } else if (name == "upload") {
        MsgBytes upload;
        upload.command = CM_HeroUpload;
        upload.count = 300;
        // A fixed pattern that starts 7, 138, 13, so each run sends the same garbage and a failure
        // can be repeated.
        for (uint32_t i = 0; i < upload.count; ++i) upload.bytes[i] = static_cast<uint8_t>(i * 131 + 7);
        Send(upload);
    } else {
        error = "no malformed request named " + name;
        return false;
    }
    // Lets the server react, and the reaction reach the view, before the next request. True means
    // only that the request was sent; what the server made of it is for later steps to check.
    WaitFor([] { return false; }, 100);
    return true;
}

// Prefers the position from the hero's own unit reports, which follow its moves, and falls back on
// the hero tile the server announced while no such position is known.
std::pair<int, int> Bot::HeroCell() const {
    auto it = view_.units.find(view_.heroId);
    if (it != view_.units.end() && it->second.x >= 0) return {it->second.x, it->second.y};
    return {view_.heroX, view_.heroY};
}

// Unlike the hero step, neither waits for a unit nor changes heroId, so the bot goes on with the
// hero it had.
void Bot::SendHeroAgain() {
    MsgParams hero;
    hero.command = CM_HeroSettings;
    const uint8_t bytes[6] = {25, 25, 25, 25, 1, 0};
    for (int i = 0; i < 6; ++i) hero.SetByte(i, bytes[i]);
    Send(hero);
}

void Bot::SendEntries(int count) {
    // The entries go out back to back, without waiting for one to complete.
    for (int i = 0; i < count; ++i) {
        MsgParams enter;
        enter.command = CM_EnterMission;
        Send(enter);
    }
}

bool Bot::OpenRaw(platform::Socket& raw, int receiveBuffer, std::string& error) {
    raw = platform::Socket::OpenTcp();
    // A receive buffer of 0 keeps the system default. The connection goes to the loopback address
    // whatever host the options name, so steps that use it need the server on this machine.
    if (receiveBuffer > 0) raw.SetReceiveBuffer(receiveBuffer);
    platform::SocketAddress to;
    to.ip = platform::SocketAddress::kLoopback;
    to.port = options_.port;
    if (raw.Connect(to)) return true;
    error = "cannot open a raw connection";
    return false;
}

// Logs in over a raw socket, asks for far more data than the socket can hold and reads none of it.
// The step succeeds when the server drops that connection, which shows as a failed send. The game
// connection is not pumped meanwhile, so no keep-alives go out on it.
bool Bot::StopReading(std::string& error) {
    // A session player is joined by its instance, found first.
    platform::Guid instance{};
    if (options_.sessions) {
        SessionEntry* found = nullptr;
        int count = 0;
        transport_.SetProvider(kProviderDirectPlayTcp);
        transport_.SetPorts(options_.port, 0);
        if (transport_.PrepareForConnect(options_.host.c_str(), nullptr))
            transport_.GetActiveServers(&found, &count, [this] { return transport_.sessions.empty() ? 1 : 0; },
                                        static_cast<uint32_t>(options_.stepTimeoutMs));
        if (count == 0) {
            error = "stop-reading: no session answers at port " + std::to_string(options_.port);
            return false;
        }
        std::memcpy(instance.data(), found[0].guid, 16);
    }
    // A small receive window, set before the connection exists, fills at once.
    platform::Socket raw;
    if (!OpenRaw(raw, 2048, error)) return false;
    // Blocks go as they are, or as session messages, each frame after its length.
    const auto put = [&](std::vector<uint8_t> wire) {
        if (options_.sessions) {
            // A frame's length goes in front in two bytes, low byte first: 300 bytes are announced
            // as 2C 01. wire is taken by value because this changes it.
            const uint16_t n = static_cast<uint16_t>(wire.size());
            wire.insert(wire.begin(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
        }
        return raw.SendAll(wire.data(), wire.size());
    };
    const auto send = [&](const std::vector<uint8_t>& packet) {
        return put(options_.sessions ? platform::EncodeDataFrame(packet.data(), packet.size()) : packet);
    };
    MsgText password;
    password.command = CM_Password;
    password.SetText((options_.account.empty() ? options_.name : options_.account) + '\x01' + options_.password);
    MsgJoin join;
    join.command = CM_Join;
    join.joinValueA = options_.heroFileA;
    join.joinValueB = options_.heroFileB;
    join.SetPlayerName(options_.name);
    // In session mode a join frame with the instance and the name takes the place of the password
    // block.
    if (options_.sessions)
        put(platform::EncodeJoinFrame(instance, 1, options_.name));
    else
        send(SegmentPacket({&password}));
    platform::Sleep(200);  // the hello comes before the join is taken
    send(SegmentPacket({&join}));
    platform::Sleep(200);
    // Map chunks of 4 KiB each, a hundred requests a block; a session
    // link's socket takes more before it is full.
    MsgParams chunk;
    chunk.command = CM_MapFileRequest;
    // The same request is listed a hundred times by pointer, so a block holds a hundred segments
    // without a hundred messages.
    std::vector<NetMessage*> asks(100, &chunk);
    const std::vector<uint8_t> block = SegmentPacket(asks);
    const uint32_t start = platform::TimeMs();
    // Three blocks ask for 300 chunks, about 1.2 MB; sixty ask for 6000, about 24 MB. The results
    // are ignored because a drop shows in the loop below. The counts printed next must change
    // together with these.
    for (int i = 0; i < (options_.sessions ? 60 : 3); ++i) send(block);
    print_("stop-reading: asked for " + std::to_string(options_.sessions ? 6000 : 300) + " map chunks");
    // Keep-alives until one fails: the server has reset the connection.
    const std::vector<uint8_t> alive = SegmentPacket({});
    while (platform::TimeMs() - start < static_cast<uint32_t>(options_.stepTimeoutMs)) {
        // A send right after the reset can still succeed, since the system learns of it only
        // later, hence the repeated tries.
        if (send(alive) != platform::IoResult::Ok) {
            print_("stop-reading: dropped by the server after " + std::to_string(platform::TimeMs() - start) + " ms");
            return true;
        }
        platform::Sleep(50);
    }
    error = "the server never dropped the connection that stopped reading";
    return false;
}

bool Bot::SendGarbage(std::string& error) {
    // A second, raw connection: bytes no client would send, framed and not.
    platform::Socket raw;
    if (!OpenRaw(raw, 0, error)) return false;
    // Eight bytes of header and 64 of payload; the first byte below agrees with that payload size,
    // so only the contents make no sense.
    std::vector<uint8_t> block(8 + 64);
    block[0] = 64;
    block[7] = 3;  // claims three segments
    for (size_t i = 8; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 97 + 13);
    // Send results are not looked at here, since the server may cut the connection after the first
    // block.
    raw.SendAll(block.data(), block.size());
    const uint8_t nonsense[] = {0xFF, 0xFF, 0, 0, 9, 9, 9, 9, 1, 2, 3};
    raw.SendAll(nonsense, sizeof nonsense);
    print_("garbage sent");
    // The raw socket lives until the function returns, so it stays open while the game connection
    // is pumped.
    WaitFor([] { return false; }, 200);
    return true;
}

// bytes must fit the message's fixed array; the callers have checked that through ReadHeroFile or
// UploadBytes. True means the wait was met, which includes a refusal.
bool Bot::Upload(const std::vector<uint8_t>& bytes) {
    MsgBytes upload;
    upload.command = CM_HeroUpload;
    upload.count = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), upload.bytes.begin());
    // Noted before sending, so that the two segments are counted from the request.
    const uint32_t segments = view_.segments;
    Send(upload);
    // Two segments on, the answer has been sent: a refusal, or nothing
    // more to hear, as the hero is reported once it is on the map.
    return WaitFor([&] { return view_.refused || view_.segments >= segments + 2; }, options_.stepTimeoutMs);
}

// Opens connections that never send a byte. When one fails, those opened before it stay in silent_
// and are still polled.
bool Bot::OpenSilent(int count, std::string& error) {
    for (int i = 0; i < count; ++i) {
        platform::Socket raw = platform::Socket::OpenTcp();
        platform::SocketAddress to;
        to.ip = platform::SocketAddress::kLoopback;
        to.port = options_.port;
        if (!raw.Connect(to)) {
            error = "cannot open silent connection " + std::to_string(silentOpened_ + 1);
            return false;
        }
        // Without a short timeout, a poll of a connection the server leaves open would block the
        // whole bot.
        raw.SetReceiveTimeout(1);
        silent_.push_back(std::move(raw));
        // Never goes down, unlike the size of silent_, so the number in an error counts all
        // connections opened in the run.
        ++silentOpened_;
    }
    print_("silent " + std::to_string(silent_.size()) + " open");
    return true;
}

// Returns how many are still open. A timeout means nothing to read on a live connection; any other
// result that is not Ok is taken as closed.
size_t Bot::PollSilent() {
    for (size_t i = 0; i < silent_.size();) {
        // Whatever the server says before it closes is read and dropped.
        uint8_t buf[512];
        size_t got = 0;
        platform::IoResult r;
        do r = silent_[i].ReceiveSome(buf, sizeof buf, &got);
        while (r == platform::IoResult::Ok);
        if (r == platform::IoResult::TimedOut) {
            ++i;
            continue;
        }
        // i is not advanced: the next connection has moved into this place and is looked at in the
        // next pass.
        silent_.erase(silent_.begin() + static_cast<long>(i));
        print_("silent closed, " + std::to_string(silent_.size()) + " left");
    }
    return silent_.size();
}

// Each attempt runs in a fresh Bot with the given password and no output of its own. The time
// printed for each shows whether the server answers more slowly as attempts pile up.
void Bot::TryLogins(int count, const std::string& password) {
    Options o = options_;
    o.password = password;
    // Needed because Login reports success without trying when connect is off.
    o.connect = true;
    o.join = false;
    o.stepTimeoutMs = std::min(o.stepTimeoutMs, 5000);
    for (int i = 1; i <= count; ++i) {
        const uint32_t start = platform::TimeMs();
        std::string why;
        Bot attempt(o, [](const std::string&) {});
        const bool in = attempt.Login(why);
        const uint32_t ms = platform::TimeMs() - start;
        print_("login " + std::to_string(i) + " " + (in ? "accepted" : why) + " after " + std::to_string(ms) + " ms");
        // An attempt pumps only its own connection, so this is where the main one is read and kept
        // alive between attempts.
        PumpOnce();
    }
}

}  // namespace bot

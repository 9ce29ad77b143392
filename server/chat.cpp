// Chat lines: relayed by mode to who may hear them; lines starting with '#'
// are the host's commands and, once a player has typed the server's cheat
// code, the cheats. The code is the operator's setting and is never logged.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "resources/static_data.h"
#include "server/game_server.h"
#include "server/operator_commands.h"
#include "server/requests.h"
#include "server/server_config.h"
#include "services/server_services.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// The most units one create or summon line makes.
constexpr int kMaxCount = 100;
// The access level a player gets for typing the code; "#kill cheaters" puts the others back to 0.
constexpr int kCheatsOn = 255;
// The most one create line adds; the room left in the player's purse can lower it further.
constexpr int kMaxGold = 1000000;

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// A string of nothing but blanks comes back empty, because erase then gets npos as its length.
std::string TrimLeft(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The host's command of a chat line ("#" + word + " " + a name, the word
// in lower case); null for none.
const OperatorCommand* HostCommandOf(const std::string& text) {
    // The word is compared as typed, without changing its case, and must be followed by a blank.
    // The size test makes sure that the character after the word exists, but the name behind the
    // blank may still be empty.
    if (text.empty() || text[0] != '#') return nullptr;
    for (const OperatorCommand& c : OperatorCommands()) {
        const size_t n = std::strlen(c.word);
        if ((c.consoles & kHostChat) && text.size() > n + 1 && text.compare(1, n, c.word) == 0 && text[n + 1] == ' ')
            return &c;
    }
    return nullptr;
}

// A line that starts with one of the chat commands' words: its text says no secret.
bool IsChatCommandLine(const std::string& text) {
    // HandleChat writes a '#' line to the log in full only if it matches here. A word added to
    // HandleChatCommand has to be added to this list too, or its lines are logged without their
    // text.
    static const char* const kCheatWords[] = {"#create ", "#event", "#hide",    "#kill",
                                              "#modify ", "#pickup", "#show", "#summon ", "#victory"};
    return HostCommandOf(text) ||
           std::any_of(std::begin(kCheatWords), std::end(kCheatWords), [&](const char* w) { return StartsWith(text, w); });
}

// Sends one copy with the mode in the second byte and the speaker's id in the lowest: mode 2 from
// player 7 is 519. The line passed in may be the shared message itself, in which case its text is
// already in place and is not copied onto itself.
void Relay(const MsgText& line, uint32_t mode, const Player* speaker, uint16_t target) {
    MsgText& out = g_textMessage;
    if (&out != &line) out.SetText(line.Text());
    out.command = GM_ReportText;
    out.value = mode * 256 + static_cast<uint32_t>(speaker->id & 0xFF);
    out.target = target;
    g_serverDriver.Send(out);
}

// Walks a copy of the list, so the function may change the player's units. It takes a plain
// function pointer, so a lambda passed here cannot capture anything.
void ForEachUnit(Player* player, void (*f)(Unit*)) {
    std::vector<Unit*> units;
    TokenIterator it;
    for (Token* t = it.First(player->units); t; t = it.Next()) units.push_back(static_cast<Unit*>(t));
    for (Unit* u : units) f(u);
}

}  // namespace

// ---------------------------------------------------------------- cheat codes

void CheatCodeTable::SetCode(const std::string& setting) {
    // The old code is dropped first, so an empty setting or one that is too short leaves no code
    // at all. With the '#' counted, at least three characters are needed: "x" is ignored, "ab" is
    // taken as "#ab".
    scrambled_.clear();
    if (setting.empty()) return;
    // Chat commands start with '#'; the code is typed as one.
    const std::string code = setting[0] == '#' ? setting : "#" + setting;
    if (code.size() < 3) return;
    // Each byte is stored less a key that depends on its position, wrapping at 256; Find adds the
    // same key back.
    for (size_t i = 0; i < code.size(); ++i) scrambled_.push_back(static_cast<uint8_t>(static_cast<uint8_t>(code[i]) - Key(i)));
}

// Returns 1 when the text begins with the code, whatever follows it, and 0 when no code is set.
// The test for a zero byte stops at the end of a shorter text, so nothing beyond it is read.
int CheatCodeTable::Find(const char* text) const {
    if (!text || scrambled_.empty()) return 0;
    for (size_t i = 0; i < scrambled_.size(); ++i)
        if (text[i] == 0 || static_cast<uint8_t>(scrambled_[i] + Key(i)) != static_cast<uint8_t>(text[i])) return 0;
    return 1;
}

// Takes a leading number off the text and returns it: "5 sword" gives 5 and leaves "sword".
// Without a number it returns 1 and the text stays whole, so "long sword" keeps both words. A
// count of 0 also returns 1, and the text then keeps its "0".
int ParseCount(std::string& text) {
    const size_t blank = text.find(' ', 1);
    if (blank == std::string::npos) return 1;
    const std::string head = text.substr(0, blank);
    if (head.empty() || !std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; })) return 1;
    // More than nine digits become 1000000000 without being parsed, so stol cannot overflow even
    // where long has 32 bits. Callers apply their own, lower limits.
    const long n = head.size() > 9 ? 1000000000L : std::stol(head);
    if (n <= 0) return 1;
    text.erase(0, blank + 1);
    return static_cast<int>(std::min<long>(n, 0x7FFFFFFF));
}

// ---------------------------------------------------------------- chat

void GameServer::HandleChat(NetMessage& message) {
    auto& line = static_cast<MsgText&>(message);
    if (line.length == 0 || !g_playerList || (message.sender & 0x4000)) return;
    Player* speaker = g_playerList->FindById(static_cast<int16_t>(message.sender));
    if (!speaker) return;
    const std::string text(line.Text());
    if (text.empty()) return;
    // A line with the code, or one that may be a try at it, is logged without its text.
    std::string logged = text;
    if (cheatCodes.Find(text.c_str()))
        logged = "(cheat code)";
    else if (text[0] == '#' && !IsChatCommandLine(text))
        logged = "(a chat command)";
    ServerLogString(speaker->name + ": " + logged);
    // A line starting with '#' ends here whether or not it is a known command, so it is never
    // relayed to other players.
    if (text[0] == '#') {
        HandleChatCommand(speaker, text);
        return;
    }
    // The line is the driver's prototype, which each relay rewrites.
    const uint32_t mode = (line.value >> 8) & 0xFF;
    // The low byte names the recipient and is used only by mode 2: 0x0205 is mode 2 to player 5.
    const int16_t to = static_cast<int16_t>(line.value & 0xFF);
    switch (mode) {
        case 0: {
            // Before a map runs nobody has a hero: the players who meet to
            // choose it all hear each other.
            if (!mapLoaded) {
                for (Player* q : g_playerList->Players())
                    if (!q->isComputer) Relay(line, mode, speaker, static_cast<uint16_t>(q->id));
                return;
            }
            Unit* from = speaker->hero;
            // Nearness needs a place to measure from, so a speaker without a hero on the map is
            // heard by nobody.
            if (!from || !from->position) return;
            for (Player* q : g_playerList->Players()) {
                if (q->isComputer || !q->hero || !q->hero->position) continue;
                // The distance is cut to 255, so a sayrange of 255 or more reaches every human
                // player whose hero has a position.
                const int d = std::min(from->position->TileDistance(*q->hero->position), 255);
                if (d <= g_serverSettings.sayrange) Relay(line, mode, speaker, static_cast<uint16_t>(q->id));
            }
            return;
        }
        case 1:
            if (!g_serverAI) return;
            // Only the speaker's own entry counts: a player he holds as an ally hears him even if
            // the alliance is not returned.
            for (Player* q : g_playerList->Players())
                if (!q->isComputer && (g_serverAI->diplomacyTable.Entry(speaker->id, q->id) & DiplomacyTable::kAlliance))
                    Relay(line, mode, speaker, static_cast<uint16_t>(q->id));
            return;
        case 2: {
            // The speaker gets his own line back first. If the recipient has no connection, that
            // echo is all that is sent, and a line to himself arrives once.
            Relay(line, mode, speaker, static_cast<uint16_t>(speaker->id));
            if (to != speaker->id && g_serverDriver.FindByPlayer(to)) Relay(line, mode, speaker, static_cast<uint16_t>(to));
            return;
        }
        case 3:
            // While the cooldown runs, the shout is dropped and the speaker is told how much is
            // left. A shout that goes out starts it again from the shoutdelay setting.
            if (speaker->shoutCooldown > 0) {
                ReportParam146(8, speaker->shoutCooldown, speaker);
                return;
            }
            Relay(line, mode, speaker, 0);
            speaker->shoutCooldown = g_serverSettings.shoutdelay;
            return;
        default:
            RefuseRequest(message, "chat mode " + std::to_string(mode));
            return;
    }
}

void GameServer::HandleChatCommand(Player* player, std::string text) {
    if (!player) return;
    if (multiplayer) {
        // Host commands count only in a network game and only from a loopback connection. The name
        // starts after the '#', the word and one blank, so for a four-letter word it is read from
        // index 6. An unknown name does nothing.
        CBufferManager* c = g_serverDriver.FindByPlayer(player->id);
        const OperatorCommand* command = c && c->IsLoopback() ? HostCommandOf(text) : nullptr;
        Player* named = command ? g_playerList->FindByName(TrimLeft(text.substr(std::string(command->word).size() + 2)))
                                : nullptr;
        if (named && command->id == OperatorCommandId::kKick && g_serverDriver.FindByPlayer(named->id)) {
            KickPlayer(*named);
        } else if (named && command->id == OperatorCommandId::kLocate) {
            const std::string where = LocatePlayer(*named);
            if (!where.empty()) ReportText(where, player);
        }
    }
    // Below the high rank the only line with an effect is the code itself, and it ends here too;
    // cheats work from the next line on.
    if (!player->IsHighRank()) {
        if (cheatCodes.Find(text.c_str()) == 1) {
            const std::string line = "Player " + player->name + " enable cheating.";
            ServerLogString(line);
            ServerTrace(line, 1);
            player->SetAccessLevel(kCheatsOn);
            ReportParam146(5, player->id, nullptr);
        }
        return;
    }

    // Code 7 reports a command that was carried out, 6 a "#create" that failed.
    auto done = [&](int code, int id) { ReportParam146(code, id, nullptr); };
    Unit* hero = player->hero;
    if (StartsWith(text, "#create ")) {
        std::string rest = TrimLeft(text.substr(8));
        // The number is cut off first, so "#create 500 gold" leaves "gold" with a count of 500,
        // and "#create gold" adds 1.
        const int count = ParseCount(rest);
        if (!hero) return;
        if (hero->hitPoints <= 0) {
            done(6, player->id);
            return;
        }
        if (Lower(rest) == "gold") {
            // The sum is worked out in 64 bits so that the purse cannot overflow: with 2147483000
            // in it there is room for 647 more. Negative money counts as 0 here.
            const int64_t room = int64_t{INT32_MAX} - std::max(player->money, 0);
            player->AddMoney(static_cast<int32_t>(std::min<int64_t>(std::min(count, kMaxGold), room)), 0);
            done(7, player->id);
            return;
        }
        Item* item = CreateItemFromName(rest);
        // An item without a row is no use and is still owned here, so it is deleted; deleting a
        // null pointer does nothing.
        if (!item || !item->row) {
            delete item;
            done(6, player->id);
            return;
        }
        // Only stackable items take the count, up to 100; any other kind comes as a single piece.
        item->count = static_cast<uint16_t>(item->IsStackable() ? std::min(count, kMaxCount) : 1);
        if (!hero->pack) hero->pack = new ItemList;
        hero->pack->Add(item);
        hero->AddWeight(0);
        ReportUnitChange(hero, player, kAllUnitFields, kFieldFilter, 0, 0);
        done(7, player->id);
        return;
    }
    if (StartsWith(text, "#modify ")) {
        const std::string rest = TrimLeft(text.substr(8));
        const bool self = StartsWith(rest, "self");
        // Both target words have four letters, which is why the change is read from index 4 in
        // either case. The spell changes below work for "self" only.
        if (!self && !StartsWith(rest, "army")) return;
        const std::string mod = TrimLeft(rest.substr(4));
        if (StartsWith(mod, "+god")) {
            if (self) {
                if (!hero) return;
                hero->SetFullProtection();
                ReportUnitChange(hero, nullptr, 0xa31fffff, kFieldFilter, 0, 0);
            } else {
                ForEachUnit(player, [](Unit* u) {
                    u->SetFullProtection();
                    ReportUnitChange(u, nullptr, 0xa31fffff, kFieldFilter, 0, 0);
                });
            }
            done(7, player->id);
        } else if (self && StartsWith(mod, "+spells")) {
            if (!hero || !hero->spellbook) return;
            for (int s = 1; s <= 29; ++s) hero->spellbook->SetSpell(s, new Spell(s));
            ReportUnitChange(hero, player, 0xa31fffff, kFieldFilter, 0, 0);
            done(7, player->id);
        } else if (self && StartsWith(mod, "+spell ")) {
            std::string number = TrimLeft(mod.substr(7));
            const int n = std::atoi(number.c_str());
            // atoi gives 0 for text that is not a number, so the lower bound catches that as well.
            // Valid numbers run from 1 to one below the row count.
            if (!hero || !hero->spellbook || n <= 0 || n >= g_staticData.GetRowCount(CStaticData::Spells)) return;
            hero->spellbook->SetSpell(n, new Spell(n));
            ReportUnitChange(hero, player, 0xa31fffff, kFieldFilter, 0, 0);
            done(7, player->id);
        } else if (StartsWith(mod, "+knowledge")) {
            ReportCreatureKnowledge(0, player);
        }
        return;
    }
    if (StartsWith(text, "#summon ")) {
        if (!hero) return;
        std::string rest = TrimLeft(text.substr(8));
        if (StartsWith(rest, "hero ")) {
            CreateUnitNear(TrimLeft(rest.substr(5)), hero, 1);
            return;
        }
        // A summoned hero is made once and takes no count. Other units are made up to 100 at a
        // time, and the first failure ends the loop, so a name that cannot be made is tried once.
        const int count = std::min(ParseCount(rest), kMaxCount);
        for (int i = 0; i < count; ++i)
            if (!CreateUnitNear(rest, hero, 0)) break;
        return;
    }
    // This and "#kill cheaters" have to be tested before "#kill ", which would otherwise take
    // "all" or "cheaters" for a player's name.
    if (StartsWith(text, "#killall") || StartsWith(text, "#kill all")) {
        if (g_serverAI)
            for (Player* p : g_playerList->Players())
                if (g_serverAI->diplomacyTable.Entry(p->id, player->id) & DiplomacyTable::kWar) p->KillAllUnits();
        done(7, player->id);
        return;
    }
    if (StartsWith(text, "#kill cheaters")) {
        for (Player* p : g_playerList->Players())
            if (p != player && p->IsHighRank()) {
                p->SetAccessLevel(0);
                p->KillAllUnits();
            }
        return;
    }
    if (StartsWith(text, "#kill ")) {
        // An unknown name is passed over without a report; otherwise the report carries the id of
        // the player whose units were killed, not the speaker's.
        if (Player* p = g_playerList->FindByName(TrimLeft(text.substr(6)))) {
            p->KillAllUnits();
            done(7, p->id);
        }
        return;
    }
    if (StartsWith(text, "#pickup all")) {
        if (!hero || !g_world.sacks) return;
        // The sacks are copied out first because the loop removes them from the very list being
        // walked. Each one leaves the world list and the map before the hero takes it, so it is
        // not lying on the ground and picked up at once.
        std::vector<Token*> sacks;
        TokenIterator it;
        for (Token* t = it.First(g_world.sacks); t; t = it.Next()) sacks.push_back(t);
        for (Token* t : sacks) {
            g_world.sacks->Remove(t);
            if (g_serverMap && t->position) g_serverMap->RemoveSack(t);
            hero->PickUpSack(static_cast<Sack*>(t));
        }
        ServerLogString("All sacks picked up");
        done(7, player->id);
        return;
    }
    if (StartsWith(text, "#show map") || StartsWith(text, "#hide map")) {
        ReportParams(GM_ReportShowMap, StartsWith(text, "#show") ? 1 : 0, 0, player);
        done(7, player->id);
        return;
    }
    if (StartsWith(text, "#victory")) {
        // Uses the same report as the map commands, with 2 in place of their 1 for show and 0 for
        // hide.
        ReportParams(GM_ReportShowMap, 2, 0, player);
        return;
    }
    if (StartsWith(text, "#event ")) {
        // Text that is not a number is sent as event 0.
        ReportParams(GM_ReportEvent, std::atoi(TrimLeft(text.substr(7)).c_str()), 0, player);
        return;
    }
}

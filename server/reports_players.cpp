// Reports on players and what they are told: the other players of a game,
// diplomacy, numbered notices, texts and signals, creature knowledge and
// quests.
#include <algorithm>
#include <cstring>
#include <string>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "resources/rle.h"
#include "server/game_server.h"
#include "server/reports.h"
#include "services/server_services.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/unit.h"
#include "worldmap/server_ai.h"

namespace reports {

namespace {

constexpr int kNoticePlayer = 5;
constexpr int kReportedIds = 32;  // g_reportedDiplomacy's side
// WriteRecord fills bytes, while the message holds 16-bit words, so a record takes half as many
// words as bytes.
constexpr uint8_t kQuestWords = Quest::kRecordSize / 2;

uint16_t TargetOf(const Player* p) { return p ? static_cast<uint16_t>(p->id) : 0; }

// Relations have a direction: this is what from holds towards to, and the reverse may differ.
// Without the AI it is 0.
uint8_t Relation(const Player& from, const Player& to) {
    return g_serverAI ? g_serverAI->diplomacyTable.Entry(from.id, to.id) : 0;
}

}  // namespace

void ReportNewPlayer(Player* n) {
    if (!n || !g_playerList) return;
    for (Player* q : g_playerList->Players()) {
        // The newcomer is told about the others here; nothing in this loop tells the others about
        // him.
        if (q == n) continue;
        MsgText& msg = g_textMessage;
        msg.command = GM_ReportNewPlayer;
        msg.SetText(q->name);
        // The colour as the admission gives it, 1-based; byte 2 is 0-based.
        msg.value = static_cast<uint32_t>(static_cast<uint8_t>(q->id)) | static_cast<uint32_t>(q->mapNumber & 0xFF) << 8 |
                    static_cast<uint32_t>(static_cast<uint8_t>(q->colour - 1)) << 16 |
                    static_cast<uint32_t>(q->isComputer == 1 ? 1 : 0) << 24;
        msg.target = static_cast<uint16_t>(n->id);
        g_serverDriver.Send(msg);
        // Sent after the message that introduces the player, since the notice names him by id
        // only.
        if (q->hero && q->hero->questFlags[0] != 0) reports::ReportParam146(kNoticePlayer, q->id, n);
    }
}

void ReportDiplomacy(Player* p) {
    if (!p || !g_playerList) return;
    MsgWordList& msg = g_wordListMessage;
    msg.command = GM_ReportDiplomacy;
    msg.target = static_cast<uint16_t>(p->id);
    // The words are indexed by player id from 0, so a highest id of 17 needs 18 words. Ids without
    // a player stay 0.
    const uint32_t count = static_cast<uint32_t>(g_playerList->MaxPlayerId() + 1);
    msg.count = std::min(count, MsgWordList::kMaxWords);
    std::fill(msg.words.begin(), msg.words.begin() + msg.count, 0);
    for (Player* q : g_playerList->Players()) {
        const uint8_t toQ = Relation(*p, *q), fromQ = Relation(*q, *p);
        if (q->id >= 0 && static_cast<uint32_t>(q->id) < msg.count) {
            // The word starts as p's own relation to q, sign-extended: 0x02 stays 0x0002 and 0x82
            // becomes 0xFF82. The three flags below then add what q holds towards p.
            uint16_t word = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(toQ)));
            if (fromQ & DiplomacyTable::kSharedVision) word |= 0x08;
            if (fromQ & DiplomacyTable::kAlliance) word |= 0x20;
            if (fromQ & DiplomacyTable::kWar) word |= 0x40;
            msg.words[static_cast<size_t>(q->id)] = word;
        }
        // The table of values last told has room for the ids the player
        // list hands out; a pair beyond it is sent but not remembered.
        if (p->id < 0 || p->id >= kReportedIds || q->id < 0 || q->id >= kReportedIds) continue;
        // Low byte p to q, high byte q to p: 0x02 and 0x12 give 0x1202.
        const uint16_t v = static_cast<uint16_t>(toQ | fromQ << 8);
        if (q->isComputer != 1 && q != p && v != g_reportedDiplomacy[p->id][q->id]) {
            std::string line = "Diplomacy changed: " + q->name + " -> " + p->name + " =";
            if (fromQ & DiplomacyTable::kAlliance) line += " Alliance";
            else if (fromQ & DiplomacyTable::kWar) line += " War";
            else line += " Neutrality";
            if (fromQ & DiplomacyTable::kSharedVision) line += " + Vision";
            ServerLogString(line);
        }
        g_reportedDiplomacy[p->id][q->id] = v;
        // The mirrored pair, 0x0212 for 0x1202, is what q's own report will compute, so that
        // report does not log the same change again.
        g_reportedDiplomacy[q->id][p->id] = static_cast<uint16_t>(v >> 8 | v << 8);
    }
    g_serverDriver.Send(msg);
}

void ReportParams(uint8_t command, uint32_t value1, uint32_t value2, Player* p) {
    MsgParams& msg = g_paramsMessage;
    msg.command = command;
    msg.value1 = value1;
    msg.value2 = value2;
    msg.target = TargetOf(p);
    g_serverDriver.Send(msg);
}

void ReportParam146(int code, int value, Player* p) {
    reports::ReportParams(GM_ReportNotice, static_cast<uint32_t>(code), static_cast<uint32_t>(value), p);
}

void ReportMessage182(Player* p, uint32_t value1, uint32_t value2) { ReportParams(GM_ReportEvent, value1, value2, p); }

void ReportSignal(uint8_t command, Player* p) {
    NetMessage& msg = g_netMessage;
    msg.command = command;
    msg.target = TargetOf(p);
    g_serverDriver.Send(msg);
}

void ReportText(std::string_view text, Player* p) {
    MsgText& msg = g_textMessage;
    msg.command = GM_ReportText;
    // Reset because ReportNewPlayer leaves its packed player data in this shared message.
    msg.value = 0;
    msg.SetText(text);
    msg.target = TargetOf(p);
    g_serverDriver.Send(msg);
}

void ReportText147(Player* p) {
    if (!p) return;
    MsgText& msg = g_textMessage;
    msg.command = GM_ReportPlayerKicked;
    msg.value = 0;
    msg.SetText(p->name);
    msg.target = 0;
    g_serverDriver.Send(msg);
}

void ReportCreatureKnowledge(int kind, Player* p) {
    if (!p) return;
    // Kind 0 asks for the whole table, any other kind for its single entry.
    if (kind != 0) {
        if (kind < 0 || kind >= Player::kKnowledgeSize) return;
        MsgNewSegment& msg = g_segmentMessage;
        msg.command = GM_ReportKindKnowledge;
        // The byte as the whole table carries it: the client halves both.
        const uint8_t level = p->knowledge[static_cast<size_t>(kind)];
        // The kind sits in the low 16 bits and the level in the next 8, so kind 5 at level 4 adds
        // 0x00040005; the top byte is left as it was.
        msg.value = (msg.value & 0xFF000000u) | static_cast<uint32_t>(kind & 0xFFFF) | static_cast<uint32_t>(level) << 16;
        msg.target = static_cast<uint16_t>(p->id);
        g_serverDriver.Send(msg);
        return;
    }
    const std::vector<uint8_t> packed = PackRle(p->knowledge.data(), p->knowledge.size());
    // A packed table too large for the message is not sent at all, not even in part.
    if (packed.size() > MsgBytes::kMaxBytes) return;
    MsgBytes& msg = g_bytesMessage;
    msg.command = GM_ReportCreatureKnowledge;
    msg.count = static_cast<uint32_t>(packed.size());
    std::memcpy(msg.bytes.data(), packed.data(), packed.size());
    msg.target = static_cast<uint16_t>(p->id);
    g_serverDriver.Send(msg);
}

void ReportQuests(const QuestList* quests, Player* p, bool isInn) {
    MsgWordList& msg = g_wordListMessage;
    msg.command = isInn ? GM_ReportInnQuests : GM_ReportPlayerQuests;
    msg.target = TargetOf(p);
    msg.count = 0;
    // The count of the quests that follow: the receiver's own.
    msg.Push(0);
    if (quests && p)
        for (const auto& [id, quest] : quests->quests) {
            if (!quest || quest->holder != p->id) continue;
            // A quest needs one word for its kind plus its record, and goes in whole or not at
            // all.
            if (msg.count + 1 + kQuestWords > MsgWordList::kMaxWords) break;
            uint8_t record[Quest::kRecordSize] = {};
            quest->WriteRecord(record);
            msg.Push(static_cast<uint16_t>(quest->Kind()));
            // Low byte first: 0x34, 0x12 becomes 0x1234.
            for (int w = 0; w < kQuestWords; ++w) msg.Push(static_cast<uint16_t>(record[2 * w] | record[2 * w + 1] << 8));
            ++msg.words[0];
        }
    // Sent even when no quest was added; the single word 0 then says that the list is empty.
    g_serverDriver.Send(msg);
}

}  // namespace reports

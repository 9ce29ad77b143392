// Money, notice, knowledge and quest reports: the player's own progress,
// game notices and two map-wide switches.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "net/commands.h"
#include "net/messages.h"
#include "resources/rle.h"
#include "ui/toolkit/ui_host.h"
#include "world/quest.h"
#include "worldmap/cplayer.h"

using namespace reports_client;

namespace {

// Applies the reports on money, notices, quests, creature knowledge, terrain and map sight to the
// view. HandleProgressReport picks the message type by command; notices are put together from
// text-table lines and player names, while both quest reports go through RebuildQuests, on the
// player's list or the inn's. The two knowledge reports write the same array, bounded by
// kKnowledgeBytes, and in network games call reportState afterwards. A quest or knowledge report
// that fails its checks is refused before stored state changes.
constexpr size_t kKnowledgeBytes = 2560;
constexpr size_t kQuestRecord = 28;
constexpr int kQuestKinds = 13;

const CPlayer* Existing(const CGameView& view, uint32_t id) {
    return id < view.players.size() ? view.players[id] : nullptr;
}

std::string Three(const char* a, const std::string& b, const char* c) { return std::string(a) + " " + b + " " + c; }

// The quest area of a word list: a u16 count and 30-byte entries, bounded
// by the words received; unknown kinds are passed over.
void RebuildQuests(CGameView& view, const MsgWordList& r, QuestList& list, int command) {
    const size_t words = std::min<size_t>(r.count, r.words.size());
    // The quest count itself takes the first word.
    if (words < 1) return Refuse(view, command, "count", static_cast<long>(r.count));
    const auto* bytes = reinterpret_cast<const uint8_t*>(r.words.data());
    const size_t size = words * 2;
    const size_t count = size_t(bytes[0] | bytes[1] << 8);
    // Checked by division before the old quests are removed, so a bad count leaves the list alone.
    // 61 words are 122 bytes: (122 - 2) / 30 allows 4 entries, and a count of 5 is refused.
    if (count > (size - 2) / (2 + kQuestRecord)) return Refuse(view, command, "quest count", static_cast<long>(count));
    list.RemoveQuestsOf(0);
    for (size_t i = 0; i < count; ++i) {
        // Entry 1 starts at byte 32, its kind there and its record at 34. Skipping a kind doesn't
        // shift the entries after it.
        const uint8_t* entry = bytes + 2 + i * (2 + kQuestRecord);
        const int kind = entry[0] | entry[1] << 8;
        if (kind < 1 || kind > kQuestKinds) continue;
        Quest* quest = CreateQuestByKind(kind);
        if (!quest) continue;
        quest->SetFromRecord(entry + 2);
        list.AddQuest(quest);
    }
}

}  // namespace

void CGameView::HandleProgressReport(NetMessage& m) {
    const uint8_t command = m.command;
    switch (command) {
        case GM_ReportMoney: {
            const auto& r = static_cast<MsgParams&>(m);
            if (!ownPlayer) return;
            const int money = static_cast<int>(r.value1);
            // Has to run before the new sum is stored: from 100 to 130 it announces 30. Shown only
            // when screen flag 1 is the sole one set and value2 is 0.
            if (ScreenFlags() == 1 && money > ownPlayer->money && r.value2 == 0) {
                char line[192];
                std::snprintf(line, sizeof line, "%s %d %s", MainLine(88), money - ownPlayer->money, MainLine(89));
                Notice(*this, line, 1, 3000);
            }
            ownPlayer->money = money;
            // CarriedList keeps the money heap as the hero's last item; its count is a copy and
            // has to follow. IsMoney guards against a pack without a heap.
            if (ownHero && !ownHero->items.empty() && ownHero->items.back()->IsMoney()) ownHero->items.back()->count = money;
            return;
        }
        case GM_ReportNotice: {
            const auto& r = static_cast<MsgParams&>(m);
            const uint32_t kind = r.value1, value = r.value2;
            // Depending on kind, value is a player id or a plain number; for a number the name
            // found here goes unused.
            const CPlayer* player = Existing(*this, value);
            const std::string name = player ? player->name.c_str() : "";
            switch (kind) {
                case 1:
                    if (g_bPacketTrace) Notice(*this, MainLine(129), 0, 3000);
                    break;
                case 2:
                    if (value < 1000)
                        Notice(*this, MainLine(static_cast<int>(value) + (ownHero && ownHero->IsCaster() ? 134 : 129)), 0, 3000);
                    break;
                case 3:
                    if (player && player != ownPlayer) Notice(*this, Three(MainLine(204), name, MainLine(205)), 0, 5000);
                    break;
                case 4:
                    if (player)
                        Notice(*this, player == ownPlayer ? Three(MainLine(208), name, MainLine(209))
                                                          : Three(MainLine(206), name, MainLine(207)),
                               0, 5000);
                    break;
                case 5:
                case 6:
                case 7:
                    if (player) {
                        // Kinds 5, 6 and 7 use the line pairs 221/222, 223/224 and 225/226.
                        const int first = 221 + 2 * static_cast<int>(kind - 5);
                        Notice(*this, Three(MainLine(first), name, MainLine(first + 1)), 0, 5000);
                    }
                    break;
                case 8: {
                    char line[192];
                    std::snprintf(line, sizeof line, "%s %u %s", PatchLine(83), value, PatchLine(84));
                    Notice(*this, line, 0, 5000);
                    break;
                }
                default:
                    break;
            }
            // Rests on the screen flag alone, so the sound plays for a kind that showed no line
            // too.
            if (ScreenFlags() & 1) PlayNotice();
            return;
        }
        case GM_ReportPlayerKicked: {
            const std::string text(static_cast<MsgText&>(m).Text());
            Notice(*this, std::string(PatchLine(78)) + " " + text + " " + PatchLine(79), 0, 5000);
            PlayNotice();
            return;
        }
        case GM_ReportKill: {
            const auto& r = static_cast<MsgParams&>(m);
            // Both must still be in the player table, or no line is shown.
            const CPlayer* a = Existing(*this, r.value1);
            const CPlayer* b = Existing(*this, r.value2);
            if (!a || !b) return;
            Notice(*this,
                   std::string(PatchLine(80)) + " " + a->name.c_str() + " " + PatchLine(81) + " " + b->name.c_str() + " " +
                       PatchLine(82),
                   0, 5000);
            return;
        }
        case GM_ReportStructures: {
            const auto& r = static_cast<MsgWordList&>(m);
            ApplyTerrainRuns(r.words.data(), std::min<size_t>(r.count, r.words.size()));
            return;
        }
        case GM_ReportShowMap: {
            const uint32_t v = static_cast<MsgParams&>(m).value1;
            if (v == 0) {
                // Only the sight switch goes back; tile bits set by value 1 stay.
                wholeMapSight = 0;
            } else if (v == 1) {
                wholeMapSight = 1;
                // Sets the top two bits of each tile and keeps the rest: 0x0123 becomes 0xC123.
                if (levelMap)
                    for (uint16_t& t : levelMap->tiles) t |= 0xC000;
                fogChanged = 1;
            } else if (v == 2) {
                UiMainWindow().PostMessage(1072, 0, 0);
            }
            return;
        }
        case GM_ReportKindKnowledge: {
            const uint32_t v = static_cast<MsgNewSegment&>(m).value;
            // The low half is the index and the next byte the new value: 0x00050010 stores 5 at
            // index 16.
            const uint32_t index = v & 0xFFFF;
            if (index >= kKnowledgeBytes) return Refuse(*this, command, "index", static_cast<long>(index));
            creatureKnowledge[index] = static_cast<uint8_t>(v >> 16);
            if (Role() != NetworkRole::kSinglePlayer && g_reportHooks.reportState) g_reportHooks.reportState();
            return;
        }
        case GM_ReportCreatureKnowledge: {
            const auto& r = static_cast<MsgBytes&>(m);
            std::vector<uint8_t> out;
            // Unpacked into a separate buffer, so a failure leaves the known bytes as they were.
            const RleResult res = UnpackRle(r.bytes.data(), std::min<size_t>(r.count, r.bytes.size()), out, 1u << 20);
            if (!res.ok) return Refuse(*this, command, "packed bytes", static_cast<long>(r.count));
            // A shorter result replaces only the front of the array and a longer one is cut at
            // 2560 bytes.
            if (!out.empty()) std::memcpy(creatureKnowledge, out.data(), std::min(out.size(), kKnowledgeBytes));
            if (Role() != NetworkRole::kSinglePlayer && g_reportHooks.reportState) g_reportHooks.reportState();
            return;
        }
        case GM_ReportPlayerQuests:
            if (quests) RebuildQuests(*this, static_cast<MsgWordList&>(m), *quests, command);
            return;
        case GM_ReportInnQuests:
            // Needs the screen with flag 4 and a list from the hook; otherwise the report is
            // dropped.
            if ((ScreenFlags() & 4) && g_reportHooks.innQuests)
                if (QuestList* list = g_reportHooks.innQuests())
                    RebuildQuests(*this, static_cast<MsgWordList&>(m), *list, command);
            return;
        default:
            return;
    }
}

// Player, chat and diplomacy reports: who plays, how they stand toward the
// own player, and what they say.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "client/effects/message_log.h"
#include "client/objects/game_object.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "net/commands.h"
#include "net/messages.h"
#include "platform/messages.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

using namespace reports_client;

namespace {

// Keeps the table of players, and the own player's relations to them, in step with the server, and
// shows chat. The table is indexed by player id, with null for ids not in use, and the other
// commands look players up in it: until a player is reported, its chat shows without a name. The
// first player reported becomes ownPlayer, which diplomacy needs. Changes to the table or the
// relations end with PlayersChanged, so the list and main window are told once the new state
// stands.
constexpr size_t kMaxRelationWords = 256;

CPlayer* PlayerOf(CGameView& view, uint32_t id) { return id < view.players.size() ? view.players[id] : nullptr; }

void PlayersChanged() {
    if (g_reportHooks.refreshPlayerList) g_reportHooks.refreshPlayerList();
    UiMainWindow().SendMessage(platform::UM_PLAYERS_CHANGED, 0, 0);
}

std::string Around(const char* before, const std::string& name, const char* after) {
    return std::string(before) + " " + name + " " + after;
}

}  // namespace

void CGameView::HandlePlayerReport(NetMessage& m) {
    const uint8_t command = m.command;
    switch (command) {
        case GM_ReportText: {
            const auto& r = static_cast<MsgText&>(m);
            // Low byte sender, next byte kind: 0x0203 is sender 3 with kind 2, shown in colour 3.
            // Sender 0 or an unknown id gives a plain notice.
            const uint32_t senderId = r.value & 0xFF, kind = (r.value >> 8) & 0xFF;
            const std::string text(r.Text());
            CPlayer* sender = senderId ? PlayerOf(*this, senderId) : nullptr;
            if (sender) {
                if (!(ownPlayer && ownPlayer->HidesChatOf(static_cast<int>(senderId)))) {
                    const std::string line = std::string(sender->name.c_str()) + ": " + text;
                    if (g_messageColorsOn) {
                        static constexpr int kChatColour[4] = {2, 4, 3, 5};
                        Notice(*this, line, kind < 4 ? kChatColour[kind] : 0, 10000);
                    } else if (messageLog) {
                        messageLog->AddText(line.c_str(), g_playerTextColours[sender->colour & 15], 10000);
                    }
                    PlayNotice();
                }
            } else {
                Notice(*this, text, 0, 10000);
            }
            UiMainWindow().SendMessage(platform::UM_CHAT_SHOWN, 0, 0);
            return;
        }
        case GM_ReportNewPlayer: {
            const auto& r = static_cast<MsgText&>(m);
            // Packed value: 0x01020305 gives id 5, map number 3, 2 for CPlayerIdName and, from bit
            // 24, player flag 1. Bit 25 goes to the playerInfo hook.
            const uint32_t id = r.value & 0xFF;
            CPlayer* player = PlayerOf(*this, id);
            // A known player is updated in place, since ownPlayer and object owners point to it.
            if (!player) {
                player = new CPlayer(CPlayer::CPlayerIdName(static_cast<int>(id), static_cast<int>((r.value >> 16) & 0xFF)));
                player->mapNumber = static_cast<int>((r.value >> 8) & 0xFF);
            }
            if (r.value & (1u << 24))
                player->flags |= 1;
            else
                player->flags &= ~1;
            player->name = CString(std::string(r.Text().substr(0, 31)).c_str());
            if (players.size() <= id) players.resize(id + 1, nullptr);
            players[id] = player;
            bool first = !ownPlayer;
            // Entry 0 is left out, and the new player is already in the table, so it must not
            // count as another one.
            for (size_t i = 1; i < players.size() && first; ++i) first = !players[i] || players[i] == player;
            if (first && !ownPlayer) {
                if (g_reportHooks.playerInfo) g_reportHooks.playerInfo((r.value >> 25) & 1);
                ownPlayer = player;
                if (player->relations.size() <= id) player->relations.resize(id + 1, 0);
                player->relations[0] = 0;
                player->relations[id] = CPlayer::kSelfRelation;
            } else if (ownPlayer && player != ownPlayer) {
                // Anyone else starts at relation 1 or 0 by player flag 1, until the next diplomacy
                // report replaces the whole list.
                if (ownPlayer->relations.size() <= id) ownPlayer->relations.resize(id + 1, 0);
                ownPlayer->relations[id] = (player->flags & 1) ? 1 : 0;
            }
            PlayersChanged();
            return;
        }
        case GM_ReportDeletePlayer: {
            const uint32_t id = static_cast<MsgParams&>(m).value1;
            CPlayer* player = PlayerOf(*this, id);
            // Losing the own player means the connection is gone; the table is left as it is and
            // the main window is told.
            if (player && player == ownPlayer) {
                UiMainWindow().PostMessage(platform::UM_CONNECTION_LOST, 0, 0);
                return;
            }
            if (id >= players.size() || id == 0) return;
            // Ids are gathered first because deleting objects inside the loop would change the map
            // being walked.
            std::vector<uint16_t> gone;
            for (auto& [objectId, object] : objects)
                if (player && object->owner == player) gone.push_back(objectId);
            for (uint16_t objectId : gone) {
                if (FindObject(objectId)->selected) {
                    if (g_reportHooks.releaseSpellBarItem) g_reportHooks.releaseSpellBarItem();
                    SendTo(panels.commandPanel, platform::UM_COMMAND_RESET, 0, 0);
                }
                DeleteObject(objectId);
            }
            UpdateSelection();
            // The player goes after its objects, which point to it as owner. The slot stays as
            // null so that other ids keep their index.
            delete players[id];
            players[id] = nullptr;
            PlayersChanged();
            return;
        }
        case GM_ReportDiplomacy: {
            const auto& r = static_cast<MsgWordList&>(m);
            if (!ownPlayer) return;
            const size_t count = std::min<size_t>({r.count, r.words.size(), kMaxRelationWords});
            // Compares before the old list is replaced below. Ids under 16 and players with flag 1
            // change without a notice.
            for (size_t id = 16; id < count && id < ownPlayer->relations.size(); ++id) {
                CPlayer* player = PlayerOf(*this, static_cast<uint32_t>(id));
                if (!player || (player->flags & 1)) continue;
                const uint16_t before = ownPlayer->relations[id], after = r.words[id];
                const std::string name = player->name.c_str();
                struct Change {
                    uint16_t flag;
                    bool patch;
                    int gained, lost;
                };
                static constexpr Change kChanges[] = {{0x8, true, 70, 72}, {0x40, false, 148, 146}, {0x20, false, 142, 144}};
                for (const Change& c : kChanges) {
                    if ((before & c.flag) == (after & c.flag)) continue;
                    const int n = (after & c.flag) ? c.gained : c.lost;
                    const char* a = c.patch ? PatchLine(n) : MainLine(n);
                    const char* b = c.patch ? PatchLine(n + 1) : MainLine(n + 1);
                    Notice(*this, Around(a, name, b), 0, 3000);
                    PlayNotice();
                }
            }
            ownPlayer->relations.assign(r.words.begin(), r.words.begin() + static_cast<ptrdiff_t>(count));
            PlayersChanged();
            return;
        }
        default:
            return;
    }
}

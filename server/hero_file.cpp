// Hero files, the server's uses: writing a joined hero, building one from
// an uploaded or stored file image.
#include "server/hero_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "net/messages.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "server/game_server.h"
#include "server/save_game.h"
#include "services/server_services.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

bool Refuse(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// A new hero's movement record, facing a random way.
UnitPathState* FreshPathState(Unit* unit) {
    auto* ps = new UnitPathState;
    // Both angles start equal, so the fresh record has no turn left to make.
    ps->angle = static_cast<uint8_t>(RandomInt(128) + 64);
    ps->desiredAngle = ps->angle;
    ps->SetPassMask(unit);
    return ps;
}

}  // namespace

// The campaign block moves as raw bytes: WriteHeroFile passes knowledge.data() without a length,
// and CreateHeroFromImage copies knowledge.size() bytes out of the block. Unequal sizes would make
// one of them run past its end.
static_assert(Player::kKnowledgeSize == kHeroCampaignBytes, "a hero file's campaign block is its player's creature knowledge");

// Ids 7 and 9 give "7_9.k2c". The empty folder is tested before the safety check, since it means
// the working directory and not a refusal. The result also serves as the key of heroFilesWritten_,
// so a hero's path has to come from here everywhere.
std::string HeroFilePath(const Player& player) {
    const std::string file = std::to_string(player.heroId[0]) + "_" + std::to_string(player.heroId[1]) + ".k2c";
    if (player.characterFolder.empty()) return file;
    if (!IsSafeCharacterFolder(player.characterFolder)) return {};
    return CharacterFolderPath(player.characterFolder) + "/" + file;
}

void PackHeroEquipment(Unit& hero, MsgItemList& out) {
    out.ownerId = static_cast<uint16_t>(hero.id);
    out.listKind = 1;
    out.itemCount = 0;
    out.first = 0;
    out.usedBytes = 0;
    // An empty slot is packed as this blank item and not left out, because a record's place in the
    // list is what tells its slot. itemCount stays 0 here, so a reader has to go by usedBytes.
    Item empty;
    auto pack = [&](Item* item) { (item ? item : &empty)->PackInto(out, false); };
    pack(hero.weapon);
    pack(hero.shield);
    auto* humanoid = dynamic_cast<Humanoid*>(&hero);
    for (int slot = 3; slot <= Armor::kMaxPart; ++slot)
        pack(humanoid ? humanoid->equipment[static_cast<size_t>(slot)] : nullptr);
    out.first = 0x0FFF;
}

// Stops at the first item that does not fit, so the list holds the front of the pack in order and
// itemCount covers just the items that went in. A hero without a pack gives an empty list and
// true.
bool PackHeroBackpack(Unit& hero, MsgItemList& out) {
    out.ownerId = static_cast<uint16_t>(hero.id);
    out.listKind = 2;
    out.itemCount = 0;
    out.first = 0;
    out.usedBytes = 0;
    if (!hero.pack) return true;
    for (Item* item : hero.pack->Items()) {
        if (!item->PackInto(out, false)) return false;
        ++out.itemCount;
    }
    return true;
}

HeroHeader MakeHeroHeader(const Unit& hero, const Player& player) {
    HeroHeader h;
    h.heroFileIds[0] = player.heroId[0];
    h.heroFileIds[1] = player.heroId[1];
    h.SetName(player.name);
    const bool female = hero.subtype == Humanoid::kFemaleFighter || hero.subtype == Humanoid::kFemaleMage;
    // The two bits are independent: a female mage carries both, a male fighter neither.
    // CreateHeroFromImage picks the template and the subtype back out of them.
    h.kind = static_cast<uint8_t>((female ? HeroHeader::kFemale : 0) | (hero.IsMage() ? HeroHeader::kMage : 0));
    h.pictureFlags = hero.variant;
    if (const auto* humanoid = dynamic_cast<const Humanoid*>(&hero))
        h.skillByte = static_cast<uint8_t>(humanoid->skillExperience[0]);
    h.side = player.side;
    return h;
}

HeroStatistics MakeHeroStatistics(const Unit& hero, const Player& player) {
    HeroStatistics s;
    s.statistics = {player.kills, player.heroKills, player.statistic4, player.deaths};
    s.money = player.money;
    // The attributes are stored according to the hero's kind, so a header is made here for its
    // kind byte alone.
    StoreHeroAttributeValues(MakeHeroHeader(hero, player).kind, {hero.body, hero.reaction, hero.mind, hero.spirit}, s);
    s.spellMask = hero.spellbook ? hero.spellbook->GetSpellMask() : 0;
    s.autoSpell = hero.aiState ? hero.aiState->preferredSpell : 0;
    // Entry 0 of the unit's skills travels in the header's skillByte, so the records are shifted
    // by one: s.skillExperience[0] takes the unit's entry 1, and [4] takes entry 5.
    if (const auto* humanoid = dynamic_cast<const Humanoid*>(&hero))
        for (int k = 0; k < 5; ++k) s.skillExperience[static_cast<size_t>(k)] = humanoid->skillExperience[static_cast<size_t>(k + 1)];
    return s;
}

// Works in two stages. Everything that can refuse the file, from the blocks to the template, is
// tested first; only then are the player's money, counters, side and knowledge overwritten. A null
// result therefore leaves the player as he was, and a new check belongs before that point. The
// caller owns the returned hero.
Human* CreateHeroFromImage(const uint8_t* bytes, size_t size, Player& player, bool& suspect, std::string* error) {
    suspect = false;
    HeroFileReader reader;
    std::string why;
    if (!reader.Read(bytes, size, &why)) {
        Refuse(error, why);
        return nullptr;
    }
    if (!reader.header || !reader.statistics || !reader.equipment) {
        Refuse(error, "the header, statistics or equipment block is missing");
        return nullptr;
    }
    const HeroHeader& h = *reader.header;
    const HeroStatistics& s = *reader.statistics;
    // Experience no play reaches, or a sum that would wrap past the map's
    // range, is a file this server did not write.
    if (!HeroExperienceInRange(s, &why)) {
        Refuse(error, why);
        return nullptr;
    }

    // The items first: a file with an item the tables lack makes no hero.
    // A record of no pieces is left out, and the rest of the file kept.
    std::vector<std::unique_ptr<Item>> worn, carried;
    auto leftOut = [&](const std::string& where, const HeroItemCursor& at) {
        ServerLogString("Hero file of " + player.name + ": " + where + ": " + at.error + ", left out");
    };
    HeroItemCursor cursor{reader.equipment->buffer.data(), reader.equipment->usedBytes, 0, {}};
    // Ends after twelve slots or at the end of the used bytes, so a short block just leaves the
    // later slots bare. A null item has two meanings: with cursor.skipped set only that record is
    // dropped, otherwise the whole file is refused.
    for (int slot = 0; slot < 12 && !cursor.AtEnd(); ++slot) {
        Item* item = HeroItemDecode(nullptr, cursor);
        if (!item && cursor.skipped) {
            leftOut("equipment slot " + std::to_string(slot + 1), cursor);
            continue;
        }
        if (!item) {
            Refuse(error, "equipment slot " + std::to_string(slot + 1) + ": " + cursor.error);
            return nullptr;
        }
        worn.emplace_back(item);
    }
    if (reader.backpack) {
        HeroItemCursor pack{reader.backpack->buffer.data(), reader.backpack->usedBytes, 0, {}};
        // Runs on the used bytes, not on the list's itemCount. n also counts the records left out,
        // so after a dropped item 2 the next one is still reported as item 3.
        for (int n = 1; !pack.AtEnd(); ++n) {
            Item* item = HeroItemDecode(nullptr, pack);
            if (!item && pack.skipped) {
                leftOut("backpack item " + std::to_string(n), pack);
                continue;
            }
            if (!item) {
                Refuse(error, "backpack item " + std::to_string(n) + ": " + pack.error);
                return nullptr;
            }
            carried.emplace_back(item);
        }
    }

    auto hero = std::make_unique<Human>(HeroTemplateName(h.kind), 1, 1);
    // A subtype of 0 is taken as the sign that the template was not found.
    if (hero->subtype == 0) {
        Refuse(error, std::string("the rules have no template ") + HeroTemplateName(h.kind));
        return nullptr;
    }
    const bool female = h.kind & HeroHeader::kFemale;
    // Counts on each female subtype coming right after the male one. IsMage is asked of the unit
    // as the template made it, before its subtype is replaced.
    hero->subtype = static_cast<uint16_t>((hero->IsMage() ? Humanoid::kMaleMage : Humanoid::kMaleFighter) + (female ? 1 : 0));
    SetHeroFromRecords(*hero, h, s);
    // Needed before the test of maxMana below, which decides whether the hero gets a spellbook at
    // all.
    hero->RecalcStats();
    if (hero->maxMana > 0) {
        hero->flags |= Unit::kHasSpellbook | Unit::kMage;
        delete hero->spellbook;
        hero->spellbook = new Spellbook;
        // Bit number and spell id are the same: a mask of 6 has bits 1 and 2 set and gives spells
        // 1 and 2. Bit 0 is not read.
        for (int id = 1; id <= 29; ++id)
            if ((s.spellMask >> id) & 1u) hero->spellbook->SetSpell(id, new Spell(id));
        if (!hero->aiState) hero->aiState = new UnitAIState;
        hero->aiState->preferredSpell = IsValidSpellId(static_cast<int>(s.autoSpell)) ? static_cast<uint8_t>(s.autoSpell) : 0;
    }
    hero->name = player.name;
    player.money = s.money;
    player.kills = s.statistics[0];
    player.heroKills = s.statistics[1];
    player.statistic4 = s.statistics[2];
    player.deaths = s.statistics[3];
    player.side = h.side;
    // The file keeps what he knows of the creatures between games: taken
    // back here, or the next write would put nothing in its place.
    if (reader.campaign) std::copy(reader.campaign, reader.campaign + player.knowledge.size(), player.knowledge.begin());

    // The template's gear makes way before the file's goes on. The new pack has to exist before
    // the loop below, which puts into it what UseItem hands back.
    hero->TakeOffAll();
    delete hero->pack;
    hero->pack = new ItemList;
    for (auto& item : worn) {
        if (item->suspect) suspect = true;
        // An item with packed id 0 is not put on; it stays with its unique_ptr and is freed along
        // with the list.
        if (item->GetPackedId() == 0) continue;
        // release gives the item away, so whatever comes back must be put somewhere: it goes to
        // the pack.
        Item* left = hero->UseItem(item.release());
        if (left) hero->pack->Add(left);
    }
    for (auto& item : carried) {
        if (item->suspect) suspect = true;
        hero->pack->Add(item.release());
    }
    if (suspect) hero->suspectItems = 1;

    delete hero->pathState;
    hero->pathState = FreshPathState(hero.get());
    // The AI state is replaced by a fresh one, so the chosen spell is carried across by hand.
    const uint8_t autoSpell = hero->aiState ? hero->aiState->preferredSpell : 0;
    delete hero->aiState;
    hero->aiState = new UnitAIState;
    hero->aiState->preferredSpell = autoSpell;
    delete hero->position;
    hero->position = new MapPos;
    hero->actionTarget = nullptr;
    hero->lastAttacker = nullptr;
    hero->reservedLink = nullptr;
    hero->ResetAction();
    // Calculated a second time now that the items are on. Hit points and mana are filled after it,
    // so that they match the final maxima.
    hero->RecalcStats();
    hero->hitPoints = hero->maxHitPoints;
    hero->mana = hero->maxMana;
    hero->flags = static_cast<uint8_t>(hero->flags & ~Unit::kOffMap);
    hero->seenByPlayers = 0;
    hero->reportedSeenBy = 0;
    hero->seenBy = player.scanMask;
    return hero.release();
}

Human* GameServer::CreateHeroFromFile(const MsgBytes& image, Player* player, bool* suspect) {
    if (!player) return nullptr;
    bool marked = false;
    std::string error;
    // The message's own count is held to the size of its buffer, so the reader is not sent past
    // the end. suspect may be null, which is why a local takes the answer first.
    Human* hero = CreateHeroFromImage(image.bytes.data(), std::min<size_t>(image.count, image.bytes.size()), *player,
                                      marked, &error);
    if (!hero) ServerLogString("Hero file of " + player->name + " refused: " + error);
    if (suspect) *suspect = marked;
    return hero;
}

// Asked for by name, so it writes even an unchanged hero and logs a refused folder.
void GameServer::WriteHeroFileOf(Unit* hero) { WriteHeroFile(hero, true); }

void GameServer::WriteChangedHeroFiles() {
    if (!g_playerList || noHeroFiles != 0 || multiplayer != 1) return;
    for (Player* p : g_playerList->Players())
        if (!p->isComputer && p->hero) WriteHeroFile(p->hero, false);
}

// Drops the remembered image of each path that no present human player's hero uses. A hero who
// comes back later is then compared with nothing and written afresh. Without a player list
// everything is forgotten.
void GameServer::ForgetWrittenHeroFiles() {
    std::set<std::string> live;
    if (g_playerList)
        for (Player* p : g_playerList->Players())
            if (!p->isComputer && p->hero) live.insert(HeroFilePath(*p));
    std::erase_if(heroFilesWritten_, [&](const auto& entry) { return !live.count(entry.first); });
}

void GameServer::WriteHeroFile(Unit* hero, bool always) {
    if (!hero || noHeroFiles != 0 || multiplayer != 1) return;
    Player* player = hero->owner;
    // Only the unit its owner counts as his hero is written, not another unit that he owns.
    if (!player || player->hero != hero || player->isComputer) return;
    const std::string path = HeroFilePath(*player);
    if (path.empty()) {
        // Told when asked for, not on every tick that looks.
        if (always)
            ServerLogString("Hero of " + player->name + ": character folder \"" + player->characterFolder + "\" refused");
        return;
    }
    const HeroHeader header = MakeHeroHeader(*hero, *player);
    const HeroStatistics statistics = MakeHeroStatistics(*hero, *player);
    // Shared by all calls and refilled each time. Bytes past usedBytes may be left from an earlier
    // hero, so the comparison below must take only the used part.
    static MsgItemList equipment, backpack;
    PackHeroEquipment(*hero, equipment);
    const bool packFits = PackHeroBackpack(*hero, backpack);
    // What the file will hold, to tell whether it holds it already. Made in
    // the same buffer every tick: a tick's look allocates nothing.
    std::vector<uint8_t>& image = heroImage_;
    // Zeroed first, so that a byte Encode might not set cannot make two equal heroes look
    // different.
    image.assign(HeroHeader::kSize + HeroStatistics::kSize, 0);
    header.Encode(image.data());
    statistics.Encode(image.data() + HeroHeader::kSize);
    image.insert(image.end(), player->knowledge.begin(), player->knowledge.end());
    for (const MsgItemList* list : {&equipment, &backpack}) {
        const size_t used = std::min<size_t>(list->usedBytes, MsgItemList::kBufferSize);
        // The count goes in low byte first: 300 becomes 44, then 1.
        image.push_back(static_cast<uint8_t>(list->itemCount));
        image.push_back(static_cast<uint8_t>(list->itemCount >> 8));
        image.insert(image.end(), list->buffer.begin(), list->buffer.begin() + static_cast<long>(used));
    }
    // A path not seen before gets an empty entry here, which never equals the image, so its first
    // look writes the file.
    std::vector<uint8_t>& written = heroFilesWritten_[path];
    if (!always && written == image) return;
    if (!packFits) ServerLogString("Hero " + hero->name + ": the pack does not fit its file, the rest is left out");
    if (!player->characterFolder.empty()) {
        // Made in its exact name: a folder of an account that differs only
        // by letter case is another account's.
        platform::MakeDirectories(platform::ResolvePath("chr"));
        ::mkdir(CharacterFolderPath(player->characterFolder).c_str(), 0755);
    }
    // The leading :: picks the free function over this method of the same name. The image is
    // remembered only on success, so a failed write is tried again at the next look.
    if (::WriteHeroFile(path, &header, &statistics, player->knowledge.data(), &equipment, &backpack, nullptr, 0))
        written = image;
}

// The hook for stored bytes goes through the same builder as CreateHeroFromFile, so both sources
// meet the same checks. A null player returns before suspect is set.
void InstallHeroFileReader(GameServer& server) {
    server.heroFileReader = [](GameServer& s, Player* player, const std::vector<uint8_t>& bytes, bool& suspect) -> Unit* {
        if (!player) return nullptr;
        std::string error;
        Human* hero = CreateHeroFromImage(bytes.data(), bytes.size(), *player, suspect, &error);
        if (!hero) ServerLogString("Hero file of " + player->name + " refused: " + error);
        (void)s;
        return hero;
    };
}

/*
 * Keeps the hero a player takes into a game: the values in memory, the character files they come
 * from and the preview unit that shows them. ListFiles gathers the usable files of the current
 * server, SelectHero loads one into the profile and the preview, and AddNewHero starts a hero that
 * has no file yet. The Report methods and SetClan write parts of the current file, and do nothing
 * to it in single player or while no file is current. The index, the names and the file names must
 * stay in step, since the index decides which file is written. WaitForServer finally hands the
 * hero to the server and waits until it is placed.
 */
#include "shell/core/character_profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "records/hero_file.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/server_wait.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"
#include "world/humanoid.h"
#include "world/item.h"

namespace shell {

// The two blocks that MakeRecords fills from the profile for writing.
struct CCharacterProfile::Records {
    HeroHeader header;
    HeroStatistics statistics;
};

namespace {

constexpr int kNewHeroLine = 120;
// Clan numbers run from 0, which SetClan uses for none, to this one.
constexpr int32_t kLargestClan = 16;
constexpr int kStartingLevel = 20;
constexpr uint32_t kServerWaitMs = 15000;
// The session error of a hero the server did not place.
constexpr uint32_t kHeroTimeOut = 4104;
// Far above any file the codec writes: a larger one is not read at all.
constexpr uintmax_t kLargestFile = 1u << 20;

// The file's blocks with a header and statistics, or false with the reason.
bool ReadCharacterFile(const std::string& name, HeroFileReader& reader, std::string& error) {
    const std::string path = platform::ResolvePath(name);
    std::error_code ec;
    // The size is checked before any reading, so a huge file costs no memory.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return error = ec.message(), false;
    if (size > kLargestFile) return error = "larger than any character file", false;
    std::vector<uint8_t> bytes;
    try {
        bytes = platform::ReadWholeFile(path);
    } catch (const CException& e) {
        return error = e.what(), false;
    }
    if (reader.Read(bytes.data(), bytes.size(), &error) != 1) {
        // Callers recognise a refusal by its text, so a failed read without a reason must be given
        // one.
        if (error.empty()) error = "not a character file";
        return false;
    }
    // Both blocks are required here because the callers use them without checking again.
    if (!reader.header || !reader.statistics) return error = reader.header ? "no statistics" : "no header", false;
    return true;
}

// The values the profile takes from a file, each within what the game
// makes; the reason for the first that is not.
std::string CheckValues(const HeroHeader& h, const HeroStatistics& s, const std::array<int32_t, 4>& attributes) {
    if (h.Name().empty()) return "no hero name";
    // A stored skill of 0 passes, as SelectHero turns it into 1.
    if (h.skillByte > 5) return "starting skill " + std::to_string(h.skillByte) + " is not 1-5";
    if (h.side > kLargestClan) return "clan number " + std::to_string(h.side) + " is not 0-16";
    if (s.money < 0) return "negative money";
    for (int32_t c : s.statistics)
        if (c < 0) return "a negative counter";
    // Starting at 1 also keeps a loaded hero from having 0 as its first attribute, which
    // BuildPreview reads as "use the template's values".
    for (int32_t a : attributes)
        if (a < 1 || a > 255) return "attribute value " + std::to_string(a) + " is not 1-255";
    for (int32_t x : s.skillExperience)
        if (x < 0) return "negative skill experience";
    return {};
}

// Why the profile does not take a file it read, or "": its values out of
// range or its shortcut block cut short. `attributes` and `shortcuts` get
// what it would take.
std::string Refusal(const HeroFileReader& reader, const std::string& file, std::array<int32_t, 4>& attributes,
                    std::array<CShortcut, CCharacterProfile::kShortcuts>& shortcuts) {
    attributes = HeroAttributeValues(reader.header->kind, *reader.statistics);
    std::string fault = CheckValues(*reader.header, *reader.statistics, attributes);
    // A file without a shortcut block is accepted, and the caller's shortcuts are then left
    // untouched.
    if (!fault.empty() || !reader.extra) return fault;
    const uint8_t* cursor = reader.extra;
    const uint8_t* end = reader.extra + reader.extraLength;
    // Every shortcut must load; each Load moves the cursor on to the next one.
    for (CShortcut& k : shortcuts)
        if (!k.Load(cursor, end, file + " shortcut block")) return "shortcut block cut short";
    return {};
}

// The name and the clan of a names entry "name|clan", each as the unit's
// fields hold them.
std::string Field(const std::string& text) { return text.substr(0, CCharacterProfile::kUnitNameChars); }
// "Ann|Red" gives "Ann", and an entry without a bar is all name.
std::string NamePart(const std::string& entry) { return Field(entry.substr(0, entry.find('|'))); }
std::string ClanPart(const std::string& entry) {
    const size_t bar = entry.find('|');
    return bar == std::string::npos ? std::string() : Field(entry.substr(bar + 1));
}

// One character less than the header's name field, measured on an empty header so that the limit
// follows the field.
std::string CutName(const std::string& name) { return name.substr(0, HeroHeader().playerName.size() - 1); }

// A file whose time cannot be read counts as 0 and so sorts as the oldest.
uintmax_t WriteTime(const std::string& name) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(platform::ResolvePath(name), ec);
    return ec ? 0 : static_cast<uintmax_t>(t.time_since_epoch().count());
}

}  // namespace

CCharacterProfile::CCharacterProfile() = default;

// The low half of the id comes first, then the high half: 8589934597, which is 2 times 2^32 plus
// 5, becomes "5_2.k2c".
std::string CCharacterProfile::FileNameOf(uint64_t id) {
    return std::to_string(static_cast<uint32_t>(id)) + "_" + std::to_string(static_cast<uint32_t>(id >> 32)) + ".k2c";
}

// A view set on the profile goes before the game's global one. SinglePlayer and Hello follow the
// same pattern with their own overrides.
CGameView* CCharacterProfile::View() const { return view ? view : g_gameView; }

bool CCharacterProfile::SinglePlayer() const {
    return isSinglePlayer ? isSinglePlayer() : UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer;
}

uint32_t CCharacterProfile::Hello() const {
    if (serverHello) return serverHello();
    const CGameView* v = View();
    return v ? static_cast<uint32_t>(v->serverHello) : 0;
}

CUnit* CCharacterProfile::Preview() const {
    CGameView* v = View();
    return v ? v->ownHero : nullptr;
}

// Makes sure that there is a unit to show the hero on, creating it as object 1 if the view has no
// own hero. It returns null only without a view.
CUnit* CCharacterProfile::EnsurePreview() {
    CGameView* v = View();
    if (!v) return nullptr;
    if (!v->ownHero) {
        // Frees whatever holds number 1 before the new unit takes that place; otherwise the old
        // object would be overwritten in the list and lost.
        v->DeleteObject(1);
        auto* unit = new CUnit;
        unit->owner = v->players.empty() ? nullptr : v->players[0];
        v->objects[1] = unit;
        v->ownHero = unit;
        v->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    }
    return v->ownHero;
}

// False for -1, which means no hero is taken, and also for the new-hero row, whose index is one
// past the last file.
bool CCharacterProfile::HasCurrentFile() const {
    return currentIndex >= 0 && static_cast<size_t>(currentIndex) < fileNames.size();
}

// Rebuilds both lists. names always ends with the new-hero row and so has one entry more than
// fileNames; in single player that row is the only one.
void CCharacterProfile::ListFiles() {
    names.clear();
    fileNames.clear();
    if (!SinglePlayer()) {
        struct Listed {
            std::string name, file;
            uintmax_t time;
        };
        std::vector<Listed> listed;
        for (const platform::DirEntry& e : platform::ListDirectory("*.k2c")) {
            if (e.isDirectory) continue;
            HeroFileReader reader;
            std::string why;
            // A file its hero cannot be loaded from is not offered: its row
            // could only show, and be written with, another hero.
            if (ReadCharacterFile(e.name, reader, why) && reader.header->serverId != Hello()) continue;
            std::array<int32_t, 4> attributes;
            std::array<CShortcut, kShortcuts> loaded;
            // Runs only on a file that was read, as it uses the header and statistics. A readable
            // file of another server was already passed over above without a warning.
            if (why.empty()) why = Refusal(reader, e.name, attributes, loaded);
            if (!why.empty()) {
                platform::LogWarning("Character file " + e.name + " not listed: " + why);
                continue;
            }
            listed.push_back({reader.header->Name(), e.name, WriteTime(e.name)});
        }
        // Newest first; a file as old as one listed goes behind it.
        std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.time > b.time; });
        for (const Listed& l : listed) {
            names.push_back(l.name);
            fileNames.push_back(l.file);
        }
        // The old index names no row of the new list; a file changed since
        // it was read above leaves the list.
        currentIndex = -1;
        // Drops files from the front until one loads. This ends even if none does: with no files
        // left, index 0 is the new-hero row and SelectHero accepts it.
        while (!SelectHero(0)) {
            fileNames.erase(fileNames.begin());
            names.erase(names.begin());
        }
    }
    names.emplace_back(g_mainText.GetLine(kNewHeroLine));
}

// Returns false only for a file that is refused, and then neither the index nor the hero's values
// have changed. An index outside the files is simply taken over, and the profile keeps the values
// it had.
bool CCharacterProfile::SelectHero(int32_t index) {
    EnsurePreview();
    if (index < 0 || static_cast<size_t>(index) >= fileNames.size()) {
        currentIndex = index;
        return true;
    }
    const std::string& file = fileNames[static_cast<size_t>(index)];
    HeroFileReader reader;
    std::string why;
    std::array<int32_t, 4> values;
    // The shortcuts are read whole before anything changes.
    std::array<CShortcut, kShortcuts> loaded;
    if (ReadCharacterFile(file, reader, why)) why = Refusal(reader, file, values, loaded);
    if (!why.empty()) {
        // The current file stays the one whose hero the profile holds, so
        // no later write puts that hero into this file.
        platform::LogWarning("Character file " + file + " refused: " + why);
        return false;
    }
    const HeroHeader& h = *reader.header;
    const HeroStatistics& s = *reader.statistics;

    // From here on nothing is refused, so the index and the values change together.
    currentIndex = index;
    heroName = h.Name();
    heroFlags = h.kind;
    portrait = h.pictureFlags;
    startingSkill = h.skillByte == 0 ? 1 : h.skillByte;
    stateFlags = h.stateFlags;
    clanNumber = h.side;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. Halves
    // 5 and 2 give back 8589934597.
    heroId = h.heroFileIds[0] | static_cast<uint64_t>(h.heroFileIds[1]) << 32;
    serverId = h.serverId;
    money = s.money;
    counters = s.statistics;
    attributes = values;
    spellMask = s.spellMask;
    autoSpell = s.autoSpell;
    skillExperience = s.skillExperience;
    // Without a block in the file the shortcuts from before stay.
    if (reader.extra) shortcuts = loaded;

    CUnit* preview = Preview();
    if (!preview) return true;
    // A file with equipment replaces the template's starting kit.
    Human human(HeroTemplateName(h.kind), 1, reader.equipment ? 1 : 0);
    // The template gave no usable human. The profile has its values by now, so the selection still
    // counts and only the preview stays as it was.
    if (human.subtype == 0) return true;
    SetHeroFromRecords(human, h, s);
    if (reader.equipment) {
        HeroItemCursor cursor{reader.equipment->buffer.data(), reader.equipment->usedBytes, 0, {}};
        // Stops at the last slot or at the end of the stored data, whichever comes first.
        for (int slot = 0; slot < CUnit::kEquipmentSlots && !cursor.AtEnd(); ++slot) {
            std::unique_ptr<Item> item(HeroItemDecode(&human, cursor));
            if (!item) {
                platform::LogWarning("Character file " + file + ": equipment slot " + std::to_string(slot + 1) + ": " +
                                     cursor.error);
                // A skipped item leaves the cursor at the next one, so reading can go on; without
                // that the place of the next item is unknown and the rest is given up.
                if (cursor.skipped) continue;
                break;
            }
            // A stored item with id 0 is an empty slot. It still uses up its turn in the loop.
            if (item->GetPackedId() == 0) continue;
            // UseItem takes over the new item and hands back the one it replaced, which is deleted
            // here as nothing else holds it.
            delete human.UseItem(item.release());
        }
    }
    // Run after the last item, so the stats copied to the preview count all the equipment.
    human.RecalcStats();
    preview->SetFromServerUnit(human);
    preview->colourVariant = human.variant;
    preview->owner = View()->players.empty() ? nullptr : View()->players[0];
    preview->name = NamePart(heroName);
    preview->clanName = ClanPart(heroName);
    // The statistics written back before the server tells better keep them.
    preview->spellBits = spellMask;
    preview->autoCastSpell = static_cast<uint8_t>(autoSpell);
    return true;
}

// Starts a new hero and makes it current. A null name keeps the name and flags already in the
// profile. No file is written here; WriteNewHeroFile does that later under the name entered now.
void CCharacterProfile::AddNewHero(uint32_t flags, const char* name) {
    serverId = Hello();
    if (name) {
        heroName = CutName(name);
        heroFlags = flags;
    }
    heroId = platform::CurrentClock().Counter();
    // An id of 0 is avoided by falling back on the time.
    if (heroId == 0) heroId = platform::TimeMs();
    // Goes in before the last row, which is the new-hero row. With names A and New and one file,
    // adding B gives A, B, New, two files and index 1, so names and files still match.
    names.insert(names.empty() ? names.end() : names.end() - 1, heroName);
    fileNames.push_back(FileNameOf(heroId));
    currentIndex = static_cast<int32_t>(fileNames.size()) - 1;
    // Makes WaitForServer send the chosen values and not a file, until ReportStats clears the
    // flag.
    stateFlags = kStateNew;
    if (CGameView* v = View()) std::memset(v->creatureKnowledge, 0, sizeof v->creatureKnowledge);
    EnsurePreview();
    startingSkill = 1;
    // Forgets the last kind, so that BuildPreview takes the template's portrait even if the new
    // hero is of the same kind as the one before.
    previewKind_ = kNoPreviewKind;
    BuildPreview();
}

// Deletes the current file and moves to a neighbour. If the deletion fails, the lists and the
// index stay as they are.
void CCharacterProfile::DeleteCurrentFile() {
    if (!HasCurrentFile()) return;
    const std::string file = CurrentFile();
    const std::string path = platform::ResolvePath(file);
    // A file that is already gone counts as deleted, so its row can still be removed.
    if (platform::Probe(path) != platform::PathKind::None && !platform::DeleteFile(path)) {
        platform::LogWarning("Character file " + file + " could not be deleted");
        return;
    }
    const size_t at = static_cast<size_t>(currentIndex);
    fileNames.erase(fileNames.begin() + static_cast<std::ptrdiff_t>(at));
    if (at < names.size()) names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
    // The deleted hero has no file now: none is written until one is taken.
    currentIndex = -1;
    // Takes the hero above the deleted one: from row 3 to row 2, and from row 0 to the new first
    // row, which is the new-hero row if no file is left. If that file is refused, the index stays
    // at -1.
    SelectHero(at == 0 ? 0 : static_cast<int32_t>(at) - 1);
}

// Takes "clan" or "clan:number". "Red:3" sets clan Red and number 3, "Red:17" sets Red and number
// 0, and "Red" alone leaves the number as it was.
void CCharacterProfile::SetClan(const std::string& text) {
    std::string clan = text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        clan = text.substr(0, colon);
        clanNumber = 0;
        const std::string number = text.substr(colon + 1);
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(number.c_str(), &end, 10);
        // Only a whole number from 1 to 16 counts: text behind the digits, an overflow or an empty
        // number leaves the 0 set above.
        if (!number.empty() && *end == '\0' && errno == 0 && n >= 1 && n <= kLargestClan) clanNumber = static_cast<int32_t>(n);
    }
    clan = Field(clan);
    CUnit* preview = Preview();
    // The preview's name is preferred; the stored entry serves when there is no unit or it has no
    // name.
    const std::string unitName = preview && !preview->name.empty() ? Field(preview->name) : NamePart(heroName);
    if (preview) preview->clanName = clan;
    // An empty clan leaves the bar out as well, so the entry is the name alone.
    heroName = CutName(clan.empty() ? unitName : unitName + "|" + clan);
    // The new-hero row keeps its text.
    if (HasCurrentFile()) names[static_cast<size_t>(currentIndex)] = heroName;
    if (SinglePlayer() || !HasCurrentFile()) return;
    const Records r = MakeRecords();
    // Only the header is handed over, as the name and the clan number are both kept there.
    if (!WriteHeroFile(CurrentFile(), &r.header, nullptr, nullptr, nullptr, nullptr, nullptr, 0))
        platform::LogWarning("Character file " + CurrentFile() + " not written");
}

// Turns the profile into file blocks, the reverse of what SelectHero reads. The narrow header
// fields are cast down, so the profile's values must already be within their ranges.
CCharacterProfile::Records CCharacterProfile::MakeRecords() const {
    Records r;
    r.header.heroFileIds[0] = static_cast<uint32_t>(heroId);
    r.header.heroFileIds[1] = static_cast<uint32_t>(heroId >> 32);
    // Takes the present server's id and not the stored one, so the file is listed for the server
    // it was last written under.
    r.header.serverId = Hello();
    r.header.SetName(heroName);
    r.header.kind = static_cast<uint8_t>(heroFlags);
    r.header.pictureFlags = static_cast<uint8_t>(portrait);
    r.header.skillByte = static_cast<uint8_t>(startingSkill);
    r.header.stateFlags = static_cast<uint8_t>(stateFlags);
    r.header.side = static_cast<uint8_t>(clanNumber);
    r.statistics.statistics = counters;
    r.statistics.money = money;
    // Needs the header's kind, which is set above, as the stored form of the attributes depends on
    // it.
    StoreHeroAttributeValues(r.header.kind, attributes, r.statistics);
    r.statistics.spellMask = spellMask;
    r.statistics.autoSpell = autoSpell;
    r.statistics.skillExperience = skillExperience;
    return r;
}

// Measures first and then writes. Store moves the cursor along the buffer, so StoredSize must
// match exactly what Store writes or it would run past the end.
std::vector<uint8_t> CCharacterProfile::StoredShortcuts() const {
    size_t size = 0;
    for (const CShortcut& k : shortcuts) size += k.StoredSize();
    std::vector<uint8_t> out(size);
    uint8_t* cursor = out.data();
    for (const CShortcut& k : shortcuts) k.Store(cursor);
    return out;
}

// Writes a new hero's first file with starting money and no counters, spells or experience. The
// attributes, skill and portrait chosen before are kept.
void CCharacterProfile::WriteNewHeroFile() {
    if (SinglePlayer() || !HasCurrentFile()) return;
    money = kNewHeroMoney;
    counters = {};
    spellMask = autoSpell = 0;
    skillExperience = {};
    const Records r = MakeRecords();
    std::vector<uint8_t> state(kHeroCampaignBytes, 0);
    // Without a view the state stays all zeros. The view's array must hold at least as many bytes
    // as are copied here.
    if (CGameView* v = View()) std::memcpy(state.data(), v->creatureKnowledge, state.size());
    const std::vector<uint8_t> stored = StoredShortcuts();
    if (!WriteHeroFile(CurrentFile(), &r.header, &r.statistics, state.data(), nullptr, nullptr, stored.data(),
                       static_cast<uint32_t>(stored.size())))
        platform::LogWarning("Character file " + CurrentFile() + " not written");
}

// Copies a human to the preview and reads the attributes back in the profile's order of body,
// reaction, mind, spirit. Unit stats of 30, 20, 25, 40 therefore become 30, 40, 20, 25.
void CCharacterProfile::ShowHuman(Human& human) {
    CUnit* preview = Preview();
    if (!preview) return;
    preview->SetFromServerUnit(human);
    // The portrait number is the hero's picture (the unit's flag byte is not).
    preview->colourVariant = human.variant;
    // The unit's bytes: body, mind, spirit, reaction.
    attributes = {preview->stats[0], preview->stats[3], preview->stats[1], preview->stats[2]};
    // Kept so that the next BuildPreview for the same kind can put this portrait back.
    portrait = human.variant;
}

// Builds the hero afresh from its template at each change, applies the chosen portrait, attributes
// and skill, and lets ShowHuman store what came out. Values adjusted on the way thus end up in the
// profile.
void CCharacterProfile::BuildPreview() {
    if (!Preview()) return;
    Human human(HeroTemplateName(static_cast<uint8_t>(heroFlags)), 1, 0);
    if (human.subtype == 0) return;
    // A portrait chosen for this kind of hero stays through the changes of
    // attributes and skill; a new hero or another kind starts with its
    // template's.
    if (previewKind_ == heroFlags) human.variant = static_cast<uint8_t>(portrait);
    previewKind_ = heroFlags;
    // A first attribute of 0 means that nothing is chosen yet, so the template's four values
    // stand.
    if (attributes[0] != 0) {
        human.body = static_cast<int16_t>(attributes[0]);
        human.reaction = static_cast<int16_t>(attributes[1]);
        human.mind = static_cast<int16_t>(attributes[2]);
        human.spirit = static_cast<int16_t>(attributes[3]);
    }
    human.InitNewHero(startingSkill, kStartingLevel);
    human.RecalcStats();
    ShowHuman(human);
}

// Takes the chosen attributes in the profile's order, which is not the order of the unit's stats.
// A skill of 0 keeps the present one.
void CCharacterProfile::SetResult(int32_t body, int32_t reaction, int32_t mind, int32_t spirit, int32_t skill) {
    attributes = {body, reaction, mind, spirit};
    if (skill != 0) {
        startingSkill = skill;
        if (CUnit* preview = Preview()) preview->pictureFlags |= kPicPortraitStale;
    }
    BuildPreview();
}

void CCharacterProfile::ResetAttributes() {
    // Clearing the first value is enough, as BuildPreview tests only that one and ShowHuman then
    // fills in all four.
    attributes[0] = 0;
    BuildPreview();
}

// A call that comes too soon is dropped and not made up later; the next call after the interval
// writes the values of that moment.
void CCharacterProfile::ReportStatsThrottled() {
    if (platform::TimeMs() - lastStatsWrite > kStatsInterval) ReportStats();
}

// Brings the live values from the view into the profile and writes the header and statistics.
// Shortcuts and state have their own writers below.
void CCharacterProfile::ReportStats() {
    if (SinglePlayer() || !HasCurrentFile()) return;
    // Once the hero has been saved from play it is no longer new, and WaitForServer will upload
    // its file from then on.
    stateFlags &= ~kStateNew;
    CGameView* v = View();
    if (v && v->ownPlayer) money = v->ownPlayer->money;
    if (CUnit* preview = Preview()) {
        // The same change of order as in ShowHuman.
        attributes = {preview->stats[0], preview->stats[3], preview->stats[1], preview->stats[2]};
        skillExperience = preview->experience;
        // What the hero learned in the game and the spell it casts by itself:
        // a server that trusts the file rebuilds the spellbook from these.
        spellMask = preview->spellBits;
        autoSpell = preview->autoCastSpell;
    }
    const Records r = MakeRecords();
    if (!WriteHeroFile(CurrentFile(), &r.header, &r.statistics, nullptr, nullptr, nullptr, nullptr, 0))
        platform::LogWarning("Character file " + CurrentFile() + " not written");
    // Set even after a failed write, so the throttled calls do not try again at once.
    lastStatsWrite = platform::TimeMs();
}

void CCharacterProfile::ReportShortcuts() {
    if (SinglePlayer() || !HasCurrentFile()) return;
    const std::vector<uint8_t> stored = StoredShortcuts();
    if (!WriteHeroFile(CurrentFile(), nullptr, nullptr, nullptr, nullptr, nullptr, stored.data(),
                       static_cast<uint32_t>(stored.size())))
        platform::LogWarning("Character file " + CurrentFile() + ": shortcuts not written");
}

// Writes only the view's creature knowledge, which the profile holds no copy of; without a view
// there is nothing to write.
void CCharacterProfile::ReportState() {
    if (SinglePlayer() || !HasCurrentFile()) return;
    CGameView* v = View();
    if (!v) return;
    if (!WriteHeroFile(CurrentFile(), nullptr, nullptr, v->creatureKnowledge, nullptr, nullptr, nullptr, 0))
        platform::LogWarning("Character file " + CurrentFile() + ": state not written");
}

// Returns 1 once the view has its own hero, else 0. g_sessionError is cleared first and set only
// when the wait times out or the connection is lost, so other ends return 0 without an error.
int CCharacterProfile::WaitForServer() {
    g_sessionError = 0;
    CGameView* v = View();
    if (!v) return 0;
    // A new or single-player hero is sent as plain values; any other is uploaded from its file, or
    // with null when no file is current.
    if ((stateFlags & kStateNew) || SinglePlayer()) {
        const auto u = [](int32_t n) { return static_cast<uint32_t>(n); };
        // The values go in the profile's attribute order. Only the low six bits of the portrait
        // are sent, so 70 would arrive as 6.
        v->SendHeroSettings({u(attributes[0]), u(attributes[1]), u(attributes[2]), u(attributes[3]), u(startingSkill),
                             heroFlags, u(portrait) & 0x3F, u(clanNumber)});
    } else {
        v->UploadCharacter(HasCurrentFile() ? CurrentFile().c_str() : nullptr);
    }
    const NetworkRole role = UiMainWindow().GetNetworkRole();
    // Here the server runs in this same process, so it is given a turn to take in what was just
    // sent before the wait begins.
    if ((role == NetworkRole::kHost || role == NetworkRole::kSinglePlayer) && g_gameServer) {
        // The server serves a few messages per pump of its driver.
        g_serverDriver.Pump();
        g_gameServer->Poll();
    }
    const auto hero = [](CGameView& w) { return w.ownHero != nullptr; };
    // The view is fetched through a function and not passed as a pointer, so the wait can ask for
    // the current one again.
    switch (WaitForAnswer([this] { return View(); }, hero, kServerWaitMs)) {
        case WaitEnd::Answered: return 1;
        case WaitEnd::TimedOut:
        case WaitEnd::Lost: g_sessionError = kHeroTimeOut; return 0;
        default: return 0;
    }
}

}  // namespace shell

#pragma once
// Saved worlds: the helpers every world class's Serialize uses, the typed
// relink table of a load, and the world part (SaveWorld, LoadWorld).
//
// A pointer that does not own its target travels as the target's saved
// address. Objects enter the relink table under one of four root types; a
// lookup asks for the root type (and, for tokens, a class below it), so an
// address naming an object of the wrong kind is damage, never a bad cast.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/object.h"
#include "world/token_list.h"

class EffectList;
class MapObjectList;
class Player;
class PlayerList;
class ServerAI;
class ServerMap;
class Spell;
class Token;
class TokenList;
class Unit;
class UnitList;

namespace save {

// The n bytes of a record as they lie in memory.
void Raw(CArchive& ar, void* p, uint32_t n);

template <class T>
void Field(CArchive& ar, T& v) {
    if (ar.IsStoring())
        ar << v;
    else
        ar >> v;
}
template <class T, class... Rest>
void Fields(CArchive& ar, T& v, Rest&... rest) {
    Field(ar, v);
    (Field(ar, rest), ...);
}

// Refuses damaged data: the archive's file, the form being read and the
// offset within the world part.
[[noreturn]] void Damaged(CArchive& ar, const std::string& form, const std::string& what);
// A row index read from a save: within 1..rows-1 or the load fails.
void CheckRow(CArchive& ar, const char* form, int table, int index);

enum class RelinkKind : uint8_t { kToken, kPlayer, kSpell, kServerMap };

// Empties the relink table (the server's and the kinds beside it).
void RelinkClear();

void RelinkEnter(uint32_t address, Token* token);
void RelinkEnter(uint32_t address, Player* player);
void RelinkEnter(uint32_t address, Spell* spell);
void RelinkEnter(uint32_t address, ServerMap* map);

// None for address 0 or one without an entry; damage for an entry of
// another kind or (tokens) of a class not below cls.
Token* RelinkToken(uint32_t address, const CRuntimeClass* cls, const char* field);
Player* RelinkPlayer(uint32_t address, const char* field);
Spell* RelinkSpell(uint32_t address, const char* field);

template <class T>
T* RelinkAs(uint32_t address, const CRuntimeClass* cls, const char* field) {
    return static_cast<T*>(RelinkToken(address, cls, field));
}

// Every class read as an object marks itself when its load begins, so that
// a read can tell an object it made from one met before (a back-reference,
// or an object whose own read is still going on).
void MarkRead(const CObject* object);
// Owning fields and lists take an object made by this read, or one first
// met through a field that does not own it (a unit's castItem, read before
// its pack); anything else would have two owners or own itself.
CObject* ReadOwned(CArchive& ar, const CRuntimeClass* cls, const std::string& form);
// A field that does not own its object.
CObject* ReadUnowned(CArchive& ar, const CRuntimeClass* cls);
// An object read by ReadUnowned that its owner's form now takes.
void TakeOwned(CArchive& ar, const CObject* object, const std::string& form);

// An object id read from a save: marked in the id bitmap once the load
// has succeeded (at once outside a world load).
void NoteLoadedId(uint32_t id);

// Every token a world load reads, so that the relink pass gives each its
// map, also those no list reaches (items, effects, a sack's contents); a
// token freed while the load goes on leaves the set.
void NoteLoadedToken(Token* token);
void ForgetLoadedToken(Token* token);

// A carrier or effect written with its caster: the world part names the
// pair after everything else, so that a loaded game credits the caster.
void NoteSource(const Token* holder, const Unit* source);
// A unit or carrier written in full: the running state names it after the
// forms, by the address it was written under.
void NoteWritten(const Token* token);

}  // namespace save

// The world part: players (with their groups and living units), the dead,
// then, when a map runs, the buildings, carriers, server map, AI, sacks and
// casters, and two end marks.
void SaveWorld(CArchive& ar);

struct WorldLoadSetup {
    // Builds the fresh server map that the saved planes are read over (from
    // the map file); null when it cannot be built. Unset: a default map.
    std::function<ServerMap*()> makeServerMap;
};

// A world read from a save, not yet in play. Freed whole when dropped.
struct LoadedWorld {
    LoadedWorld();
    ~LoadedWorld();
    LoadedWorld(const LoadedWorld&) = delete;
    LoadedWorld& operator=(const LoadedWorld&) = delete;
    void Take(LoadedWorld& other);

    std::unique_ptr<PlayerList> players;
    std::unique_ptr<TokenList> deadUnits;
    bool mapRunning = false;
    std::unique_ptr<MapObjectList> buildings;
    std::unique_ptr<EffectList> effects;
    std::unique_ptr<MapObjectList> sacks;
    TokenList virtualCasters{10};  // owned
    std::unique_ptr<ServerMap> map;
    std::unique_ptr<ServerAI> ai;
    // Every living unit not off the map, players in order; not owning.
    std::unique_ptr<UnitList> units;
    // The summoned and raised units; those in no group and no other list
    // (bodies long gone, kept for reuse) are its own.
    std::unique_ptr<TokenList> transient;
    // Object ids in use, for the id bitmap when the world is installed.
    std::vector<uint32_t> ids;
};

// All or nothing: reads into fresh objects, relink pass included, and hands
// them over in out only when all of it succeeded; the caller puts them in
// play. On failure every object read is freed, the running world, the id
// bitmap and the relink table are untouched, and error names the file, the
// form and the offset.
bool LoadWorld(CArchive& ar, const WorldLoadSetup& setup, LoadedWorld& out, std::string* error);

/*
 * Builds, copies, prices and consumes the plain items bound to rows of the Magic Items table, and
 * supplies the base behaviour that equipment overrides. The constructors set type and pass to
 * Init, which binds the row, derives kind and identity, and finishes by loading effects and
 * computing the price. Stacking, comparison and pricing later read that kind, identity and effect
 * set, so Init must have succeeded first; an item with a null row is one it refused. Splitting
 * goes through Clone and the copy constructor, so pieces never share effect objects.
 */
#include "world/item.h"

#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/effect.h"
#include "world/unit.h"

IMPLEMENT_RUNTIME_CLASS(Item, Token, 1)

namespace {

// Equipment rows: which classes may use the piece.
constexpr size_t kColUserClasses = 15;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

int32_t MagicColumn(int code, size_t column) {
    const TableLine* magicRow = g_staticData.GetRow(CStaticData::Magic, code);
    return magicRow ? magicRow->Column(column) : 0;
}

// The effect's real type must survive the copy. A further subclass needs its own case here, or its
// copy would be sliced down to a plain Effect.
Effect* CopyEffect(const Effect& effect) {
    if (const auto* damage = dynamic_cast<const Effect_DirectDamage*>(&effect)) return new Effect_DirectDamage(*damage);
    return new Effect(effect);
}

}  // namespace

Item::Item() = default;

Item::Item(int classNibble, int rowIndex) {
    // The identity keeps eight bits of the row; a wider index would alias.
    if (rowIndex < 0 || rowIndex > 0xFF) {
        ServerLogString("Error - creating invalid Item");
        return;
    }
    type = static_cast<uint16_t>(rowIndex);
    Init(classNibble);
}

Item::Item(const std::string& name) {
    const int rows = g_staticData.GetRowCount(CStaticData::MagicItems);
    // The search starts at row 1, so row 0 is never matched by name; among rows of equal name the
    // first wins.
    for (int r = 1; r < rows; ++r) {
        const TableLine* line = g_staticData.GetRow(CStaticData::MagicItems, r);
        if (line && line->name == name) {
            type = static_cast<uint16_t>(r);
            Init(kPlainClass);
            return;
        }
    }
    ServerLogString("Invalind Item " + name + " - no such ID");
}

// The members are listed by hand: a new field left out here would fall back to its default in
// every Clone and SplitOne.
Item::Item(const Item& other)
    : Token(other),
      row(other.row),
      identity(other.identity),
      count(other.count),
      kind(other.kind),
      shape(other.shape),
      material(other.material),
      spare(other.spare),
      magicCapacity(other.magicCapacity),
      weight(other.weight),
      viewCount(other.viewCount),
      shelf(other.shelf),
      suspect(other.suspect) {
    CopyEffectsFrom(other);
}

Item::~Item() = default;

void Item::CopyEffectsFrom(const Item& other) {
    EffectSetIterator it;
    for (Effect* e = it.First(&other.effects); e; e = it.Next()) effects.Add(CopyEffect(*e));
}

void Item::Init(int classNibble) {
    // The row index may come from a file or a message; the plain items'
    // class keeps eight bits of it.
    if (type >= g_staticData.GetRowCount(CStaticData::MagicItems)) {
        ServerLogString("Error - creating invalid Item");
        return;
    }
    row = g_staticData.GetRow(CStaticData::MagicItems, type);
    const std::string& name = row->name;
    // The kind comes from the start of the row's name and must be settled before the price,
    // because ComputePrice treats books differently.
    if (StartsWith(name, "Potion"))
        kind = kPotion;
    else if (StartsWith(name, "Book"))
        kind = kBook;
    else if (StartsWith(name, "Scroll") || StartsWith(name, "SuperScroll"))
        kind = kScroll;
    // Class 14 with row 37 and no shape or material packs to 0x0E25: the class in bits 8 to 11,
    // the row in the low eight.
    identity = MakePackedId(classNibble, shape, material, type);
    const auto* magicRow = dynamic_cast<const MagicItemLine*>(row);
    if (magicRow && !magicRow->effect.empty())
        AddEffectsFromText(magicRow->effect);
    else
        ComputePrice();
}

int32_t Item::ComputePrice() {
    int32_t price = row ? row->Column(0) : 0;
    // A book costs what its spell costs: the first effect's amount picks the spell row. Without an
    // effect or a matching row it costs 0.
    if (kind == kBook) {
        price = 0;
        if (const Effect* taught = effects.GetFirst()) {
            const TableLine* spellRow = g_staticData.GetRow(CStaticData::Spells, taught->amount);
            if (spellRow) price = spellRow->Column(21);
        }
    }
    value = price;
    return price;
}

// Potions and scrolls stack despite their effects; anything else stacks only while it has none.
int Item::IsStackable() const { return kind == kPotion || kind == kScroll || effects.IsEmpty(); }

int Item::UserClasses() const {
    constexpr int kAnyone = kFighterUser | kMageUser;
    const int itemClass = GetCodeClass();
    if (itemClass < 1 || itemClass >= kPlainClass) return kAnyone;
    return row ? static_cast<int>(row->Column(kColUserClasses)) & kAnyone : 0;
}

// Two stackable items match on identity alone. Otherwise the effects are compared pairwise in
// order, so the same effects in a different order do not match.
bool Item::SameAs(const Item& other) const {
    if (identity != other.identity) return false;
    const bool mine = IsStackable() != 0;
    const bool theirs = other.IsStackable() != 0;
    if (mine && theirs) return true;
    if (mine != theirs) return false;
    EffectSetIterator a, b;
    const Effect* ea = a.First(&effects);
    const Effect* eb = b.First(&other.effects);
    for (; ea && eb; ea = a.Next(), eb = b.Next())
        if (!ea->Equals(*eb)) return false;
    return !ea && !eb;
}

// The item ends by deleting itself, so it must be on the heap and already out of any list, and the
// caller may go on only with the returned pointer. A null or dead unit leaves it unused.
Item* Item::Use(Unit* unit) {
    if (!unit || unit->hitPoints <= 0) return this;
    EffectSetIterator it;
    for (Effect* e = it.First(&effects); e; e = it.Next()) {
        // Switched before Attach, so a permanent effect is already single-use when it reaches the
        // unit.
        if (e->durationKind == Effect::kPermanent) e->durationKind = Effect::kSingleUse;
        e->Attach(unit);
    }
    unit->UpdateValue();
    if (row) {
        const std::string& name = row->name;
        // The fragments match anywhere in the name: "ody" is found in both "Body" and "body". One
        // hit is enough, so the character is saved at most once, after the effects have been
        // attached.
        for (const char* attribute : {"ody", "ind", "eaction", "pirit"}) {
            if (name.find(attribute) != std::string::npos) {
                Services().SaveCharacter(unit);
                break;
            }
        }
    }
    delete this;
    return nullptr;
}

Item* Item::TakeOff(Unit* /*unit*/) {
    ServerLogString("Unknown item takeoff");
    return this;
}

void Item::WearEffects(Unit* unit) {
    EffectSetIterator it;
    for (Effect* e = it.First(&effects); e; e = it.Next()) e->Wear(unit);
}

void Item::TakeOffEffects(Unit* unit) {
    EffectSetIterator it;
    for (Effect* e = it.First(&effects); e; e = it.Next()) e->TakeOff(unit);
}

Item* Item::SplitOne() {
    // A stack of one would be left empty; a count of 0 would wrap.
    if (count < 2) return nullptr;
    --count;
    // The clone carries the already lowered count, hence the reset to 1 below. Clone is virtual,
    // so an override decides the type of the piece.
    Item* piece = Clone();
    piece->count = 1;
    return piece;
}

Item* Item::Clone() const { return new Item(*this); }

Effect* Item::FindCastSpellEffect() const {
    EffectSetIterator it;
    for (Effect* e = it.First(&effects); e; e = it.Next())
        if (e->code == kEffectCastSpell) return e;
    return nullptr;
}

void Item::AddEffectsFromText(const std::string& text) {
    ParseEffectList(text, effects);
    // A book's price hangs on its first effect, so new effects call for a new price.
    ComputePrice();
}

void Item::AddMagicEffect(Effect* effect) {
    if (!effect) return;
    const int code = effect->code;
    const int32_t suits = MagicColumn(code, 3);
    EffectSetIterator it;
    // Column 3 is a bit mask, and each effect already held must share a bit with the newcomer: 2
    // against 1 gives 0 and the new effect is deleted. A mask of 3 skips the test, even against
    // effects without a row.
    if (suits != 3) {
        for (Effect* e = it.First(&effects); e; e = it.Next()) {
            if ((suits & MagicColumn(e->code, 3)) == 0) {
                delete effect;
                return;
            }
        }
    }
    for (Effect* e = it.First(&effects); e; e = it.Next()) {
        if (e->code == code) {
            // The same code is never held twice through here: the new amount replaces the old one
            // and is not added to it.
            e->amount = effect->amount;
            delete effect;
            return;
        }
    }
    effects.Add(effect);
}

bool Item::IsAllowedCombination() const {
    // A null row casts to null as well, so an item without an equipment row allows no combination.
    const auto* equipment = dynamic_cast<const EquipmentLine*>(row);
    return equipment && equipment->Allows(shape, material);
}

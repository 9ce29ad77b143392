// Tokens and their lists: creation by class name, positions and centres,
// visibility marks, copies, owned effects, walks that delete as they go, and
// the save form of the token family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "services/recording_services.h"
#include "world/token.h"
#include "world/token_list.h"
#include "worldmap/server_map.h"

namespace {

// Counts destructions, so ownership mistakes show as a wrong count (and a
// double delete as an ASan report).
struct Tracked : Token {
    // The counter is borrowed, not owned: the destructor writes through this pointer, so the int
    // has to outlive the object. That is why the tests declare deaths ahead of the lists, holders
    // and pools that may free a Tracked.
    explicit Tracked(int* deaths_, int size_ = 1) : deaths(deaths_), size(size_) {}
    ~Tracked() override { ++*deaths; }
    int GetSize() const override { return size; }
    int* deaths;
    int size;
};

// Any side with a scan mask will do for the visibility marks.
struct Side {
    // The visibility calls accept this unrelated struct, so they must reach the mask by its name;
    // renaming the field breaks the build.
    uint16_t scanMask;
};

std::vector<Token*> Walk(const TokenList& list) {
    std::vector<Token*> out;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) out.push_back(t);
    return out;
}

// ------------------------------------------------------------ creation

TEST(Token, FamilyIsCreatedByClassName) {
    ServerMap map;
    // A new token takes its position's map from this global, as the check on position->map shows,
    // so it is set before anything is created and cleared before the local map goes away.
    g_serverMap = &map;
    for (const char* name : {"Token", "VirtualCaster"}) {
        std::unique_ptr<CObject> obj(CRuntimeClass::CreateObject(name));
        ASSERT_NE(obj, nullptr) << name;
        EXPECT_STREQ(obj->GetRuntimeClass()->m_lpszClassName, name);
        EXPECT_EQ(obj->GetRuntimeClass()->m_wSchema, 1u);
        // An ASSERT, because the static_cast below does no checking of its own and is valid once
        // the runtime class has confirmed the kind.
        ASSERT_TRUE(obj->IsKindOf(RUNTIME_CLASS(Token))) << name;
        const Token& t = static_cast<const Token&>(*obj);
        ASSERT_NE(t.position, nullptr);
        EXPECT_EQ(t.position->GetIndex(), 0);
        EXPECT_EQ(t.position->map, &map);
        EXPECT_EQ(t.owner, nullptr);
        EXPECT_EQ(t.id, 0);
        EXPECT_EQ(t.GetMoveClass(), 0);
        EXPECT_EQ(t.IsUnit() + t.IsItem() + t.IsHumanoid() + t.IsBuilding(), 0);
    }
    g_serverMap = nullptr;
}

TEST(Token, CentreOfTheFootprint) {
    int deaths = 0;
    struct Case {
        int size, x, y, fineX, fineY;
        uint16_t cx, cy;
    };
    // Sizes above one are measured from the tile's corner and drop the fine part: size 2 at x 10
    // gives 10 x 256 + 256 = 2816, although its fine position is 10 x 256 + 128 = 2688. Size 3
    // also adds 256, since 3 / 2 in whole tiles is 1, so the result is the corner of the middle
    // tile.
    const Case cases[] = {
        {1, 10, 20, 128, 128, 10 * 256 + 128, 20 * 256 + 128},  // one tile: its fine position
        {1, 3, 4, 0, 255, 3 * 256, 4 * 256 + 255},
        {2, 10, 20, 128, 128, 2816, 20 * 256 + 256},
        {3, 5, 5, 0, 0, 5 * 256 + 256, 5 * 256 + 256},
    };
    for (const Case& c : cases) {
        Tracked t(&deaths, c.size);
        t.position->SetFine(c.x * 256 + c.fineX, c.y * 256 + c.fineY);
        EXPECT_EQ(t.GetCenterX(), c.cx) << "size " << c.size;
        EXPECT_EQ(t.GetCenterY(), c.cy) << "size " << c.size;
    }
}

TEST(Token, VisibilityMarksAreComplementsPerSide) {
    struct Case {
        uint16_t seenBy, scanMask;
        int visible;
    };
    // A token is visible when seenBy and scanMask share a bit: 0x0006 & 0x0004 leaves 0x0004,
    // which must come out as 1, while 0x0006 & 0x0001 leaves nothing.
    const Case cases[] = {
        {0x0000, 0x0002, 0}, {0x0002, 0x0002, 1}, {0x0006, 0x0004, 1},
        {0x0006, 0x0001, 0}, {0xFFFF, 0x0000, 0},  // a side with no bit sees nothing
    };
    for (const Case& c : cases) {
        Token t;
        t.seenBy = c.seenBy;
        const Side side{c.scanMask};
        EXPECT_EQ(t.IsVisibleTo(&side), c.visible) << std::hex << c.seenBy << " " << c.scanMask;
        EXPECT_EQ(t.IsHiddenFrom(&side), 1 - c.visible);
    }
    Token t;
    const Side a{0x0002}, b{0x0100};
    t.MarkSeenBy(&a);
    t.MarkSeenBy(&b);
    // Marking the same side twice changes nothing, since the bit is or-ed in: 0x0002 | 0x0100 =
    // 0x0102, where adding would reach 0x0104.
    t.MarkSeenBy(&a);
    EXPECT_EQ(t.seenBy, 0x0102);
    // No side at all counts as hidden. The cast gives the call a pointer type to work with, which
    // a bare nullptr lacks.
    EXPECT_EQ(t.IsHiddenFrom(static_cast<const Side*>(nullptr)), 1);
}

TEST(Token, CopyKeepsIdentityFieldsButNotIdOrEffects) {
    int deaths = 0;
    ServerMap map;
    Token source(MapPos(30, 40, &map), reinterpret_cast<Player*>(0x1234));
    source.id = 0x6005;
    source.fileNumber = 5;
    source.type = 7;
    source.subtype = 9;
    source.seenBy = 3;
    source.value = 250;
    source.effects.Add(new Tracked(&deaths));

    {
        Token copy(source);
        EXPECT_EQ(copy.id, 0);
        EXPECT_EQ(copy.fileNumber, 5);
        EXPECT_EQ(copy.type, 7);
        EXPECT_EQ(copy.subtype, 9);
        EXPECT_EQ(copy.seenBy, 3);
        EXPECT_EQ(copy.value, 250);
        EXPECT_EQ(copy.owner, source.owner);
        EXPECT_TRUE(copy.effects.IsEmpty());
        // A shared position would make the move of the copy below shift the source too, so the
        // copy must have one of its own with equal contents.
        ASSERT_NE(copy.position, source.position);
        EXPECT_EQ(*copy.position, *source.position);
        EXPECT_EQ(copy.position->map, &map);
        copy.position->SetTile(1, 1);
        EXPECT_EQ(source.position->GetX(), 30);
    }
    // The copy has been destroyed by now; a count of 1 would mean that it had taken or shared the
    // source's effect.
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(source.IsScenarioObject());
    EXPECT_EQ(source.id - Token::kScenarioIdBase, source.fileNumber);
}

// ------------------------------------------------------------ effect sets

TEST(EffectSet, OwnsItsEffects) {
    int deaths = 0;
    auto* kept = new Tracked(&deaths);
    auto* stray = new Tracked(&deaths);
    {
        Token t;
        auto* a = new Tracked(&deaths);
        auto* b = new Tracked(&deaths);
        t.effects.Add(a);
        t.effects.Add(kept);
        t.effects.Add(b);
        EXPECT_EQ(t.effects.GetFirst<Tracked>(), a);

        // Remove hands ownership back to the caller, hence the explicit delete of kept at the end.
        t.effects.Remove(kept);  // unlinked, not deleted
        EXPECT_EQ(deaths, 0);
        EXPECT_FALSE(t.effects.Contains(kept));

        t.effects.RemoveAndDelete(a);
        EXPECT_EQ(deaths, 1);
        t.effects.RemoveAndDelete(stray);  // not in the set: still deleted
        EXPECT_EQ(deaths, 2);
        t.effects.RemoveAndDelete(static_cast<Tracked*>(nullptr));
        EXPECT_EQ(t.effects.GetCount(), 1);
    }
    EXPECT_EQ(deaths, 3);  // b went with its token
    delete kept;
}

// ------------------------------------------------------------ walks

// Deleting what the walk just gave, at every position of the list, leaves
// the walk visiting every other element exactly once.
TEST(TokenIterator, DeletingTheCurrentTokenKeepsTheWalk) {
    for (int n : {1, 2, 5, 11, 23}) {  // across node blocks of 10
        // Trying each index covers the head, the middle and the tail. At every one the iterator
        // must not depend on the node of the token it just returned, because that node may already
        // be gone.
        for (int victim = 0; victim < n; ++victim) {
            int deaths = 0;
            TokenList list;
            std::vector<Token*> made;
            for (int i = 0; i < n; ++i) {
                made.push_back(new Tracked(&deaths));
                list.Add(made.back());
            }
            std::vector<Token*> seen;
            TokenIterator it;
            for (Token* t = it.First(list); t; t = it.Next()) {
                seen.push_back(t);
                if (t == made[static_cast<size_t>(victim)]) list.RemoveAndDelete(t);
            }
            // made still holds the victim's address, which dangles here; the vectors compare
            // pointers and never look through them.
            EXPECT_EQ(seen, made) << n << "/" << victim;
            EXPECT_EQ(deaths, 1);
            EXPECT_EQ(list.GetCount(), n - 1);
            // The walk left n - 1 tokens; deleting those brings the count to n, so the victim was
            // freed once and no survivor was missed.
            list.DeleteAll();
            EXPECT_EQ(deaths, n);
        }
    }
}

TEST(TokenIterator, RemovingEveryTokenWhileWalking) {
    int deaths = 0;
    TokenList list;
    for (int i = 0; i < 12; ++i) list.Add(new Tracked(&deaths));
    int visited = 0;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) {
        ++visited;
        list.RemoveAndDelete(t);
    }
    EXPECT_EQ(visited, 12);
    EXPECT_EQ(deaths, 12);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadNode(), nullptr);
    EXPECT_EQ(list.GetTailNode(), nullptr);
}

TEST(EffectSetIterator, DeletingTheCurrentEffectKeepsTheWalk) {
    int deaths = 0;
    Token holder;
    std::vector<Tracked*> made;
    for (int i = 0; i < 4; ++i) {
        made.push_back(new Tracked(&deaths));
        holder.effects.Add(made.back());
    }
    std::vector<Tracked*> seen;
    EffectSetIterator it;
    for (Tracked* e = it.First<Tracked>(holder.effects); e; e = it.Next<Tracked>()) {
        seen.push_back(e);
        if (e == made[0] || e == made[2]) holder.effects.RemoveAndDelete(e);
    }
    EXPECT_EQ(seen, made);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(holder.effects.GetCount(), 2);
    EXPECT_EQ(it.First<Tracked>(static_cast<const EffectSet*>(nullptr)), nullptr);
}

TEST(TokenIterator, EmptyOrNullListEndsAtOnce) {
    TokenList list;
    TokenIterator it;
    EXPECT_EQ(it.First(list), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.First(static_cast<const TokenPtrList*>(nullptr)), nullptr);
}

// ------------------------------------------------------------ list operations

TEST(TokenList, RemovalKeepsOrderAndNeverDeletesUnlessAsked) {
    int deaths = 0;
    TokenList list;
    std::vector<Token*> t;
    for (int i = 0; i < 4; ++i) t.push_back(new Tracked(&deaths));
    for (Token* p : t) list.Add(p);

    EXPECT_EQ(list.FindNode(t[2])->data, t[2]);
    // t[0] sits before t[1], so a search starting at t[1]'s node misses it even though it is
    // listed.
    EXPECT_EQ(list.FindNode(t[0], list.FindNode(t[1])), nullptr);  // searched from the start node on
    list.Remove(t[1]);
    list.Remove(t[1]);  // absent: nothing happens
    EXPECT_EQ(Walk(list), (std::vector<Token*>{t[0], t[2], t[3]}));
    EXPECT_EQ(deaths, 0);

    auto* outsider = new Tracked(&deaths);
    list.RemoveAndDelete(outsider);  // not listed: deleted, list unchanged
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.GetCount(), 3);

    // Unlinks without deleting, so the count stays at the outsider's 1 and all four tokens, t[1]
    // included, are still the test's to free.
    ClearTokenPtrList(list);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(deaths, 1);
    ClearTokenPtrList(list);  // empty: nothing to do
    for (Token* p : t) delete p;
}

TEST(TokenList, FirstAndNextAfterWalkTheList) {
    Token a, b, c, stranger;
    TokenList list;
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.NextAfter(&a), nullptr);
    for (Token* t : {&a, &b, &c}) list.Add(t);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.NextAfter(&a), &b);
    EXPECT_EQ(list.NextAfter(&b), &c);
    EXPECT_EQ(list.NextAfter(&c), nullptr) << "the last one";
    EXPECT_EQ(list.NextAfter(&stranger), nullptr) << "not in the list";
    EXPECT_EQ(list.NextAfter(nullptr), nullptr);
    list.Remove(&b);
    EXPECT_EQ(list.NextAfter(&a), &c);
    list.Remove(&a);
    EXPECT_EQ(list.First(), &c);
    ClearTokenPtrList(list);
}

// The node pool against a plain vector under a random mix of operations.
TEST(TokenList, MatchesAPlainSequenceUnderRandomEdits) {
    std::mt19937 rng(7);
    int deaths = 0;
    std::vector<std::unique_ptr<Tracked>> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(std::make_unique<Tracked>(&deaths));
    TokenList list;
    std::vector<Token*> model;
    for (int step = 0; step < 3000; ++step) {
        // The same token can be drawn again while still listed, so the list holds duplicates.
        // Remove must then drop the first occurrence alone, as std::find and erase do on the
        // model.
        Token* t = pool[rng() % pool.size()].get();
        // Of five equal outcomes three add, one removes and one clears in a fiftieth of its draws.
        // The list thus tends to grow for about 250 steps between clears, long enough to fill
        // several node blocks.
        switch (rng() % 5) {
            case 0:
                list.AddHead(t);
                model.insert(model.begin(), t);
                break;
            case 1:
            case 2:
                list.Add(t);
                model.push_back(t);
                break;
            case 3: {
                list.Remove(t);
                auto it = std::find(model.begin(), model.end(), t);
                if (it != model.end()) model.erase(it);
                break;
            }
            default:
                if (rng() % 50 == 0) {
                    ClearTokenPtrList(list);
                    model.clear();
                }
        }
        ASSERT_EQ(list.GetCount(), static_cast<int>(model.size()));
        if (step % 97 == 0) {
            ASSERT_EQ(Walk(list), model) << step;
        }
    }
    // A forward walk can succeed with broken prev links, so the back links get their own pass from
    // the tail.
    std::vector<Token*> backwards;
    for (auto* n = list.GetTailNode(); n; n = n->prev) backwards.push_back(n->data);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, model);
    ClearTokenPtrList(list);
    EXPECT_EQ(deaths, 0);
}

// ------------------------------------------------------------ save form

std::vector<uint8_t> Store(CObject* obj) {
    CMemFile mem;
    {
        // The archive buffers its output and writes the rest out when it is destroyed, so the
        // inner scope must close before Detach takes the bytes.
        CArchive ar(&mem, CArchive::store);
        ar << obj;
    }
    return mem.Detach();
}

TEST(TokenSave, VirtualCasterComesBackRelinked) {
    RecordingServices services;
    ServerMap map;
    VirtualCaster caster;
    caster.position->Set(12, 34, &map);
    caster.position->SetFine(12 * 256 + 5, 34 * 256 + 250);
    caster.id = 0x123;
    caster.type = 0xFFFE;
    caster.subtype = 3;
    caster.fileNumber = 17;
    caster.seenBy = 0x00F0;
    caster.value = -9;
    caster.owner = reinterpret_cast<Player*>(&services);  // any object with a saved address
    caster.casterFlags = 0xA5;
    caster.castSpec = {7, 2, 40, 41, 0, 9};

    const std::vector<uint8_t> bytes = Store(&caster);
    // The save form holds 32-bit addresses in place of pointers; these two are the keys under
    // which the loader looks up the new objects.
    const uint32_t mapAddress = SavedAddressOf(&map);
    const uint32_t ownerAddress = SavedAddressOf(caster.owner);

    // class tag (2 + 2 + 2 + 13), the 38-byte token form, 7 caster bytes
    ASSERT_EQ(bytes.size(), 19u + 38u + 7u);
    const uint8_t* form = bytes.data() + 19;
    // Layout checked byte by byte: tile x and y, the same pair again, the fine parts within the
    // tile, two zero bytes, then the map's address low byte first. Fine x 12 x 256 + 5 is thus
    // stored as 12 and 5.
    const uint8_t pos[12] = {12, 34, 12, 34, 5, 250, 0, 0,
                             static_cast<uint8_t>(mapAddress), static_cast<uint8_t>(mapAddress >> 8),
                             static_cast<uint8_t>(mapAddress >> 16), static_cast<uint8_t>(mapAddress >> 24)};
    EXPECT_EQ(0, std::memcmp(form, pos, 12));

    services.RelinkClear();
    services.ObjectIdClear();
    Player* const newOwner = reinterpret_cast<Player*>(&caster);
    // Entered before the read, since the loaded owner is compared before Relink is called.
    services.RelinkAdd(ownerAddress, newOwner);
    ServerMap loadedMap;
    services.RelinkAdd(mapAddress, &loadedMap);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    std::unique_ptr<VirtualCaster> back(static_cast<VirtualCaster*>(ar.ReadObject(RUNTIME_CLASS(Token))));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, 0x123);
    // These calls hand out ids 1 to 0x122. The next free one would be 0x123, but the loaded caster
    // holds it, so 0x124 follows.
    for (uint32_t i = 1; i < 0x123; ++i) ObjectIdAllocate();
    EXPECT_EQ(ObjectIdAllocate(), 0x124u) << "the loaded id is marked used";
    EXPECT_EQ(back->type, 0xFFFE);
    EXPECT_EQ(back->subtype, 3);
    EXPECT_EQ(back->fileNumber, 17);
    EXPECT_EQ(back->seenBy, 0) << "every side is told anew after a load";
    EXPECT_EQ(back->value, -9);
    EXPECT_EQ(back->owner, newOwner);
    EXPECT_EQ(back->casterFlags, 0xA5);
    EXPECT_EQ(back->castSpec, caster.castSpec);
    EXPECT_EQ(back->position->GetFineX(), 12 * 256 + 5);
    EXPECT_EQ(back->position->GetFineY(), 34 * 256 + 250);
    EXPECT_EQ(back->position->GetIndex(), PackTile(12, 34));

    back->Relink();
    EXPECT_EQ(back->position->map, &loadedMap);
    EXPECT_EQ(services.RelinkFind(SavedAddressOf(&caster)), back.get()) << "its own address is entered";
}

TEST(TokenSave, UnknownOwnerBecomesNone) {
    RecordingServices services;
    Token t;
    t.owner = reinterpret_cast<Player*>(&services);
    const std::vector<uint8_t> bytes = Store(&t);
    // With the table emptied the saved owner address matches nothing, and null is the result
    // rather than a stale pointer.
    services.RelinkClear();
    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    std::unique_ptr<Token> back(static_cast<Token*>(ar.ReadObject(RUNTIME_CLASS(Token))));
    EXPECT_EQ(back->owner, nullptr);
    g_serverMap = nullptr;
    back->Relink();
    EXPECT_EQ(back->position->map, nullptr);
}

}  // namespace

#pragma once
// What the toolkit's story texts and quest list read of the game client,
// without depending on it: the shell installs the client's adapter over its
// game view. Where no game view exists (before the shell's screens are made,
// after they go, in the data kit's viewers) the null state answers: no hero,
// no units, no quests, and no view to mark dirty.
#include <cstdint>
#include <string>

class CVisualObject;

// Picture flags of a unit, as the client keeps them.
inline constexpr int32_t kPictureFemale = 4;
inline constexpr int32_t kPictureMage = 2;

struct UiQuestInfo {
    int32_t id = 0;
    int32_t kind = 0;   // 1..13
    int32_t state = 0;  // 0 open, 1 done, 2 failed
    uint32_t target1 = 0;
    uint32_t target2 = 0;
    uint32_t textValue = 0;
};

struct UiObjectInfo {
    int32_t picture = 0;
    int32_t colourVariant = 0;
    int32_t tileX = 0, tileY = 0;
};

class IUiClientState {
public:
    virtual ~IUiClientState() = default;
    // The own hero's picture flags; 0 without a hero.
    virtual int32_t HeroPictureFlags() const = 0;
    // A unit of this type is among the view's objects.
    virtual bool HasUnitOfType(int32_t unitType) const = 0;
    // The picture flags of a unit of this type, made for the question when
    // none exists (and gone again after it).
    virtual int32_t PictureFlagsOfType(int32_t unitType) = 0;
    virtual int QuestCount() const = 0;
    virtual UiQuestInfo Quest(int index) const = 0;
    virtual bool FindObject(uint32_t id, UiObjectInfo& out) const = 0;
    virtual int32_t MapWidth() const = 0;
    virtual int32_t MapHeight() const = 0;
    // The quest is one of those of the object under the pointer.
    virtual bool IsHoveredQuest(int32_t questId) const = 0;
    // The next frame presents the whole view.
    virtual void SetViewDirty() = 0;
    // The game view as a widget (tips and quest list live in it); may be null.
    virtual CVisualObject* GameViewObject() = 0;
};

// The null state: no hero, no units and no quests; a base for the viewers'
// partial ones.
class CNoClientState : public IUiClientState {
public:
    int32_t HeroPictureFlags() const override { return 0; }
    bool HasUnitOfType(int32_t) const override { return false; }
    int32_t PictureFlagsOfType(int32_t) override { return 0; }
    int QuestCount() const override { return 0; }
    UiQuestInfo Quest(int) const override { return {}; }
    bool FindObject(uint32_t, UiObjectInfo&) const override { return false; }
    int32_t MapWidth() const override { return 0; }
    int32_t MapHeight() const override { return 0; }
    bool IsHoveredQuest(int32_t) const override { return false; }
    void SetViewDirty() override {}
    CVisualObject* GameViewObject() override { return nullptr; }
};

// Null restores the empty state.
void SetUiClientState(IUiClientState* state);
IUiClientState& UiClientState();

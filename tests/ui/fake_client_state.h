/*
 * Answers the toolkit's questions about the client from plain public fields that a test fills in.
 * Constructing one registers it through SetUiClientState and destroying it registers null, so it
 * has to live as long as the controls that query it. The overrides read the fields at the time of
 * the call, so a test may change them between steps.
 */
#pragma once
// A client state set up by hand: the hero's looks, the unit types present,
// quests and objects on a map, and what the toolkit asked of it.
#include <map>
#include <set>
#include <vector>

#include "ui/toolkit/client_state.h"

namespace ui_test {

class FakeClientState : public IUiClientState {
public:
    FakeClientState() { SetUiClientState(this); }
    ~FakeClientState() override { SetUiClientState(nullptr); }
    // A copy would not register itself, yet its destructor would still clear the registration.
    FakeClientState(const FakeClientState&) = delete;
    FakeClientState& operator=(const FakeClientState&) = delete;

    int32_t HeroPictureFlags() const override { return heroFlags; }
    bool HasUnitOfType(int32_t type) const override { return unitTypes.count(type) != 0; }
    int32_t PictureFlagsOfType(int32_t type) override {
        // Logged before the lookup, so unknown types and repeated questions show up too, in call
        // order.
        asked.push_back(type);
        auto it = typeFlags.find(type);
        return it == typeFlags.end() ? 0 : it->second;
    }
    int QuestCount() const override { return int(quests.size()); }
    UiQuestInfo Quest(int i) const override { return quests.at(size_t(i)); }
    bool FindObject(uint32_t id, UiObjectInfo& out) const override {
        auto it = objects.find(id);
        // On a miss, out keeps what the caller had in it.
        if (it == objects.end()) return false;
        out = it->second;
        return true;
    }
    int32_t MapWidth() const override { return mapW; }
    int32_t MapHeight() const override { return mapH; }
    bool IsHoveredQuest(int32_t id) const override { return hovered.count(id) != 0; }
    void SetViewDirty() override { ++dirty; }
    CVisualObject* GameViewObject() override { return view; }

    int32_t heroFlags = 0;
    std::set<int32_t> unitTypes;
    std::map<int32_t, int32_t> typeFlags;
    std::vector<int32_t> asked;
    std::vector<UiQuestInfo> quests;
    std::map<uint32_t, UiObjectInfo> objects;
    int32_t mapW = 64, mapH = 64;
    std::set<int32_t> hovered;
    int dirty = 0;
    CVisualObject* view = nullptr;
};

}  // namespace ui_test

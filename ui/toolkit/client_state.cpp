#include "ui/toolkit/client_state.h"

namespace {

class CEmptyClientState final : public IUiClientState {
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
    bool IsCarryingItem() const override { return false; }
    CVisualObject* GameViewObject() override { return nullptr; }
};

CEmptyClientState g_emptyState;
IUiClientState* g_state = nullptr;

}  // namespace

void SetUiClientState(IUiClientState* state) { g_state = state; }
IUiClientState& UiClientState() { return g_state ? *g_state : g_emptyState; }

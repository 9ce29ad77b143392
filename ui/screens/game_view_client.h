#pragma once
// The game view as the dialogs see it: the adapter the shell installs
// (SetUiClientState, SetScreenClient) once its game view exists.
#include <functional>

#include "ui/screens/screen_client.h"
#include "ui/toolkit/client_state.h"

class CGameView;

// One object serves both interfaces, so the toolkit and the screens see the same game state. It
// does not own the view, which must outlive it, including the time it stays installed as the
// client.
class CGameViewClient final : public IUiClientState, public IScreenClient {
public:
    // fadeToTrack is the main window's music player's fade.
    CGameViewClient(CGameView& view, std::function<void(int32_t)> fadeToTrack)
        : m_view(view), m_fadeToTrack(std::move(fadeToTrack)) {}

    int32_t HeroPictureFlags() const override;
    bool HasUnitOfType(int32_t unitType) const override;
    int32_t PictureFlagsOfType(int32_t unitType) override;
    int QuestCount() const override;
    UiQuestInfo Quest(int index) const override;
    // Fills out only when it returns true.
    bool FindObject(uint32_t id, UiObjectInfo& out) const override;
    int32_t MapWidth() const override;
    int32_t MapHeight() const override;
    bool IsHoveredQuest(int32_t questId) const override;
    void SetViewDirty() override;
    // Hands out the view itself, not a copy, so what the caller changes is changed in the game.
    CVisualObject* GameViewObject() override;

    CBmp64k* GetInfoPicture(int32_t unitType) override;
    std::vector<ScreenPlayer> Players() const override;
    void SendChatTo(const std::string& text, uint32_t extra, int32_t player) override;
    int32_t OpenBarsHeight() const override;
    int32_t ViewBottom() const override;
    bool OwnHeroTile(int32_t& tileX, int32_t& tileY) const override;
    void LowerOwnMoney(int32_t amount) override;
    void SendItemOrder35(uint32_t amount, uint32_t position) override;
    void FadeToTrack(int32_t track) override;

private:
    // A reference cannot be pointed elsewhere, so another game view needs another adapter.
    CGameView& m_view;
    // May be empty, in which case FadeToTrack does nothing.
    std::function<void(int32_t)> m_fadeToTrack;
};

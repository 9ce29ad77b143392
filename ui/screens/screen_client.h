#pragma once
// What the talk view, chat window and amount popup ask of the game client
// beyond the toolkit's IUiClientState: portraits, the players, chat and item
// orders, the bars under the chat line, the music. The client's adapter
// implements it over its game view; while none is installed a null client
// answers: nothing is sent and no player exists.
#include <cstdint>
#include <string>
#include <vector>

class CBmp64k;
class CGameBitmap;

struct ScreenPlayer {
    std::string name;  // empty: a free slot
    uint32_t flags = 0;  // bit 0: a computer player
};

class IScreenClient {
public:
    virtual ~IScreenClient() = default;
    // A new 88 x 108 portrait of the unit type, owned by the caller.
    virtual CBmp64k* GetInfoPicture(int32_t unitType) = 0;
    // The game view's player array, by index.
    virtual std::vector<ScreenPlayer> Players() const = 0;
    virtual void SendChatTo(const std::string& text, uint32_t extra, int32_t player) = 0;
    // Heights of the open bars under the chat line (0 when closed) and
    // the game view's bottom.
    virtual int32_t OpenBarsHeight() const = 0;
    virtual int32_t ViewBottom() const = 0;
    // The own hero's tile; false without a hero.
    virtual bool OwnHeroTile(int32_t& tileX, int32_t& tileY) const = 0;
    virtual void LowerOwnMoney(int32_t amount) = 0;
    virtual void SendItemOrder35(uint32_t amount, uint32_t position) = 0;
    // The music fades to this track.
    virtual void FadeToTrack(int32_t track) = 0;
};

// Null restores the client that has nothing.
void SetScreenClient(IScreenClient* client);
IScreenClient& ScreenClient();

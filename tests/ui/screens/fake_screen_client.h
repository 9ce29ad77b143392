/*
 * Answers the screens' questions from public fields and records their orders in vectors that a
 * test compares afterwards. It registers itself on construction and clears the registration on
 * destruction, so one may exist at a time and it must outlive the screens' use of it. Lowering the
 * money changes the field directly instead of recording a call.
 */
#pragma once
// The screens' client set up by hand, recording what it is asked to send.
#include <vector>

#include "media/picture.h"
#include "ui/screens/screen_client.h"

namespace ui_test {

class FakeScreenClient : public IScreenClient {
public:
    FakeScreenClient() { SetScreenClient(this); }
    ~FakeScreenClient() override { SetScreenClient(nullptr); }
    // A copy's destructor would clear the registration while the original is still in use.
    FakeScreenClient(const FakeScreenClient&) = delete;
    FakeScreenClient& operator=(const FakeScreenClient&) = delete;

    struct Chat {
        std::string text;
        uint32_t extra;
        int32_t player;
        bool operator==(const Chat&) const = default;
    };

    // Each call makes a new picture and the fake keeps no pointer to it.
    CBmp64k* GetInfoPicture(int32_t type) override {
        portraits.push_back(type);
        return new CBmp64k(88, 108);
    }
    std::vector<ScreenPlayer> Players() const override { return players; }
    void SendChatTo(const std::string& text, uint32_t extra, int32_t player) override {
        chats.push_back({text, extra, player});
    }
    int32_t OpenBarsHeight() const override { return bars; }
    int32_t ViewBottom() const override { return viewBottom; }
    // The tile is written even when the result is false.
    bool OwnHeroTile(int32_t& x, int32_t& y) const override {
        x = heroX, y = heroY;
        return hasHero;
    }
    void LowerOwnMoney(int32_t amount) override { money -= amount; }
    void SendItemOrder35(uint32_t amount, uint32_t position) override { drops.push_back({amount, position}); }
    void FadeToTrack(int32_t track) override { tracks.push_back(track); }

    std::vector<int32_t> portraits, tracks;
    std::vector<ScreenPlayer> players;
    std::vector<Chat> chats;
    std::vector<std::pair<uint32_t, uint32_t>> drops;
    int32_t bars = 0, viewBottom = 480;
    bool hasHero = true;
    int32_t heroX = 10, heroY = 3;
    int64_t money = 1000;
};

}  // namespace ui_test

#include "ui/screens/screen_client.h"

#include "media/picture.h"

namespace {

// The null client: what answers while no game view exists (before the
// shell's screens are made, after they go, in viewers without a client):
// a blank portrait, no players, and nothing to send, pay or play.
class CNoClient final : public IScreenClient {
public:
    CBmp64k* GetInfoPicture(int32_t) override { return new CBmp64k(88, 108); }
    std::vector<ScreenPlayer> Players() const override { return {}; }
    void SendChatTo(const std::string&, uint32_t, int32_t) override {}
    int32_t OpenBarsHeight() const override { return 0; }
    int32_t ViewBottom() const override { return 0; }
    bool OwnHeroTile(int32_t&, int32_t&) const override { return false; }
    void LowerOwnMoney(int32_t) override {}
    void SendItemOrder35(uint32_t, uint32_t) override {}
    void FadeToTrack(int32_t) override {}
};

CNoClient g_noClient;
IScreenClient* g_client = nullptr;

}  // namespace

void SetScreenClient(IScreenClient* client) { g_client = client; }
IScreenClient& ScreenClient() { return g_client ? *g_client : g_noClient; }

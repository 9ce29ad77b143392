#pragma once
// The view with a few units of its own player and of an enemy, drawn-object
// rectangles the test places, panels that record what they are told, and
// the loop-back pair whose server side shows the bytes an order became.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/orders/view_panels.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "tests/client/view_fixture.h"
#include "worldmap/cplayer.h"

namespace orders_test {

// A panel that keeps every message the view sends it.
class RecordingPanel : public CVisualObject {
public:
    RecordingPanel(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) : CVisualObject(id, l, t, r, b, "") {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t) override {
        got.emplace_back(msg, wParam);
        return 1;
    }
    std::vector<std::pair<uint32_t, uintptr_t>> got;
};

class FakeSpellBar : public CGameView::ISpellBar {
public:
    int CurrentEntry() const override { return entry; }
    int GetCurrentTargetFlag() const override { return atUnit; }
    int ItemSource() const override { return source; }
    void ClearItemSource() override { source = -1; }
    void ReleaseItemEntry() override { ++releases; }
    bool KnowsEntry(int) const override { return false; }
    bool EntryEnabled(int) const override { return false; }
    bool HostileOnly() const override { return false; }
    int entry = -1, atUnit = 0, source = -1, releases = 0;
};

class FakeInventory : public CGameView::IInventoryBar {
public:
    void AttachUnit(CUnit* unit) override { attached.push_back(unit); }
    std::vector<CUnit*> attached;
};

// Voices counted instead of played.
class VoicedUnit : public CUnit {
public:
    int PlayCommandVoice() override { return ++commandVoice; }
    int PlayDefendVoice() override { return ++defendVoice; }
    int PlayRetreatVoice() override { return ++retreatVoice; }
    int PlaySelectVoice() override { return ++selectVoice; }
    int PlayIdleVoice() override { return ++idleVoice; }
    int commandVoice = 0, defendVoice = 0, retreatVoice = 0, selectVoice = 0, idleVoice = 0;
};

class OrdersTest : public ViewFixture {
protected:
    void SetUp() override {
        StartView(640, 480, 64, 64);
        window_.SetNetworkRole(NetworkRole::kSinglePlayer);
        own_ = new CPlayer(CPlayer::CPlayerIdName(1, 2));
        enemy_ = new CPlayer(CPlayer::CPlayerIdName(2, 3));
        own_->relations[2] = CPlayer::kHostile;
        view_->players.push_back(own_);
        view_->players.push_back(enemy_);
        view_->ownPlayer = own_;
        view_->panels.sideBar = &sideBar_;
        view_->panels.commandPanel = &commandPanel_;
        view_->panels.infoWindow = &infoWindow_;
        view_->panels.extraInfo = &extraInfo_;
        view_->panels.miniMap = &miniMap_;
        view_->panels.spellBarState = &spellBar_;
        view_->panels.inventoryState = &inventory_;
        g_serverDriver.ConnectLocal(&g_clientDriver);
        g_clientDriver.ConnectLocal(&g_serverDriver);
        g_serverDriver.Pump();
        g_clientDriver.Pump();
    }
    void TearDown() override {
        Received();
        ViewFixture::TearDown();  // the view deletes its objects and players
    }

    template <class T = VoicedUnit>
    T* AddUnit(uint16_t id, CPlayer* owner, bool selected = false) {
        auto* u = new T();
        u->id = id;
        u->owner = owner;
        u->hitPoints = 10;
        u->selected = selected ? 1 : 0;
        view_->objects[id] = u;
        return u;
    }
    CStructure* AddStructure(uint16_t id, CPlayer* owner) {
        auto* s = new CStructure();
        s->id = id;
        s->owner = owner;
        view_->objects[id] = s;
        return s;
    }
    void Drawn(uint16_t id, CRect r) { view_->AddHitRect(r, id); }
    std::vector<uint16_t> Selected() const {
        std::vector<uint16_t> ids;
        for (auto& [id, o] : view_->objects)
            if (o->selected) ids.push_back(id);
        return ids;
    }

    // Everything the server side has received since the last call, message
    // by message as its driver decodes them, in their wire form.
    static std::vector<uint8_t> Received() {
        std::vector<uint8_t> bytes;
        NetByteSink sink(bytes);
        while (NetMessage* m = g_serverDriver.Receive()) m->Write(sink);
        return bytes;
    }

    RecordingPanel sideBar_{4, 480, 0, 640, 480}, commandPanel_{6, 480, 158, 640, 238},
        infoWindow_{7, 480, 238, 640, 480}, extraInfo_{8, 480, 480, 640, 480}, miniMap_{5, 480, 0, 640, 158};
    FakeSpellBar spellBar_;
    FakeInventory inventory_;
    CPlayer* own_ = nullptr;
    CPlayer* enemy_ = nullptr;
};

// Byte helpers for expected wire forms.
inline void U16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void U32(std::vector<uint8_t>& v, uint32_t x) {
    U16(v, x & 0xFFFF);
    U16(v, x >> 16);
}
// The segment message of value 1 that follows every request.
inline void Segment(std::vector<uint8_t>& v) {
    v.push_back(100);
    U32(v, 1);
}

}  // namespace orders_test

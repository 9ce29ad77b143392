#pragma once
// Server reports fed to the view as bytes: a message is written as the
// server writes it, decoded as the client decodes it and handed to the
// dispatcher's handler. Unit kinds and projectile kinds are made in memory;
// warnings and the main window's messages are recorded, sounds heard on the
// headless sound device.
#include <memory>
#include <string>
#include <vector>

#include "client/effects/message_log.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "media/projectile_registry.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/unit_registry.h"
#include "net/messages.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "tests/client/client_fixture.h"
#include "tools/kit/sound_writer.h"
#include "ui/toolkit/ui_host.h"

namespace client_test {

// Records what reaches it.
class RecordingPanel : public CVisualObject {
public:
    RecordingPanel() : CVisualObject(900, 0, 0, 10, 10, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        got.push_back({msg, wParam, lParam});
        return 1;
    }
    std::vector<platform::WindowMessage> got;
};

class ReportsTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        window.SetScreenFlags(1);
        window.SetRoot(&root);
        SetUiMainWindow(&window);
        window.SetNetworkRole(NetworkRole::kSinglePlayer);
        previousSink = platform::SetLogSink([this](platform::LogLevel, const std::string& t) { warnings.push_back(t); });
        // Kind 70 walks and attacks (3 frames), dies into 71 (2 phases);
        // kind 75 flies; kind 76 cannot attack.
        g_unitKinds.resize(80);
        auto kind = [](int id, int attack, int z) {
            auto k = std::make_unique<CUnitKind>();
            k->ID = id;
            k->AttackPhases = attack;
            k->attackLength = attack;
            k->attack.assign(size_t(attack), 0);
            k->DyingPhases = 2;
            k->Dying = 71;
            k->TileSize = 1;
            k->Z = z;
            return k;
        };
        g_unitKinds[70] = kind(70, 3, 0);
        g_unitKinds[71] = kind(71, 3, 0);
        g_unitKinds[71]->DyingPhases = 3;
        g_unitKinds[75] = kind(75, 3, 1);
        g_unitKinds[76] = kind(76, 0, 0);
        g_unitKinds[40] = kind(40, 3, 1);
        // Projectile kinds 5 (homing) and 7 (to a tile), 6 even, 23 silent.
        g_projectileKinds.resize(40);
        for (int k : {5, 6, 7, 23, 31}) {
            g_projectileKinds[size_t(k)] = std::make_unique<CProjectileKind>("none", 0);
            g_projectileKinds[size_t(k)]->ID = k;
        }
        g_projectileKinds[5]->Homing = 1;
        g_reportHooks = ReportHooks{};
        // The sounds the reports play, heard on the headless sound device.
        platform::SetAudioDeviceFactory([] { return std::make_unique<platform::HeadlessAudioDevice>(); });
        ASSERT_EQ(InitSound(&messages, 16, nullptr), 0);
        const std::vector<uint8_t> wav = kit::BuildWav(std::vector<int16_t>(2000, 2000), {});
        g_soundEffects.clear();
        g_soundEffects.resize(600);
        for (int n : {15, 505, 507}) {
            const std::string name = "sfx\\effect" + std::to_string(n) + ".wav";
            Write(name, wav);
            g_soundEffects[size_t(n)] = std::make_unique<CSoundEffect>(name);
        }
        g_reportShell = ReportShellState{};
        g_bPacketTrace = false;
        MakeFont();
        view->PlaceMessageLog();
    }
    void TearDown() override {
        for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
        FreeSoundEffects();
        ReleaseSound();
        platform::SetAudioDeviceFactory({});
        g_reportHooks = ReportHooks{};
        g_bPacketTrace = false;
        g_viewSettings = ViewSettings{};
        platform::SetLogSink(previousSink);
        SetUiMainWindow(nullptr);
        g_projectileKinds.clear();
        ClientTest::TearDown();
    }

    // The bytes the server would send for a message, then the client's decoding.
    NetMessage* Decode(NetMessage& message) {
        bytes.clear();
        NetByteSink sink(bytes);
        message.Write(sink);
        NetSpanSource in(bytes.data() + 1, bytes.size() - 1);
        const DecodeResult r = DecodeNetMessage(bytes[0], in, DecodeOrigin{true, 0, 0});
        return r.message;
    }
    int Feed(NetMessage& message) {
        NetMessage* m = Decode(message);
        EXPECT_NE(m, nullptr) << "command " << int(message.command);
        return m ? view->HandleServerMessage(*m) : -2;
    }

    CUnit* NewUnit(uint16_t id, int picture = 70, CPlayer* owner = nullptr) {
        auto* u = Add(new CUnit, id);
        u->picture = picture;
        u->owner = owner ? owner : own;
        u->x = u->drawX = 20 * 256 + 128;
        u->y = u->drawY = 20 * 256 + 128;
        u->hitPoints = u->maxHitPoints = 100;
        return u;
    }

    // The numbers of the effects playing now, one a channel; the channels
    // are emptied for the next step.
    std::vector<int> Heard() {
        std::vector<int> numbers;
        for (CSoundChannel& c : g_soundChannels)
            if (c.buffer && c.buffer->IsPlaying())
                for (size_t n = 0; n < g_soundEffects.size(); ++n)
                    if (c.owner && c.owner == g_soundEffects[n].get()) numbers.push_back(int(n));
        for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
        return numbers;
    }

    // The log lines of the view, without the blank the wrapping leaves.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> out = view->messageLog->lines;
        for (std::string& s : out)
            while (!s.empty() && s.back() == ' ') s.pop_back();
        return out;
    }
    size_t RootGot(uint32_t message) const {
        size_t n = 0;
        for (const auto& m : root.got) n += m.message == message;
        return n;
    }

    static MsgUnitMove& Move(uint8_t command, uint16_t id, uint8_t direction, uint8_t segments) {
        g_unitMoveMessage.command = command;
        g_unitMoveMessage.unitId = id;
        g_unitMoveMessage.direction = direction;
        g_unitMoveMessage.segments = segments;
        return g_unitMoveMessage;
    }
    static MsgParams& Params(uint8_t command, uint32_t v1, uint32_t v2 = 0) {
        g_paramsMessage.command = command;
        g_paramsMessage.value1 = v1;
        g_paramsMessage.value2 = v2;
        return g_paramsMessage;
    }
    static MsgText& Text(uint8_t command, uint32_t value, const std::string& text) {
        g_textMessage.command = command;
        g_textMessage.value = value;
        g_textMessage.SetText(text);
        return g_textMessage;
    }
    static MsgWordList& Words(uint8_t command, std::vector<uint16_t> words) {
        g_wordListMessage.command = command;
        g_wordListMessage.count = 0;
        for (uint16_t w : words) g_wordListMessage.Push(w);
        return g_wordListMessage;
    }

    CRootWindow window;
    RecordingPanel root;
    std::vector<std::string> warnings;
    platform::MessageWindow messages;
    std::vector<uint8_t> bytes;
    platform::LogSink previousSink;
};

}  // namespace client_test

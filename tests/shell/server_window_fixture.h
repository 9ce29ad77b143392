#pragma once
// The main window on a headless display over a game server in this
// process, the small demo map loaded, on the server fixture's manual clock.
#include <gtest/gtest.h>

#include <memory>

#include "media/video.h"
#include "platform/video.h"
#include "server/server_config.h"
#include "shell/main_window.h"
#include "tests/server/server_fixture.h"

namespace shell_test {

class ServerWindowTest : public server_test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        window_ = std::make_unique<shell::CMainWindow>("-640", "");
        ASSERT_EQ(InitVideo(), 1);
        SetUiMainWindow(window_.get());
        window_->CreateScreens();
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    }
    void TearDown() override {
        window_.reset();
        SetUiMainWindow(nullptr);
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        g_serverSettings = ServerSettings{};
        ServerTest::TearDown();
    }
    std::unique_ptr<shell::CMainWindow> window_;
};

}  // namespace shell_test

#pragma once
// The real main window on a headless display over the demo data's archives:
// Make() builds it with every screen, the way start-up does.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>

#include "media/sound.h"
#include "media/video.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "shell/main_window.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"

namespace {

// The class of the screen or dialog on top of the root screen, "" for none.
inline std::string TopName(const shell::CMainWindow& w) {
    if (!w.rootScreen || w.rootScreen->Children().empty()) return "";
    const CVisualObject& top = *w.rootScreen->Children().back();
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(top).name(), nullptr, nullptr, &status);
    std::string text = status == 0 ? name : typeid(top).name();
    std::free(name);
    if (text.rfind("shell::", 0) == 0) text.erase(0, 7);
    return text;
}

class MainWindowTest : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        root_ = new std::string(std::filesystem::temp_directory_path() /
                                ("kestra-main-window-" + std::to_string(::getpid())));
        ok_ = shell_test::MakeDemoInstall(*root_);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*root_);
        delete root_;
    }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        // The screens' pictures come from the demo archives.
        g_resourceManager.Reset();
        AddSearchDirectory((*root_ + "/data").c_str());
        for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res", "music.res", "movies.res"})
            MountArchive(a);
    }
    void Make(int32_t width) {
        window_ = std::make_unique<shell::CMainWindow>(width == 1024 ? "-1024" : width == 800 ? "-800" : "-640", "");
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        window_->CreateScreens();
    }
    void TearDown() override {
        window_.reset();
        SetUiMainWindow(nullptr);
        ReleaseSound();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
    }
    std::unique_ptr<shell::CMainWindow> window_;
    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
};

}  // namespace

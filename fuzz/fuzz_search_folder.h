#pragma once
// What the media targets that read through the search path share: a scratch
// folder searched for game files, quiet logs and load errors that return.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "media/picture.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"

namespace fuzz {

struct SearchFolder {
    std::string dir;
    explicit SearchFolder(const std::string& tag) {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        SetFatalLoadHandler([](const std::string&) {});
        g_foldFileNames = 1;
        dir = platform::TempDirectory() + "kestra-fuzz-" + tag + "-" + std::to_string(getpid());
        platform::MakeDirectories(dir);
        AddSearchDirectory(dir.c_str());
    }
    ~SearchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace fuzz

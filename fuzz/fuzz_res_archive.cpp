// libs: resources platform
// Mounts arbitrary bytes as an archive, then walks its tree and reads every
// member through CResFile: a damaged archive must be refused or read safely.
// Every path found, also in upper case, finds what the plain walk finds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/resources/reg_walk_reference.h"

namespace {
// The directory is made on the first call and its name reused by every later input in the process.
const std::string& WorkDirectory() {
    static const std::string dir = [] {
        std::string t = platform::TempDirectory() + "kestra-fuzz-res-XXXXXX";
        if (!::mkdtemp(t.data())) abort();
        std::atexit([] { ::rmdir(WorkDirectory().c_str()); });
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});  // refusals are expected
        return t;
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WorkDirectory() + "/fuzz.res";
    platform::WriteWholeFile(path, data, size);
    g_resourceManager.Reset();
    try {
        CRegistry& tree = *g_resourceManager.Archives()[MountArchive(path.c_str())];
        // An explicit stack keeps deeply nested directories from using up the call stack. Paths
        // start at "fuzz", the archive's file name without its extension.
        std::vector<std::pair<const RegEntry*, std::string>> stack{{&tree.Root(), "fuzz"}};
        std::vector<std::string> files;
        while (!stack.empty()) {
            // Copied rather than bound by reference, because pop_back destroys the element.
            auto [e, p] = stack.back();
            stack.pop_back();
            if (!e->IsDirectory()) {
                files.push_back(p);
                continue;
            }
            if (!e->IsLiveDirectory() || e->count == 0) continue;
            for (uint32_t i = 0; i < e->count; ++i) {
                // Children sit side by side in one flat table: first 10 and count 3 give entries
                // 10, 11 and 12.
                const RegEntry& c = tree.Entries()[e->first + i];
                stack.emplace_back(&c, p + "\\" + c.name);
            }
        }
        for (const auto& f : files) {
            std::string upper = f;
            // Shifts ASCII letters only, 'a' (97) to 'A' (65); other bytes stay as they are,
            // whatever the locale.
            for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            const std::string* spellings[] = {&f, &upper};
            for (const std::string* p : spellings)
                if (tree.FindPath(p->c_str()) != reg_test::FindPath(tree, p->c_str())) abort();
            CResFile view;
            // A member that won't open counts as refused, and the walk goes on.
            if (!view.Open(f.c_str(), CFile::modeRead)) continue;
            uint8_t buf[256];
            // Stops at the first short read: 600 bytes come as 256, 256 and 88.
            while (view.Read(buf, sizeof buf) == sizeof buf) {
            }
            view.Seek(0, CFile::end);
        }
    } catch (const CFileException&) {
    }
    // Reached after a refusal too, since the catch falls through to here.
    g_resourceManager.Reset();
    ::unlink(path.c_str());
    return 0;
}

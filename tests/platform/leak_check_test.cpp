// The suite's leak checker still fails a process that leaks from our own
// code, and passes over the buffers the system's display library keeps.
// Each case runs this program again with the suite's own environment.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/display_libraries.h"

#ifdef KESTRA_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

// The pointer is dropped here, so nothing on the caller's stack holds it.
__attribute__((noinline)) void LeakFromOurCode() {
    int* volatile p = new int[64];
    p[0] = 1;
}

#ifdef KESTRA_HAVE_SDL2
__attribute__((noinline)) void LeakFromTheDisplayLibrary() {
    void* volatile p = SDL_malloc(128);
    std::memset(p, 1, 128);
}
#endif

// Not a check of its own: the body the parent's cases run in a child.
TEST(LeakCheckChild, LeaksAsTold) {
    const char* how = std::getenv("KESTRA_LEAK_CHILD");
    if (!how) GTEST_SKIP() << "runs only as the child of LeakCheckTest";
    if (std::strcmp(how, "ours") == 0) LeakFromOurCode();
#ifdef KESTRA_HAVE_SDL2
    if (std::strcmp(how, "display") == 0) LeakFromTheDisplayLibrary();
#endif
}

TEST(LeakCheckTest, OurLeaksFailAndTheDisplayLibrarysArePassedOver) {
#if !defined(KESTRA_ADDRESS_SANITIZER)
    GTEST_SKIP() << "this build has no leak checker";
#else
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_TRUE(options && std::strstr(options, "suppressions=")) << "the suite names its suppressions";
    struct Case {
        const char* how;
        bool reported;
    };
    const Case cases[] = {
        {"ours", true},
#ifdef KESTRA_HAVE_SDL2
        {"display", false},
#endif
    };
    const std::string err = (std::filesystem::temp_directory_path() / ("kestra-leak-" + std::to_string(::getpid()))).string();
    for (const Case& c : cases) {
        const std::string cmd = std::string("KESTRA_LEAK_CHILD=") + c.how +
                                " ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=1\" /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=LeakCheckChild.LeaksAsTold >/dev/null 2>" + err;
        const int status = std::system(cmd.c_str());
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        const bool reported = text.str().find("LeakSanitizer: detected memory leaks") != std::string::npos;
        EXPECT_EQ(reported, c.reported) << c.how << ":\n" << text.str();
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, !c.reported) << c.how;
    }
    std::filesystem::remove(err);
#endif
}

}  // namespace

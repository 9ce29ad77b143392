/*
 * Sets up scratch directories on disk, puts the global resource manager and the folding flag back
 * to a known state around a test, and turns opening a name into one string to compare. A test
 * writes files through TempDir, hands its path to the search directories, then checks what
 * OpenAndRead returns.
 */
#pragma once
// Temporary directories and a clean resource layer for each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kit/output.h"
#include "tools/kit/res_writer.h"

namespace res_test {

class TempDir {
public:
    TempDir() {
        std::string t = platform::TempDirectory() + "kestra-res-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer.
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
        path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same directory a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    void Write(const std::string& rel, const std::string& text) const { kit::WriteOutputFile(*this / rel, text); }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
        kit::WriteOutputFile(*this / rel, bytes);
    }

private:
    std::string path_;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Each test starts from a fresh manager with folding on.
class ResTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_resourceManager.Reset();
        g_foldFileNames = 1;
    }
    void TearDown() override {
        g_resourceManager.Reset();
        g_foldFileNames = 1;
    }
};

// What a name opens to: its bytes, or "cause N".
inline std::string OpenAndRead(const std::string& name) {
    CResFile f;
    CFileException e;
    if (!f.Open(name.c_str(), CFile::modeRead, &e)) return "cause " + std::to_string(e.m_cause);
    std::string out(static_cast<size_t>(f.GetLength()), '\0');
    // Cutting to the count Read returns makes a short read show up as a shorter string.
    out.resize(out.empty() ? 0 : f.Read(out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

}  // namespace res_test

#include "tools/kit/output.h"

#include <cstdio>

#include "platform/file.h"
#include "platform/fs.h"

namespace kit {

void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The kit names its outputs exactly: written straight, a new file skips
    // the caseless lookup of a game path, which lists its folder each time
    // (the goods' 1,430 pictures share one), and its folders are made only
    // when missing. A failure is told by the game's file layer, which names
    // the file and the problem.
    if (path.find('\\') == std::string::npos) {
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            if (std::fclose(f) == 0 && written) return;
        }
    }
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) platform::MakeDirectories(path.substr(0, slash));
    platform::WriteWholeFile(path, bytes.data(), bytes.size());
}

void WriteOutputFile(const std::string& path, const std::string& text) {
    WriteOutputFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace kit

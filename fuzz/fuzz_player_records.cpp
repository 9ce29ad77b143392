// libs: shell_core resources platform
// Arbitrary bytes as the hall of fame file (first byte even) or a saved
// game's docs block (odd): refused with a reason, or read; what is read
// writes back to bytes that read the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/core/fame_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool docs = data[0] & 1;
    ++data;
    --size;
    std::string error;
    if (docs) {
        shell::CDocsBlock block;
        size_t used = 0;
        if (!shell::ParseDocsBlock(data, size, block, used, error)) {
            if (error.empty()) std::abort();
            return 0;
        }
        if (used > size) std::abort();
        const std::vector<uint8_t> again = shell::BuildDocsBlock(block);
        if (again.size() != used || !std::equal(again.begin(), again.end(), data)) std::abort();
        return 0;
    }
    std::vector<shell::CFameEntry> entries;
    if (!shell::ParseFameFile(data, size, entries, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> bytes = shell::BuildFameFile(entries);
    std::vector<shell::CFameEntry> back;
    if (!shell::ParseFameFile(bytes.data(), bytes.size(), back, error) || back.size() != entries.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].name != entries[i].name || back[i].score != entries[i].score) std::abort();
    return 0;
}

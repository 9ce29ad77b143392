// libs: resources platform
// itemname.bin and itemname.pkt from arbitrary bytes: the first byte gives
// the number of codes, the codes follow, the rest is the template file.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/log.h"
#include "resources/text_table.h"

namespace {
std::optional<int32_t> MagicValue(int row) {
    if (row > 40) return std::nullopt;
    return row * 7;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;
    static CTextTable names;
    if (!names.IsLoaded()) {
        const char text[] = "a\r\nb\r\nc\r\nd\r\ne\r\nf";
        names.LoadFromBytes(std::vector<char>(text, text + sizeof text - 1), "itemname.txt");
    }
    if (size == 0) return 0;
    const size_t codeBytes = std::min<size_t>(size_t{data[0]} * 2, size - 1);
    std::vector<uint8_t> codes(data + 1, data + 1 + codeBytes);
    std::vector<uint8_t> templates(data + 1 + codeBytes, data + size);
    LoadItemNamesFromBytes(codes, std::move(templates), names, MagicValue);
    // Every record held must be readable to its end.
    uint32_t sum = 0;
    for (const auto& [code, record] : g_itemTemplates) {
        for (size_t i = 0; i < kItemTemplateHeadSize + record[6]; ++i) sum += record[i];
        (void)code;
    }
    for (const auto& [code, name] : g_itemNames) sum += static_cast<uint32_t>(std::strlen(name.c_str())) + code;
    FreeItemNames();
    return static_cast<int>(sum & 0);
}

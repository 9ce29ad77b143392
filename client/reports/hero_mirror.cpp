// The hero-file mirror bound to the server library's hero files: the
// client already links that library for the embedded server.
#include "client/reports/reports.h"
#include "net/messages.h"
#include "platform/log.h"
#include "records/hero_file.h"

void InstallHeroFileMirror() {
    g_reportHooks.heroItemDecode = [](const uint8_t*& cursor, const uint8_t* end) -> Item* {
        HeroItemCursor in;
        in.bytes = cursor;
        in.size = static_cast<size_t>(end - cursor);
        Item* item = HeroItemDecode(nullptr, in);
        // A record it cannot read ends the list: the next one would start
        // inside it. One of no pieces is passed over.
        cursor = item || in.skipped ? cursor + in.at : end;
        if (!item) platform::LogWarning("Hero file mirror: " + in.error);
        return item;
    };
    g_reportHooks.writeHeroFile = [](const std::string& file, const MsgItemList& block, bool equipment) {
        if (!WriteHeroFile(file, nullptr, nullptr, nullptr, equipment ? &block : nullptr, equipment ? nullptr : &block,
                           nullptr, 0))
            platform::LogWarning("Hero file mirror: " + file + " not written");
    };
}

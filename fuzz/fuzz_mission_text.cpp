// libs: ui
// Story texts are outside data: any bytes must give sections and tagged
// paragraphs that lie inside the text, with every part number tried.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "ui/toolkit/client_state.h"
#include "ui/toolkit/mission_text.h"

namespace {

// Units of even types are present; the hero's looks come from the input.
class FuzzState final : public CNoClientState {
public:
    int32_t hero = 0;
    int32_t HeroPictureFlags() const override { return hero; }
    bool HasUnitOfType(int32_t type) const override { return type % 2 == 0; }
    int32_t PictureFlagsOfType(int32_t) override { return hero; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    static const bool quiet = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        SetUiClientState(&state);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    state.hero = data[0] & 6;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    g_MissionText = CString(text);
    std::string out;
    ReadBriefingSection(out);
    for (int n : {0, 1, 2, 10, 12}) {
        ReadTipsSection(n, out);
        ReadFailureSection(n, out);
        ReadSubObjectiveSection(n, out);
        ReadTitleOrTownSection(n & 1, n, out);
        ReadBriefingOrDescriptionSection(n & 1, n, out);
    }
    for (const std::string& body : {text, FindSection(text, "#talk1")}) {
        TextMarkupState st;
        st.text = body;
        for (int part = 1; part <= 12; ++part) {
            TextMarkupResult r;
            if (ParseTextMarkup(st, part, r) && (r.start > r.end || r.end > body.size())) std::abort();
        }
    }
    return 0;
}

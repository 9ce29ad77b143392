// libs: media kit
// The picture readers on arbitrary bytes: the first byte picks the reader
// (.16, .256, .16a, 24-bit, 8-bit); whatever a reader accepts is drawn
// into a small target, so a frame the checks let through cannot make a
// blitter leave its frame or its data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"
#include "media/video.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CMemFile file(std::vector<uint8_t>(data + 1, data + size));
    std::unique_ptr<CGameBitmap> image;
    std::string error;
    bool ok = false;
    switch (data[0] % 5) {
        case 0: { auto s = std::make_unique<CSprite16>(); ok = s->LoadFrom(file, error); image = std::move(s); break; }
        case 1: { auto s = std::make_unique<CSprite256>(); ok = s->LoadFrom(file, error); image = std::move(s); break; }
        case 2: { auto s = std::make_unique<CA16>(); ok = s->LoadFrom(file, error); image = std::move(s); break; }
        case 3: { auto s = std::make_unique<CBmp64k>(); ok = s->LoadFrom(file, error); image = std::move(s); break; }
        default: { auto s = std::make_unique<CBmp256>(); ok = s->LoadFrom(file, error); image = std::move(s); break; }
    }
    if (!ok) return 0;

    static std::vector<uint16_t> target(64 * 64);
    g_renderTarget = RenderTarget{64, 64, 64 * 2, reinterpret_cast<uint8_t*>(target.data())};
    g_clipRect = ClipRect{0, 0, 64, 64};
    static const uint16_t colours[16] = {};
    std::vector<uint8_t> grey(1024, 0x40);
    for (int i = 0; i < image->GetFrameCount() && i < 64; ++i) {
        // Once inside the clip (the unchecked fast path) and once across its corner.
        for (int at : {0, -3}) {
            if (auto* s16 = dynamic_cast<CSprite16*>(image.get())) {
                s16->Draw16(at, at, i, colours);
            } else if (auto* a16 = dynamic_cast<CA16*>(image.get())) {
                CGamePalette alpha;
                alpha.Build(grey.data(), 16, kRampAlpha, false);
                a16->Draw(at, at, i, alpha.GetRow(0), (i & 1) != 0);
            } else if (auto* s256 = dynamic_cast<CSprite256*>(image.get())) {
                CGamePalette plain;
                plain.Build(grey.data(), 1, kRampPlain, false);
                s256->DrawWithPalette(at, at, i, 0, &plain, (i & 1) != 0);
            }
        }
    }
    if (dynamic_cast<CBmp64k*>(image.get()) || dynamic_cast<CBmp256*>(image.get())) {
        image->BuildPalette(1, kRampPlain, false);
        image->Draw(-2, -2, 0, 0, false);
        image->FlipVertical();
    }
    return 0;
}

/*
 * Builds the quest panel afresh on each Draw from the client state, so nothing about the quests is
 * cached between frames. Draw sizes the frame by the quest count, then asks QuestLineText for each
 * row's words and picks colour and icon from the quest's state. QuestLineText looks up the names a
 * quest refers to and hands them to FormatTextLine, which fills the pattern taken from the main
 * text table.
 */
#include "ui/toolkit/subobjective_list.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "resources/text_table.h"
#include "ui/toolkit/frame_tiles.h"

namespace {

// The 25 region lines run from 317 to 341, right up to the title at 342.
constexpr int kFirstRegionLine = 317;
constexpr int kFirstQuestLine = 284;
constexpr int kTitleLine = 342, kNoQuestsLine = 343;
constexpr int kRow = 32;

std::string UnitText(int32_t picture, int32_t number) {
    return FormatTextLine("%s[%d]", {std::string(g_unitNameText.GetLine(picture)), (long long)number});
}

// White at level i in steps of 17, for the done quests.
const uint16_t* WhiteRamp() {
    // Static so the returned pointer stays valid, and refilled on each call to follow the current
    // pixel format. The last level is 17 * 15 = 255, full white.
    static uint16_t ramp[16];
    for (int i = 0; i < 16; ++i) ramp[i] = g_pixelFormat.Pack(17 * i, 17 * i, 17 * i);
    return ramp;
}

}  // namespace

std::string FormatTextLine(const char* format, std::initializer_list<FormatArg> args) {
    std::string out;
    if (!format) return out;
    auto next = args.begin();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        const char* spec = p + 1;
        std::string flags;
        while (*spec && std::string_view("-+ 0#").find(*spec) != std::string_view::npos) flags += *spec++;
        // Capped at 64 so that padded output fits the 96-byte buffer below.
        int width = 0;
        while (*spec >= '0' && *spec <= '9') width = std::min(64, width * 10 + (*spec++ - '0'));
        while (*spec == 'l' || *spec == 'h') ++spec;
        const char conv = *spec;
        if (conv != 's' && conv != 'd' && conv != 'i' && conv != 'u') {
            out += '%';  // not ours to read: kept as it stands
            continue;
        }
        // Moves to the conversion letter, which the loop's own step then passes, even when no
        // argument is left to print.
        p = spec;
        if (next == args.end()) continue;
        const FormatArg& a = *next++;
        char buf[96];
        // The specifier is rebuilt instead of passed through: numbers are held as long long, so
        // the file's own l or h is dropped and lld used. For example \"%5d\" becomes \"%5lld\",
        // and 42 prints with three leading spaces.
        const std::string fmt = "%" + flags + (width ? std::to_string(width) : "") + (conv == 's' ? "s" : "lld");
        if (conv == 's')
            std::snprintf(buf, sizeof buf, fmt.c_str(), a.isText ? a.text.c_str() : std::to_string(a.number).c_str());
        else
            std::snprintf(buf, sizeof buf, fmt.c_str(), a.isText ? 0LL : a.number);
        // Text that needs no padding bypasses the buffer, so a long name is not cut at 95
        // characters.
        out += (conv == 's' && a.isText && int(a.text.size()) >= width) ? a.text : std::string(buf);
    }
    return out;
}

int RegionLine(int32_t tileX, int32_t tileY, int32_t mapWidth, int32_t mapHeight) {
    auto part = [](int32_t tile, int32_t size) {
        // Keeps the divisor below above zero on a map no larger than its borders.
        if (size <= 16) return 0;
        // On a map 96 tiles wide, tile 50 gives 42 * 5 / 80 = 2. Tile 90 would give 5 and is
        // clamped to 4, so border tiles count with the nearest region.
        return std::clamp((tile - 8) * 5 / (size - 16), 0, 4);
    };
    return kFirstRegionLine + part(tileX, mapWidth) + 5 * part(tileY, mapHeight);
}

std::string QuestLineText(const UiQuestInfo& q) {
    IUiClientState& state = UiClientState();
    std::string unit, building, region;
    UiObjectInfo o;
    if (q.kind == 1 || q.kind == 4 || q.kind == 11) {
        if (state.FindObject(q.target1, o)) unit = UnitText(o.picture, o.colourVariant);
    } else if (q.kind == 2) {
        // Kind 2 names a unit type, not an object: the low byte is the picture and the rest the
        // number, so 0x0305 is picture 5, number 3.
        unit = UnitText(int32_t(q.target1 & 0xFF), int32_t(q.target1 >> 8));
    }
    // If the object is not found, building and region stay empty and the line is still built
    // around the gaps.
    if (state.FindObject(q.target2 & 0xFFFF, o)) {
        building = g_buildingText.GetLine(o.picture - 1);
        region = g_mainText.GetLine(RegionLine(o.tileX, o.tileY, state.MapWidth(), state.MapHeight()));
    }
    const char* format = g_mainText.GetLine(kFirstQuestLine + q.kind);
    const long long n = q.textValue;
    // Arguments are matched by position, so their order here must agree with the specifiers in the
    // text line of that kind.
    switch (q.kind) {
        case 1: return FormatTextLine(format, {unit, region, building});
        case 2: return FormatTextLine(format, {n, unit});
        case 3: return FormatTextLine(format, {region, building});
        case 4:
        case 5:
        case 13: return FormatTextLine(format, {region});
        // Splits the value by 960 and by 16: 5000 gives 5 and 312 % 60 = 12.
        case 6: return FormatTextLine(format, {(long long)(q.textValue / 960), (long long)(q.textValue / 16 % 60), region});
        case 8:
        case 9:
        case 10: return FormatTextLine(format, {n});
        case 11: return FormatTextLine(format, {unit});
        case 12: return FormatTextLine(format, {});
        default: return {};
    }
}

CSubObjectiveList::CSubObjectiveList() { LoadIcons(); }

CSubObjectiveList::CSubObjectiveList(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { LoadIcons(); }

CSubObjectiveList::CSubObjectiveList(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CSubObjectiveList(id, CRect{left, top, right, bottom}) {}

// Defined here, where CSprite256 is complete; the header just declares it, and unique_ptr needs
// the full type to delete it.
CSubObjectiveList::~CSubObjectiveList() = default;

void CSubObjectiveList::LoadIcons() {
    m_pIcons = std::make_unique<CSprite256>(kIconsFile);
    m_pIcons->BuildPalette(1, 1, false);
}

void CSubObjectiveList::Draw() {
    IUiClientState& state = UiClientState();
    const int n = std::max(0, state.QuestCount());
    // Set before ScreenRect is read so that the frame fits this frame's count: three quests make
    // it 72 + 96 = 168 high.
    m_rect.bottom = m_rect.top + 72 + kRow * n;
    const CRect r = ScreenRect();
    const int32_t w = r.Width();
    LockBackBuffer();
    if (g_pInterfaceSprites) DrawTiledFrame(*g_pInterfaceSprites, kSmallFrame, r);
    const int32_t x0 = r.left + 32;
    int32_t y = r.top + 40;
    if (g_font2)
        g_font2->DrawShadowed(r.left + w / 2, y - 14, g_mainText.GetLine(n > 0 ? kTitleLine : kNoQuestsLine), kAlignCentre,
                              g_DefaultTextColors, 1);
    for (int i = 0; i < n; ++i, y += kRow) {
        const UiQuestInfo q = state.Quest(i);
        if (state.IsHoveredQuest(q.id)) TintRect(x0 + 22, y - 2, x0 + w - 70, y + 24, 4);
        const uint16_t* colours = g_DefaultTextColors;
        // Stays 10 for a state outside 0 to 2, which also keeps the default colours.
        int icon = 10;
        switch (q.state) {
            case 0: icon = 0; break;
            case 1: colours = WhiteRamp(), icon = 1; break;
            case 2: colours = g_RedTextColors, icon = 2; break;
            default: break;
        }
        const std::string text = QuestLineText(q);
        // An unknown kind gives an empty text; its row and icon are still drawn.
        if (g_font2 && !text.empty()) {
            const ClipRect box{x0 + 24, y, x0 + w - 72, y + kRow};
            const std::vector<CString> lines = g_font2->WrapText(box, text.c_str());
            g_font2->DrawLinesRange(box, 0, int(lines.size()), lines, colours);
        }
        m_pIcons->Draw(x0 - 6, y - 2, icon, 0, false);
    }
    UnlockBackBuffer();
}

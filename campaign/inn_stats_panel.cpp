// The inn's left column: the selected figure's statistics and portrait, or
// the offered quest's target, place and task in a network game.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "resources/text_format.h"
#include "campaign/inn_panels.h"
#include "campaign/inn_screen.h"
#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "world/quest.h"

namespace {

// Paints the inn's left column and answers the pointer with hint texts. A selection made through
// SelectEntry is stored in the owning screen, and each Draw reads it back, so the panel holds no
// selection of its own. In single player the selected figure gives the statistics and the
// portrait; in a network game the quest list comes first and the rewards count only when it is
// empty. One portrait surface serves every case, with the name of its contents remembered so that
// files load only on a change. Its mask is filled along with it and later tells GetText which item
// lies under the pointer.
template <typename T>
void Free(T*& p) {
    delete p;
    p = nullptr;
}

// A line of a table only when the table holds it: the numbers come from the server.
std::string LineOf(const CTextTable& table, int64_t n) {
    // Range check and null-table check in one; the 64-bit number lets callers subtract 1 from a
    // line number without wrapping, and a negative result gives an empty string.
    if (!table.IsLoaded() || n < 0 || n >= table.GetLineCount()) return {};
    return table.GetLine(int(n));
}

// Copies at most the size of the field, since a name that fills InfoPicture completely has no
// terminating zero. An unknown kind gives an empty name, which callers take as "no picture".
std::string KindName(int kind) {
    const CUnitKind* k = GetUnitKind(kind);
    return k ? std::string(k->InfoPicture, strnlen(k->InfoPicture, sizeof k->InfoPicture)) : std::string();
}

// The info-window picture name of a creature kind with its number.
std::string CreaturePicture(int kind, int number) {
    // Number 1 or below keeps the plain name; number 3 appends "3". The empty name of an unknown
    // kind stays empty and never becomes a bare digit.
    std::string name = KindName(kind);
    if (!name.empty() && number > 1) name += std::to_string(number);
    return name;
}

// Object map keys are 16 bits wide, so the id is cut to fit: 65537 looks up 1. The cast yields
// null for an object that is not a unit, so callers need just one null check.
CUnit* ObjectUnit(CGameView* view, int32_t id) {
    if (!view) return nullptr;
    auto it = view->objects.find(uint16_t(id));
    return it == view->objects.end() ? nullptr : dynamic_cast<CUnit*>(it->second);
}

}  // namespace

CInnStatsPanel::CInnStatsPanel(int32_t id, const CRect& rect, CInnScreen* owner)
    : CVisualObject(id, rect, nullptr), m_owner(owner) {
    Layout();
}

CInnStatsPanel::~CInnStatsPanel() { FreeArt(); }

void CInnStatsPanel::Layout() {
    ModifyFlags(VOF_TABSTOP, 1);
    // New surfaces hold no portrait yet, so the remembered name is cleared with them; otherwise
    // UpdatePortrait could skip the load for a name it believes is already shown.
    m_portrait = std::make_unique<CBmp64k>(kPortraitW, kPortraitH);
    m_mask = std::make_unique<CBmp256>(kPortraitW, kPortraitH);
    m_pictureName.clear();
    m_statsBack = m_pictureBack = nullptr;
}

void CInnStatsPanel::LoadArt() {
    // Releases the earlier pictures first, so a repeated LoadArt does not leak them.
    FreeArt();
    m_statsBack = new CBmp64k(inn_art::kLeftStats);
    g_mousePointer.Update();
    m_pictureBack = new CBmp64k(inn_art::kLeftPicture);
    g_mousePointer.Update();
}

// Free nulls each pointer, so the destructor may run this again after an explicit call.
void CInnStatsPanel::FreeArt() {
    Free(m_statsBack);
    Free(m_pictureBack);
}

// The index means different things by mode: a position in the talk list in single player, a quest
// id or reward index in a network game. Only the first case refreshes the talk captions, because
// there the first button's text depends on the chosen figure.
void CInnStatsPanel::SelectEntry(int32_t i) {
    if (!m_owner) return;
    if (m_owner->IsSinglePlayer()) {
        m_owner->SetSelectedEntry(i);
        if (m_owner->TalkPanel()) m_owner->TalkPanel()->UpdateCaptions();
    } else {
        m_owner->SetNetworkSelection(i);
    }
    m_owner->PlaySound(CInnScreen::kSelect);
}

void CInnStatsPanel::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    DrawEntry(m_owner->EntryFigure(m_owner->SelectedEntry()));
}

void CInnStatsPanel::LoadInfoPicture(const std::string& name) {
    ++m_portraitLoads;
    const std::string file = "graphics\\infowindow\\" + name + ".bmp";
    CResFile in;
    std::string error;
    if (!(in.Open(file.c_str(), CFile::modeRead) && m_portrait->ReloadFrom(in, nullptr, error))) {
        static std::set<std::string> logged;
        // The insert succeeds once per file name, so a missing picture is logged a single time
        // however often it is selected.
        if (logged.insert(file).second) platform::LogWarning(file + ": portrait not found, a plain frame shown");
        std::fill_n(reinterpret_cast<uint16_t*>(m_portrait->GetBits()), size_t(kPortraitW) * kPortraitH,
                    g_pixelFormat.Pack(64, 56, 72));
    }
    // Info-window pictures show no separate items; zeroing the whole mask stops GetText from
    // naming equipment left over from an earlier party portrait.
    std::fill_n(m_mask->GetBits(), size_t(kPortraitW) * kPortraitH, uint8_t{0});
}

void CInnStatsPanel::ComposePortrait(CUnit& unit, const std::string& path) {
    ++m_portraitLoads;
    // The unit fills picture and mask together, which keeps the slot numbers in step with the
    // pixels. The path is empty when there is no cache directory.
    unit.ComposePortrait(path, m_portrait.get(), m_mask.get());
}

void CInnStatsPanel::UpdatePortrait(CUnit& unit) {
    // A figure the inn made for a type id no unit holds has no portrait
    // file; it shows its kind's info-window picture.
    const bool party = (unit.pictureFlags & (kPicHero | kPicMercenary)) && !(unit.pictureFlags & kPicPortraitUnit);
    // Heroes and mercenaries get a portrait composed from their equipment and kept in a per-unit
    // file; every other figure shares the picture of its kind.
    if (party) {
        char name[64];
        std::snprintf(name, sizeof name, "kestra-2-%d.$$$", unit.id);
        const std::string dir = PortraitCacheDirectory();
        const std::string path = dir.empty() ? std::string() : dir + name;
        const bool stale = (unit.pictureFlags & kPicPortraitStale) != 0;
        if (name != m_pictureName) {
            // Remembered before the load is tried, so a failure is not repeated on every Draw.
            m_pictureName = name;
            CResFile in;
            std::string error;
            // The cached file is used only when the unit is not marked stale and both picture and
            // mask can be read from it; any failure falls through to composing anew.
            if (stale || path.empty() || !in.Open(name, CFile::modeRead) || !m_portrait->ReloadFrom(in, m_mask.get(), error))
                ComposePortrait(unit, path);
            else
                ++m_portraitLoads;
        } else if (stale) {
            // Same unit as before, but its look has changed: the name alone would not reveal that,
            // so the stale flag forces a new portrait.
            ComposePortrait(unit, path);
        }
        return;
    }
    const std::string name = CreaturePicture(unit.picture, (unit.pictureFlags & kPicPortraitUnit) ? 1 : unit.colourVariant);
    if (name != m_pictureName) {
        m_pictureName = name;
        LoadInfoPicture(name);
    }
}

CInnStatsPanel::QuestText CInnStatsPanel::DescribeQuest(const Quest& quest) const {
    QuestText out;
    CGameView* view = m_owner ? m_owner->View() : nullptr;
    const int k = quest.Kind();
    // For these kinds the target is an object id. If no such unit is in the view, the target text
    // stays empty and the description is still built.
    if (k == 1 || k == 4 || k == 11) {
        if (CUnit* u = ObjectUnit(view, quest.target)) {
            // The name the unit bears on the map (the client's table line
            // of its type id, or the server's), so the text names him.
            if (u->pictureFlags & (kPicHero | kPicMercenary))
                out.target = u->name;
            else {
                char text[160];
                std::snprintf(text, sizeof text, "%s[%d]", LineOf(g_unitNameText, u->picture).c_str(), u->colourVariant);
                out.target = text;
            }
        }
    } else if (k == 2) {
        // The target packs a creature type in the low byte and its number above it: 515 = 2 * 256
        // + 3 is type 3, number 2, shown as that type's name followed by "[2]".
        const int v = quest.target;
        out.picture = CreaturePicture(v % 256, v / 256);
        char text[160];
        std::snprintf(text, sizeof text, "%s[%d]", LineOf(g_unitNameText, v % 256).c_str(), v / 256);
        out.target = text;
    }
    if (view) {
        auto it = view->objects.find(uint16_t(quest.destination & 0xFFFF));
        if (it != view->objects.end() && it->second) {
            const CGameObject& place = *it->second;
            // Building numbers start at 1 and table lines at 0; picture 0 becomes -1, which LineOf
            // turns into an empty string.
            out.place = LineOf(g_buildingText, int64_t(place.picture) - 1);
            // No region on a map too small to divide.
            if (view->mapWidth > 16 && view->mapHeight > 16) {
                // Divides the map inside an 8-tile border into 5 by 5 regions. On a map 80 wide,
                // tile 47 gives 39 * 5 / 64 = 3. Tile 75 lies in the border and would give 5, so
                // the clamp brings it back to 4.
                const int column = std::clamp((place.tileX - 8) * 5 / (view->mapWidth - 16), 0, 4);
                const int row = std::clamp((place.tileY - 8) * 5 / (view->mapHeight - 16), 0, 4);
                out.region = TextLine(kRegionLine + column + 5 * row);
            }
        }
    }
    const std::string format = TextLine(kQuestTextLine + k);
    const int32_t value = quest.GetTextValue();
    using A = FormatArg;
    std::vector<A> args;
    // The arguments must match the placeholders of the quest kind's text line in number, type and
    // order; a change to either side needs the other.
    switch (k) {
        case 1: args = {A::String(out.target), A::String(out.region), A::String(out.place)}; break;
        case 2: args = {A::Int(value), A::String(out.target)}; break;
        case 3: args = {A::String(out.region), A::String(out.place)}; break;
        case 4: case 5: case 13: args = {A::String(out.region)}; break;
        case 6:
            // Splits the value into a major part and a minor part below 60: 5000 gives 5000 / 960
            // = 5 and (5000 / 16) % 60 = 12.
            args = {A::Unsigned(uint32_t(value) / 960), A::Unsigned((uint32_t(value) / 16) % 60), A::String(out.region)};
            break;
        case 8: case 9: case 10: args = {A::Int(value)}; break;
        case 11: args = {A::String(out.target)}; break;
        case 12: break;
        // Returns with the target, place and region already found but an empty description, which
        // DrawEntry takes as nothing to write.
        default: return out;  // 7 and unknown kinds: no description
    }
    out.description = FillDataFormat(format, args, "inn quest description");
    return out;
}

void CInnStatsPanel::DrawEntry(CUnit* figure) {
    if (!m_owner) return;
    const CRect s = ScreenRect();
    const int x = s.left, y = s.top;
    // Every path below must reach the unlock at the end, so leave no early return between the two.
    LockBackBuffer();
    DrawPicture(m_statsBack, x, y);
    DrawPicture(m_pictureBack, x, y + 238);
    auto drawPortrait = [&] { m_portrait->DrawPartKeyed(x + 11, y + 240, {0, 0, kPortraitW, kPortraitH}); };
    if (m_owner->IsSinglePlayer()) {
        if (figure) {
            // The statistics are skipped for figures the inn made itself; UpdatePortrait still
            // finds them a picture.
            if (!(figure->pictureFlags & kPicPortraitUnit)) figure->GetInfoText(ClipRect{x + 12, y, x + 172, y + 238});
            UpdatePortrait(*figure);
            // Must follow UpdatePortrait, which sets the name for this figure.
            if (m_pictureName.empty()) {
                // A figure of no named kind: its own small figure stands in the frame.
                CInnHirePanel* room = m_owner->CentrePanel();
                CA16* set = room ? room->FigureSet(m_owner->SelectedEntry()) : nullptr;
                if (set && set->GetFrameCount() > 0)
                    set->Draw(x + 11 + kPortraitW / 2 - 24, y + 240 + kPortraitH / 2 - 32, 0, 0, false);
            } else {
                drawPortrait();
            }
        } else {
            DrawShadowedText(2, x + 88, y + 54, TextLine(kNoEntryLine1), kAlignCentre, g_GoldTextColors);
            DrawShadowedText(2, x + 88, y + 66, TextLine(kNoEntryLine2), kAlignCentre, g_GoldTextColors);
        }
    } else if (m_owner->Quests() && m_owner->Quests()->GetCount() > 0) {
        if (const Quest* q = m_owner->Quests()->Lookup(m_owner->NetworkSelection())) {
            const QuestText t = DescribeQuest(*q);
            const int k = q->Kind();
            if (k == 1 || k == 4 || k == 11) {
                if (CUnit* u = ObjectUnit(m_owner->View(), q->target)) {
                    UpdatePortrait(*u);
                    drawPortrait();
                }
            } else if (!t.picture.empty()) {
                // Same name check as in UpdatePortrait, so the two share one surface without
                // reloading at each Draw.
                if (t.picture != m_pictureName) {
                    m_pictureName = t.picture;
                    LoadInfoPicture(t.picture);
                }
                drawPortrait();
            }
            if (g_font2 && !t.description.empty())
                g_font2->DrawInRectShadowed(ClipRect{x + 18, y + 50, x + 150, y + 288}, t.description.c_str(),
                                            g_GoldTextColors);
        }
    } else if (!m_owner->Rewards().empty()) {
        const int32_t sel = m_owner->NetworkSelection();
        const auto& rewards = m_owner->Rewards();
        if (sel >= 0 && size_t(sel) < rewards.size() && rewards[size_t(sel)]->code == CInnHirePanel::kAllyCode) {
            const int count = rewards[size_t(sel)]->count;
            // An ally reward packs its creature into count like a kind 2 quest target: 770 is type
            // 2, number 3.
            const std::string name = CreaturePicture(count % 256, count / 256);
            if (!name.empty()) {
                if (name != m_pictureName) {
                    m_pictureName = name;
                    LoadInfoPicture(name);
                }
                drawPortrait();
            }
        }
    }
    UnlockBackBuffer();
}

const char* CInnStatsPanel::GetText() {
    if (!m_owner || !m_owner->IsOpen() || !m_owner->IsSinglePlayer() || m_owner->SelectedEntry() < 0) return nullptr;
    CUnit* figure = m_owner->EntryFigure(m_owner->SelectedEntry());
    if (!figure) return nullptr;
    const CRect o = m_owner->ScreenRect();
    // Measured from the inn screen's corner, while the portrait test further down uses the panel's
    // own.
    const int px = g_mousePointer.GetX() - o.left, py = g_mousePointer.GetY() - o.top;
    if (px >= 0 && py >= 0 && px < m_rect.Width() && py < 238) {
        if (figure->pictureFlags & kPicPortraitUnit) return nullptr;
        return figure->GetHintText(px, py);
    }
    const CRect s = ScreenRect();
    const int column = g_mousePointer.GetX() - s.left - 12, row = g_mousePointer.GetY() - s.top - 240;
    if (column < 0 || column >= kPortraitW || row < 0 || row >= kPortraitH) return nullptr;
    // The mask holds one byte per portrait pixel, row by row: 0 for no item, otherwise the
    // equipment slot plus 1, so 3 means equipment[2]. It describes the portrait drawn last.
    const int slot = m_mask->GetBits()[size_t(row) * kPortraitW + size_t(column)];
    if (slot == 0) return nullptr;
    if (slot > CUnit::kEquipmentSlots || !figure->equipment[size_t(slot - 1)]) return nullptr;
    // Kept in a member because the returned pointer must outlive this call; the next hint replaces
    // it.
    m_hint = figure->equipment[size_t(slot - 1)]->GetDescription();
    return m_hint.c_str();
    return nullptr;
}

// The selection and its summary, the control groups, the hover search and
// the map row under a view pixel. The order of `objects` is ascending id:
// it decides the first selected object and the order of an order's ids.
#include <algorithm>
#include <cstdlib>

#include "client/objects/client_item.h"
#include "client/objects/game_object.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/orders/spell_entries.h"
#include "client/orders/view_panels.h"
#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/messages.h"
#include "ui/toolkit/ui_host.h"
#include "world/quest.h"
#include "world/spellbook.h"
#include "worldmap/cplayer.h"

namespace {

// True for the class itself only. Derived classes fail here, while the dynamic_cast tests
// elsewhere accept them.
bool IsExactly(const CGameObject* o, const CRuntimeClass* cls) { return o->GetRuntimeClass() == cls; }

void Tell(CVisualObject* panel, uint32_t msg, uintptr_t wParam = 0) {
    if (panel) panel->OnMessage(msg, wParam, 0);
}

// Works in 64 bits so that large rectangles cannot overflow the product. Rectangles that merely
// touch give 0.
int64_t OverlapArea(const CRect& a, const CRect& b) {
    const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// More than half of the rectangle's own area lies inside the band.
bool MostlyInside(const CRect& r, const CRect& band) {
    const int64_t area = int64_t{r.Width()} * r.Height();
    return OverlapArea(r, band) > area / 2;
}

// Edges that only touch do not meet, and unlike MostlyInside the size of the overlap does not
// matter.
bool Meets(const CRect& r, const CRect& band) {
    return r.left < band.right && band.left < r.right && r.top < band.bottom && band.top < r.bottom;
}

void FoldMin(int32_t& t, int32_t v) { t = std::min(t, v); }
void FoldMax(int32_t& t, int32_t v) { t = std::max(t, v); }

}  // namespace

// Records the box by which an object can be picked. SelectInRect and ObjectUnderCursor search the
// boxes from the last to the first, so what is added later wins.
void CGameView::AddDrawnHitRect(const CGameObject* o, int32_t col, int32_t row) {
    if (auto* s = dynamic_cast<const CStructure*>(o)) {
        // A structure fills every cell it covers; its box goes in once, at the
        // first of them the passes reach, so a Shift band toggles it once.
        if (col != std::max(s->screenLeft, -3) || row != std::max(s->screenTop, -3)) return;
        // Bridges have no row: nothing to pick, and no warning either.
        const CStructureKind* k = GetStructureKind(s->picture);
        if (!k) return;
        const int32_t dx = (s->tileX - scrollX) * 32;
        // A picture taller than its base is raised by the difference: TileHeight 2 and FullHeight
        // 5 move the box up 3 rows, or 96 pixels.
        const int32_t dy = (s->tileY - scrollY + k->TileHeight - std::max(k->FullHeight, k->TileHeight)) * 32 - s->altitude;
        AddHitRect(CRect{k->SelectionX1 + dx, k->SelectionY1 + dy, k->SelectionX2 + dx, k->SelectionY2 + dy}, s->id);
        return;
    }
    auto* u = dynamic_cast<const CUnit*>(o);
    // From death stage 2 on a unit has no box, so neither a click nor the hover search finds it.
    if (!u || u->deathStage >= 2) return;
    // Timed effect 32 keeps a unit from being picked, unless its owner shares vision.
    if (u->FindTimedEffect(32) >= 0 && !u->OwnerSharesVision()) return;
    const CUnitKind* k = u->Kind();
    if (!k) return;
    // The kind's selection box is relative to the picture's corner, which is the unit's centre
    // less the kind's centre, raised by altitude and elevation.
    const int32_t dx = u->centrePixelX - k->CenterX, dy = u->centrePixelY - k->CenterY - u->altitude - u->elevation;
    AddHitRect(CRect{k->SelectionX1 + dx, k->SelectionY1 + dy, k->SelectionX2 + dx, k->SelectionY2 + dy}, u->id);
}

void CGameView::Deselect() {
    for (auto& [id, object] : objects)
        if (object->selected) object->SetSelected(0);
    UpdateSelection();
}

uint32_t CGameView::GetCommandMask() const {
    if (commandFlags & 4) return 0;
    // Every bit of the low byte except 0x10 is always given; 0x10 joins when a selected object or
    // its items offer a spell entry. So the mask is 0xEF or 0xFF, and 0 for a foreign selection.
    return 0xEF | ((knownEntries || itemEntries) ? 0x10u : 0u);
}

// Minima start very high and maxima very low, so the first value folded in replaces them. Haste
// and light can be negative, so their maxima start at -0xFFFF instead of 0.
void CGameView::ResetHintTables() {
    for (HintTable* t : {&hintDamageMinSum, &hintDamageMaxSum, &hintLevelMax, &hintDurationMax, &hintProtectionMax,
                         &hintBlessMax, &hintCurseMax, &hintRaysMax, &hintShieldMax})
        t->fill(0);
    for (HintTable* t : {&hintLevelMin, &hintCost, &hintDurationMin, &hintHasteMin, &hintProtectionMin, &hintLightMin,
                         &hintBlessMin, &hintCurseMin, &hintRaysMin, &hintShieldMin})
        t->fill(0xFFFF);
    hintHasteMax.fill(-0xFFFF);
    hintLightMax.fill(-0xFFFF);
}

// Rebuilds the whole summary from the objects' selected flags, then tells the panels. Call it
// after any change to those flags; until then the count, the command flags and firstSelected
// describe the old selection.
void CGameView::UpdateSelection() {
    selectedCount = 0;
    commandFlags = knownEntries = itemEntries = autoCastEntries = 0;
    // With nothing selected the last first object stays (deletion clears it).
    CGameObject* const previousFirst = firstSelected;
    firstSelected = nullptr;
    ResetHintTables();

    const uint32_t screen = UiMainWindow().GetScreenFlags();
    const bool inMission = screen == 1 || (screen & 2) != 0;
    for (auto& [id, object] : objects) {
        if (!object->selected) continue;
        ++selectedCount;
        knownEntries |= object->spellEntries;
        if (object->autoCastSpell) autoCastEntries |= EntryBitOfSpell(object->autoCastSpell);
        if (!firstSelected) firstSelected = object;
        if (!inMission) {
            // Outside a mission the summary is just flag 8; the unit, item and structure tests
            // below are skipped.
            commandFlags = 8;
            continue;
        }
        if (IsExactly(object, RUNTIME_CLASS(CUnit))) commandFlags |= 1;
        if (auto* unit = dynamic_cast<CUnit*>(object)) {
            // Only units with picture 23 or 24 feed the hint tables. For each of their entries the
            // spell is worked out at the unit's own skill, then folded into the range shown for
            // the whole selection.
            if ((unit->picture == 23 || unit->picture == 24) && unit->spellEntries) {
                for (int i = 0; i < kSpellEntries; ++i) {
                    if (!(unit->spellEntries >> i & 1)) continue;
                    Spell spell(kSpellIdOfEntry[static_cast<size_t>(i)]);
                    const int sphere = spell.GetSphere();
                    // Spheres 1 to 5 map to skills 0 to 4; a spell of another sphere counts as
                    // skill 0.
                    const int skill = sphere >= 1 && sphere <= 5 ? unit->skills[static_cast<size_t>(sphere - 1)] : 0;
                    const int bonus = unit->stats[1];
                    spell.SetPowerFromSkill(skill, bonus);
                    const int p = Spell::PowerOf(skill, bonus);
                    const size_t e = static_cast<size_t>(i);
                    // Damage is added up over the units, not folded: two casters of 5 with a range
                    // of 3 give 10 to 16.
                    hintDamageMinSum[e] += spell.damageMin;
                    hintDamageMaxSum[e] += spell.damageMin + spell.damageRange;
                    FoldMin(hintLevelMin[e], spell.level);
                    FoldMax(hintLevelMax[e], spell.level);
                    // Not folded either: the cost of the last unit visited stands.
                    hintCost[e] = spell.manaCost;
                    const int duration = static_cast<uint16_t>(spell.duration);
                    FoldMin(hintDurationMin[e], duration);
                    FoldMax(hintDurationMax[e], duration);
                    // Zero means the spell has no such bonus. Skipping it leaves the starting
                    // values in place, so the entry can be told from one with a real range; the
                    // light change below works alike.
                    if (const int v = static_cast<int16_t>(spell.GetHasteBonus(p))) {
                        FoldMin(hintHasteMin[e], v);
                        FoldMax(hintHasteMax[e], v);
                    }
                    const int protection = spell.GetProtectionBonus(p) & 0xFF;
                    FoldMin(hintProtectionMin[e], protection);
                    FoldMax(hintProtectionMax[e], protection);
                    if (const int v = static_cast<int16_t>(spell.GetLightChange(p))) {
                        FoldMin(hintLightMin[e], v);
                        FoldMax(hintLightMax[e], v);
                    }
                    FoldMin(hintBlessMin[e], spell.GetBlessBonus(p) & 0xFF);
                    FoldMax(hintBlessMax[e], spell.GetBlessBonus(p) & 0xFF);
                    FoldMin(hintCurseMin[e], spell.GetCursePenalty(p) & 0xFF);
                    FoldMax(hintCurseMax[e], spell.GetCursePenalty(p) & 0xFF);
                    FoldMin(hintRaysMin[e], spell.GetPrismaticRayCount(p) & 0xFF);
                    FoldMax(hintRaysMax[e], spell.GetPrismaticRayCount(p) & 0xFF);
                    FoldMin(hintShieldMin[e], spell.GetShieldBonus(p) & 0xFF);
                    FoldMax(hintShieldMax[e], spell.GetShieldBonus(p) & 0xFF);
                    // The entry of spell 18 shows a shortest duration of 0, whatever was folded in
                    // above.
                    if (kSpellIdOfEntry[e] == 18) hintDurationMin[e] = 0;
                }
            }
            if (unit->pictureFlags & kPicHero) commandFlags |= 8;
            // An item of class 14 can lend its spell: the bit goes to the carrying unit and to the
            // selection's itemEntries. A spell without an entry gives bit 0 and is skipped.
            for (const CClientItem* item : unit->items) {
                if (!item || item->GetClass() != 14) continue;
                if (const uint32_t bit = EntryBitOfSpell(item->GetParam41())) {
                    unit->itemSpellEntries |= bit;
                    itemEntries |= bit;
                }
            }
        }
        if (IsExactly(object, RUNTIME_CLASS(CStructure))) commandFlags |= 0x20;
    }
    if (selectedCount == 0) firstSelected = previousFirst;
    // The first selected object alone decides whether the selection is foreign (flag 4).
    if (selectedCount > 0 && firstSelected->owner != ownPlayer) commandFlags |= 4;

    // 0x24 joins flag 4, a foreign selection, with 0x20, a structure in it; either one hides the
    // commands.
    if (selectedCount == 0 || (commandFlags & 0x24))
        Tell(panels.sideBar, platform::UM_HIDE_COMMANDS);
    else
        Tell(panels.sideBar, platform::UM_SHOW_COMMANDS, GetCommandMask());
    Tell(panels.infoWindow, platform::UM_INFO_REFRESH);
    Tell(panels.extraInfo, platform::UM_INFO_REFRESH);
    // The inventory follows a unit only when it is the sole selection and flag 8 is set; otherwise
    // it is detached.
    if (panels.inventoryState)
        panels.inventoryState->AttachUnit(selectedCount == 1 && (commandFlags & 8) ? dynamic_cast<CUnit*>(firstSelected)
                                                                                   : nullptr);
}

void CGameView::SelectInRect(const CRect& band) {
    // The click limit is 10 pixels at a screen width of 640 and grows with it, so 1024 gives 16.
    // Both sides of the band must be below it.
    const int32_t limit = g_nScreenWidth * 10 / 640;
    const bool click = band.Width() < limit && band.Height() < limit;
    const bool shift = UiMainWindow().IsShiftDown();
    auto lookup = [&](int32_t i) -> CGameObject* {
        auto it = objects.find(hitIds[static_cast<size_t>(i)]);
        return it == objects.end() ? nullptr : it->second;
    };
    auto isStructure = [](const CGameObject* o) { return o->IsKindOf(RUNTIME_CLASS(CStructure)); };

    // A band that catches no own unit returns here, before anything is deselected, so the old
    // selection survives.
    if (!click && !shift) {
        bool any = false;
        for (int32_t i = hitCount - 1; i >= 0 && !any; --i) {
            if (!MostlyInside(hitRects[static_cast<size_t>(i)], band)) continue;
            const CGameObject* o = lookup(i);
            any = o && o->owner == ownPlayer && !isStructure(o);
        }
        if (!any) return;
    }
    if (!shift)
        for (auto& [id, object] : objects)
            if (object->selected) object->SetSelected(0);

    // Taken from the summary of the old selection, which UpdateSelection replaces below. While a
    // foreign object is selected, Shift adds nothing to it.
    const bool mayToggle = (commandFlags & 4) == 0;
    // Backwards, so a click meets the box added last first. It ends at that object even when
    // nothing gets selected, as with a structure clicked without Shift.
    for (int32_t i = hitCount - 1; i >= 0; --i) {
        const CRect& r = hitRects[static_cast<size_t>(i)];
        if (click ? !Meets(r, band) : !MostlyInside(r, band)) continue;
        CGameObject* o = lookup(i);
        if (!o) continue;
        if (shift) {
            if (o->owner == ownPlayer && mayToggle) o->SetSelected(!o->selected);
        } else if (!click) {
            if (o->owner == ownPlayer && !isStructure(o)) o->SetSelected(1);
        } else if (!isStructure(o)) {
            o->SetSelected(1);
        }
        if (click) break;
    }
    UpdateSelection();
    // Alt widens a single pick to the whole group of that object. SelectGroup updates the summary
    // again, so the voice below answers for the final selection.
    if (UiMainWindow().IsAltDown() && selectedCount == 1 && firstSelected->FirstGroup() >= 0)
        SelectGroup(firstSelected->FirstGroup());
    commandMode = 0;
    if (panels.spellBarState) panels.spellBarState->ReleaseItemEntry();
    Tell(panels.commandPanel, platform::UM_COMMAND_RESET);
    // Only a fresh selection with an own unit in it answers, not one changed with Shift.
    if (!shift && selectedCount > 0 && (commandFlags & 1) && !(commandFlags & 4))
        if (CUnit* u = PickAcknowledgingUnit()) u->PlaySelectVoice();
}

// Members are added; the others are dropped unless Shift is held.
void CGameView::SelectGroup(int32_t group) {
    const bool shift = UiMainWindow().IsShiftDown();
    for (auto& [id, object] : objects) {
        if (object->IsInGroup(group)) {
            if (!object->selected) object->SetSelected(1);
        } else if (!shift && object->selected) {
            object->SetSelected(0);
        }
    }
    UpdateSelection();
}

namespace {

// The selected own objects into group n, alone in it or keeping their others.
void PutSelectionInGroup(CGameView& v, int32_t group, bool only) {
    if (v.commandFlags & 4) return;
    for (auto& [id, object] : v.objects) {
        // Runs for every object before the tests, so old members outside the selection leave and
        // the group ends up as exactly the selected own objects.
        object->RemoveFromGroup(group);
        if (!object->selected || object->owner != v.ownPlayer) continue;
        if (only)
            object->SetOnlyGroup(group);
        else
            object->AddToGroup(group);
    }
    v.UpdateSelection();
}

}  // namespace

void CGameView::AssignGroup(int32_t group) { PutSelectionInGroup(*this, group, true); }
void CGameView::AddSelectionToGroup(int32_t group) { PutSelectionInGroup(*this, group, false); }

// Unlike SelectGroup it ignores Shift, and an empty group clears the selection without scrolling.
// SetSelected is called only where the state really changes.
void CGameView::SelectGroupAndCenter(int32_t group) {
    int64_t sumX = 0, sumY = 0;
    int32_t count = 0;
    for (auto& [id, object] : objects) {
        const bool member = object->IsInGroup(group) != 0;
        if (member != (object->selected != 0)) object->SetSelected(member ? 1 : 0);
        if (member) {
            sumX += object->x >> 8;
            sumY += object->y >> 8;
            ++count;
        }
    }
    UpdateSelection();
    // Centres on the mean tile: members at columns 10 and 20 give 15, and a view 20 tiles wide
    // then starts at column 5.
    if (count > 0)
        OnMessage(platform::UM_SCROLL_TO, static_cast<uintptr_t>(static_cast<int32_t>(sumX / count) - viewTilesW / 2),
                  static_cast<int32_t>(sumY / count) - viewTilesH / 2);
}

void CGameView::SelectAllOwnUnits() {
    for (auto& [id, object] : objects) {
        const auto* unit = dynamic_cast<const CUnit*>(object);
        // Units past death stage 1 or with the hidden flag are left out, and are deselected if
        // they were selected.
        const bool take = unit && object->owner == ownPlayer && unit->deathStage <= 1 && !(unit->pictureFlags & kPicHidden);
        if (take != (object->selected != 0)) object->SetSelected(take ? 1 : 0);
    }
    UpdateSelection();
}

void CGameView::CancelOrDeselect() {
    // One call undoes one step: a pending command is cancelled and the selection kept; only a call
    // without a pending command deselects.
    if (commandMode != 0) {
        if (commandMode == 5 && IsSpellBarOpen()) CloseSpellBar();
        if (panels.spellBarState) panels.spellBarState->ReleaseItemEntry();
        commandMode = 0;
        Tell(panels.commandPanel, platform::UM_COMMAND_RESET);
        return;
    }
    Deselect();
}

void CGameView::ScrollTo(int32_t x, int32_t y) {
    if (mapWidth <= 0 || mapHeight <= 0) return;
    // The maximum is applied last: on a map smaller than the view plus the
    // borders it wins, and the frame draws the cells off the map black.
    x = std::min(std::max(x, MinScrollX()), MaxScrollX());
    y = std::min(std::max(y, MinScrollY()), MaxScrollY());
    // Only the distance still to go is stored; scrollX and scrollY do not change here.
    pendingScrollX = x - scrollX;
    pendingScrollY = y - scrollY;
    Tell(panels.miniMap, platform::UM_SCROLLED);
}

// Finds the row, relative to the scroll, whose sloped cell holds the pixel. When no cell does, or
// the column is off the kept range, the result is viewTilesH + 4.
int32_t CGameView::ScreenToMapRow(int32_t x, int32_t y) const {
    const int32_t c = x >> 5, f = x & 31;
    if (!cellTop || !cornerY || c < -3 || c > viewTilesW + 2) return viewTilesH + 4;
    for (int32_t i = -3; i <= viewTilesH + 6; ++i) {
        const int32_t cell = CellIndex(c, i);
        // A cheap test by the cell's vertical extent, before its edges are worked out.
        if (y < cellTop[cell] || y > cellBottom[cell]) continue;
        const int32_t a = cornerY[CornerIndex(c, i)], b = cornerY[CornerIndex(c + 1, i)];
        const int32_t d = cornerY[CornerIndex(c, i + 1)], e = cornerY[CornerIndex(c + 1, i + 1)];
        // The top and bottom edges are interpolated between the corners: heights 100 and 132 at f
        // = 8 give 100 + 32 * 8 / 32 = 108.
        if (y >= a + (b - a) * f / 32 && y <= d + (e - d) * f / 32) return i;
    }
    return viewTilesH + 4;
}

// Sets the hovered object, its quests and the cursor cell, and returns flags for what lies under
// the pointer. The old object and id are kept until the end to see whether the panels need a
// refresh.
uint32_t CGameView::ObjectUnderCursor() {
    CGameObject* const oldObject = hoveredObject;
    const uint16_t oldId = hoveredId;
    hoveredObject = nullptr;
    hoveredId = 0;
    hoveredQuests.fill(0);
    const CRect screen = ScreenRect();
    const int32_t px = g_mousePointer.GetX(), py = g_mousePointer.GetY();
    if (!screen.Contains(px, py)) {
        if (oldObject) {
            Tell(panels.infoWindow, platform::UM_SCROLLED);
            Tell(panels.extraInfo, platform::UM_SCROLLED);
        }
        return 0;
    }
    const int32_t vx = px - screen.left, vy = py - screen.top;
    uint32_t flags = 0;
    const CRect probe{vx - 1, vy - 1, vx + 1, vy + 1};
    for (int32_t i = hitCount - 1; i >= 0; --i) {
        if (!Meets(hitRects[static_cast<size_t>(i)], probe)) continue;
        auto it = objects.find(hitIds[static_cast<size_t>(i)]);
        // A box whose object is gone ends the search; the boxes beneath it are not tried.
        if (it == objects.end()) break;
        CGameObject* o = it->second;
        if (IsExactly(o, RUNTIME_CLASS(CUnit))) flags |= 1;
        if (IsExactly(o, RUNTIME_CLASS(CAirUnit))) flags |= 2;
        if (IsExactly(o, RUNTIME_CLASS(CStructure))) {
            const CStructureKind* kind = static_cast<CStructure*>(o)->Kind();
            // A usable structure adds 0x800. One that is indestructible but not usable is passed
            // over, so a box beneath it can still be found.
            if (kind && kind->Usable)
                flags |= 0x800;
            else if (kind && kind->Indestructible)
                continue;
            flags |= 0x20;
        }
        if (ownPlayer && ownPlayer->IsHostileTo(o->OwnerId())) flags |= 4;
        hoveredObject = o;
        hoveredId = o->id;
        if (UiMainWindow().GetNetworkRole() != NetworkRole::kSinglePlayer && quests) {
            // The record's words: id, holder, giver (the third), target, destination.
            for (const auto& [questId, q] : quests->quests) {
                if (!q) continue;
                const int32_t h = o->id, k = q->Kind();
                if (h == q->target) {
                    if (k != 3 && k != 12) hoveredQuests[0] = q->id;
                } else if (h == (q->destination & 0xFFFF)) {
                    hoveredQuests[1] = q->id;
                }
                if (h == q->giver) hoveredQuests[2] = q->id;
                // Quests of kinds 3 and 12 name their target by the unit's tag, while the other
                // kinds use the object id tested above.
                if (const auto* u = dynamic_cast<const CUnit*>(o); u && u->tag == q->target && (k == 3 || k == 12))
                    hoveredQuests[3] = q->id;
            }
        }
        break;
    }
    // Children 2 and 3 cover the map, so a pointer over one of them hovers no object.
    for (int32_t bar : {2, 3})
        if (const CVisualObject* child = FindChild(bar); child && child->ScreenRect().Contains(px, py)) {
            hoveredObject = nullptr;
            hoveredId = 0;
        }
    const int32_t cx = vx >> 5, r = ScreenToMapRow(vx, vy);
    const int32_t tx = cx + scrollX, ty = r + scrollY;
    // All four corners of the cell must have both top bits set. If one lacks either, the cell
    // gives 0x400 and its bag is not reported.
    const uint16_t seen = static_cast<uint16_t>((TileAt(tx, ty) | TileAt(tx + 1, ty) | TileAt(tx + 1, ty + 1) |
                                                 TileAt(tx, ty + 1)) & 0xC000);
    if (seen == 0xC000) {
        if (cellLayers[kLayerBags] && cx >= -3 && cx < viewTilesW + 3 && r >= -3 && r < viewTilesH + 7 &&
            cellLayers[kLayerBags][CellIndex(cx, r)])
            flags |= 0x40;
    } else {
        flags |= 0x400;
    }
    cursorCellX = tx;
    cursorCellY = ty;
    if (hoveredObject != oldObject || hoveredId != oldId) {
        Tell(panels.infoWindow, platform::UM_SCROLLED);
        Tell(panels.extraInfo, platform::UM_SCROLLED);
        if (hoveredObject) hoveredObject->dirty = 1;
        // The old object is looked up by id instead of through oldObject, since it may have been
        // deleted since the last call.
        if (auto it = objects.find(oldId); oldId && it != objects.end()) it->second->dirty = 1;
    }
    return flags;
}

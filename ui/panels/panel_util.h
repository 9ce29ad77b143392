#pragma once
// Small helpers the mission-screen panels share.
#include <cstdint>
#include <string>

#include "ui/toolkit/ui_host.h"

class CAnimatedCursor;
class CGameFont;
class CGameObject;
class CGameView;
class CBmp64k;
struct PictureRect;

// Global text line n; "" outside the tables.
const char* TextLine(int n);
// The main window's screen flags, carried item and panels.
inline uint32_t ScreenFlags() { return UiMainWindow().GetScreenFlags(); }
inline const CarriedItem& Carried() { return UiMainWindow().GetCarriedItem(); }
inline const MainWindowPanels& Panels() { return UiMainWindow().GetPanels(); }
int32_t ScreenWidth();
int32_t ScreenHeight();
// Font n (1..4); may be null before the fonts load.
CGameFont* Font(int n);
// Text with a 1-pixel shadow; nothing without the font.
void DrawShadowedText(int font, int x, int y, const char* text, int align, const uint16_t* ramp);
// The selected object; a null first-selected object counts as no selection.
CGameObject* SelectedObject(CGameView* view);
// Exactly one object is selected (and it is known).
bool OneSelected(CGameView* view);
// An attack, a shot or a cast of it is still running.
bool IsWeaponBusy(const CGameObject& unit);
// Selects a cursor only when it differs from the current one.
void SelectCursor(CAnimatedCursor* cursor);
bool IsCurrentCursor(const CAnimatedCursor* cursor);
// Picture part draws that do nothing without the picture.
void DrawPicture(CBmp64k* picture, int x, int y);
void DrawPictureKeyed(CBmp64k* picture, int x, int y);
void DrawPicturePart(CBmp64k* picture, int x, int y, const PictureRect& source, bool keyed);
int PictureWidth(const CBmp64k* picture);
int PictureHeight(const CBmp64k* picture);
// The edge-scroll cursor at the right screen edge, null elsewhere.
CAnimatedCursor* RightEdgeCursor(int32_t x, int32_t y);

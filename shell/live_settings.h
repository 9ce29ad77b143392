#pragma once
// The settings store keeps one record, read at start and written at exit;
// the game reads its own copies of the values (the view's fields, the
// client's and the toolkit's options, the sound device's volumes). These
// carry the values between the two.
class CGameView;

namespace shell {

struct CSettings;
struct CSoundSettings;

// The record's volumes and music switch to the effects, the speech and the
// music player's own reading of them.
void ApplySoundSettings(const CSoundSettings& sound);
// The record's game options to the game's copies; the game speed is the
// main window's own field and stays.
void ApplyGameOptions(const CSettings& settings, CGameView* view);
// The game's copies back into the record, before it is written: the keys
// of a mission change them too.
void CollectGameOptions(CSettings& settings, CGameView* view);

}  // namespace shell

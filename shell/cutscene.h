#pragma once
// Cut-scenes: each a numbered series of movies in the folder that line n of
// main\text\cutpaths.txt names, played full screen by the main window
// (CMainWindow::PlayCutscene, PlayVideo); and the record of the cut-scenes
// watched, one bit each in the settings.
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

inline constexpr int kLastCutscenePart = 99;
// The movies play 640 x 360 this far below the top of the centred area;
// a 480-high movie fills the area.
inline constexpr int kMovieTop = 60;

// "video\<folder>\<part, two digits>.smk"
std::string CutscenePartName(const std::string& folder, int part);
// The cut-scenes whose bits the mask holds, lowest first: entry i of the
// list of watched cut-scenes stands for the i-th set bit.
std::vector<int> WatchedCutscenes(uint32_t mask);
// The mask with cut-scene n's bit; unchanged for a number without a bit.
uint32_t MarkWatched(uint32_t mask, int n);

}  // namespace shell

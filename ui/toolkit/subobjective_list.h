#pragma once
// The player's current quests, one line each with a state icon, in a small
// frame that grows with their number. Drawn inside the game view; it takes
// no input.
#include <memory>
#include <string>

#include "ui/toolkit/client_state.h"
#include "ui/toolkit/dialog_screen.h"

class CSprite256;

class CSubObjectiveList : public CDialogScreen {
public:
    static constexpr const char* kIconsFile = "graphics\\interface\\subobj.256";

    CSubObjectiveList();
    CSubObjectiveList(int32_t id, const CRect& rect);
    CSubObjectiveList(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CSubObjectiveList() override;

    void Draw() override;
    int OnMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }

private:
    void LoadIcons();
    std::unique_ptr<CSprite256> m_pIcons;
};

// The line of one quest: the kind's text line filled with the unit, place
// and number it names.
std::string QuestLineText(const UiQuestInfo& quest);
// Text line of the map region (5 x 5 over the map inside its 8-tile border)
// a tile lies in.
int RegionLine(int32_t tileX, int32_t tileY, int32_t mapWidth, int32_t mapHeight);
// printf-like filling of a format that comes from a text file: only %s, %d,
// %i, %u (with flags and width) and %%, each taking the next argument;
// missing arguments give nothing, so no text can read past them.
struct FormatArg {
    bool isText;
    std::string text;
    long long number;
    FormatArg(std::string t) : isText(true), text(std::move(t)), number(0) {}
    FormatArg(long long n) : isText(false), number(n) {}
};
std::string FormatTextLine(const char* format, std::initializer_list<FormatArg> args);

#pragma once
// Story texts: a file of sections ("#name" on its own line, then the body up
// to the next '#'), and in talk sections paragraphs introduced by tags in
// angle brackets that give the part number, the speaker, sound, music, tips
// and conditions on the hero and on the units present.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cstring.h"

// The whole story text of the current screen; the shell loads it.
extern CString g_MissionText;

// The body of the section named exactly `name` ('#' included) in text, or
// empty. The name must be followed by its line break, so "#tips1" never
// finds "#tips12".
std::string FindSection(std::string_view text, std::string_view name);

void ReadBriefingSection(std::string& out);
void ReadFailureSection(int number, std::string& out);
void ReadTipsSection(int number, std::string& out);
void ReadSubObjectiveSection(int number, std::string& out);
// kind 1: "#title%d", else "#town%d".
void ReadTitleOrTownSection(int kind, int number, std::string& out);
// kind 1: "#briefing%d", else "#description%d".
void ReadBriefingOrDescriptionSection(int kind, int number, std::string& out);

// What the tag parser reads and leaves behind; the talk view owns it.
struct TextMarkupState {
    std::string_view text;   // the talk's section body
    int32_t hasSpeaker = 0;  // the last tag examined named a speaker
    int32_t tips = 0;        // the last tips number of an applicable tag
    int32_t heroCondition = 0;  // the last tag examined had a condition on the hero
};

struct TextMarkupResult {
    int32_t speaker = 0;
    std::string sound;  // lower case; empty: the derived speech file
    size_t start = 0, end = 0;  // the paragraph in the section text
    int32_t tune = -1;  // -1: the music stays
};

// The first tag of the section that applies to this part: 1 with its
// values, 0 when there is none.
int ParseTextMarkup(TextMarkupState& state, int32_t part, TextMarkupResult& out);

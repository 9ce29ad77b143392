/*
 * Looks up named sections in the story text and picks the paragraph of a talk section that fits a
 * part number and the current game state. The Read functions build a section name and copy its
 * body out of g_MissionText. ParseTextMarkup then works on such a body, held as a view in its
 * state: it goes through the tags in order, skips those for other parts or with unmet conditions,
 * and returns the paragraph as positions in that text. The text behind the view must therefore
 * stay alive and unchanged while the state or those positions are used.
 */
#include "ui/toolkit/mission_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "ui/toolkit/client_state.h"

CString g_MissionText;

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Named(const char* format, int number) {
    // The longest name, "#subobjective" with an 11-character number, takes 24 characters, so 48
    // leave room. A longer format would be cut by snprintf and then find no section.
    char name[48];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

void ReadNamed(const std::string& name, std::string& out) {
    // The body is copied, so out stays valid when g_MissionText is loaded anew. A missing section
    // empties it.
    out = FindSection(std::string_view(g_MissionText.c_str(), size_t(g_MissionText.GetLength())), name);
}

// The number in the (at most) five characters behind a keyword, as "%d"
// reads it; `fallback` when none can be read.
int32_t NumberBehind(std::string_view tag, size_t at, int32_t fallback) {
    // Callers pass the position just behind a keyword they found, which is at most the tag's
    // length, so substr cannot throw. Of "123456" only 12345 is read.
    const std::string digits(tag.substr(at, 5));
    int value = 0;
    return std::sscanf(digits.c_str(), "%d", &value) == 1 ? value : fallback;
}

// "part=N" standing as a whole number somewhere in the tag.
bool HasPart(std::string_view tag, int32_t part) {
    const std::string key = "part=" + std::to_string(part);
    for (size_t at = tag.find(key); at != npos; at = tag.find(key, at + 1)) {
        const size_t behind = at + key.size();
        // Looking for part 1 in "part=12;part=1", the first match is followed by '2' and passed
        // over; the second ends the tag and counts.
        if (behind >= tag.size() || !IsDigit(tag[behind])) return true;
    }
    return false;
}

// Every "key" condition of the tag holds: each names a unit type that must
// be present (or absent).
bool UnitsHold(std::string_view tag, std::string_view key, bool present) {
    for (size_t at = tag.find(key); at != npos; at = tag.find(key, at + key.size())) {
        const int32_t type = NumberBehind(tag, at + key.size(), 0);
        // One failing condition refuses the tag; a tag without the key passes.
        if (UiClientState().HasUnitOfType(type) != present) return false;
    }
    return true;
}

std::string SoundOf(std::string_view tag) {
    // A quoted name runs to the closing quote, a bare one to the next ';'. So "sound=a;part=1"
    // gives "a", but a bare name that ends the tag without ';' gives an empty string.
    const size_t at = tag.find("sound=");
    if (at == npos) return {};
    const size_t from = at + 6;
    if (from < tag.size() && tag[from] == '"') {
        const size_t close = tag.find('"', from + 1);
        return close == npos ? std::string() : std::string(tag.substr(from + 1, close - from - 1));
    }
    const size_t semi = tag.find(';', from);
    return semi == npos ? std::string() : std::string(tag.substr(from, semi - from));
}

}  // namespace

std::string FindSection(std::string_view text, std::string_view name) {
    // An empty name would match at the very start of the text.
    if (name.empty()) return {};
    for (size_t at = text.find(name); at != npos; at = text.find(name, at + 1)) {
        size_t body = at + name.size();
        if (body < text.size() && text[body] != '\r' && text[body] != '\n') continue;  // a longer name
        // Skips exactly one line break, be it CR LF, LF or CR, so blank lines that follow stay in
        // the body.
        if (body < text.size() && text[body] == '\r') ++body;
        if (body < text.size() && text[body] == '\n') ++body;
        // A '#' anywhere ends the body, so section texts cannot contain one. In "#a\r\nHi\r\n#b"
        // the body runs from 4 to 8 and keeps its last line break.
        const size_t end = text.find('#', body);
        return std::string(text.substr(body, end == npos ? npos : end - body));
    }
    return {};
}

void ReadBriefingSection(std::string& out) { ReadNamed("#briefing", out); }
void ReadFailureSection(int number, std::string& out) { ReadNamed(Named("#failure%d", number), out); }
void ReadTipsSection(int number, std::string& out) { ReadNamed(Named("#tips%d", number), out); }
void ReadSubObjectiveSection(int number, std::string& out) { ReadNamed(Named("#subobjective%d", number), out); }
void ReadTitleOrTownSection(int kind, int number, std::string& out) {
    ReadNamed(Named(kind == 1 ? "#title%d" : "#town%d", number), out);
}
void ReadBriefingOrDescriptionSection(int kind, int number, std::string& out) {
    ReadNamed(Named(kind == 1 ? "#briefing%d" : "#description%d", number), out);
}

int ParseTextMarkup(TextMarkupState& st, int32_t part, TextMarkupResult& out) {
    const std::string_view text = st.text;
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find('<', pos);
        if (open == npos) return 0;
        const size_t close = text.find('>', open + 1);
        if (close == npos) return 0;
        pos = close;
        // The tag is lowered in a copy of its own, so keywords match in either case while open and
        // close still index the original text.
        std::string lower(text.substr(open + 1, close - open - 1));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string_view tag(lower);
        // Tags of other parts are skipped before the state is touched.
        if (!HasPart(tag, part)) continue;

        // Speaker and hero condition stay even when the tag is then refused.
        const size_t npc = tag.find("npc=");
        st.hasSpeaker = npc != npos;
        out.speaker = npc != npos ? NumberBehind(tag, npc + 4, 0) : 0;
        const bool female = tag.find("iamfemale") != npos, male = tag.find("iammale") != npos;
        const bool mage = tag.find("iammage") != npos, fighter = tag.find("iamfighter") != npos;
        st.heroCondition = female || male || mage || fighter;

        const int32_t hero = UiClientState().HeroPictureFlags();
        const bool heroFemale = hero & kPictureFemale, heroMage = hero & kPictureMage;
        // Conditions add up: a tag with both iamfemale and iammage needs a hero who is both.
        if (female && !heroFemale) continue;
        if (male && heroFemale) continue;
        if (mage && !heroMage) continue;
        if (fighter && heroMage) continue;
        if (!UnitsHold(tag, "npcalive=", true)) continue;
        if (!UnitsHold(tag, "npcdead=", false)) continue;

        out.sound = SoundOf(tag);
        const size_t tune = tag.find("tune=");
        out.tune = tune == npos ? -1 : NumberBehind(tag, tune + 5, -1);
        const size_t tips = tag.find("tips=");
        // Written only by a tag that names tips, so an earlier number survives later tags without
        // one.
        if (tips != npos) st.tips = NumberBehind(tag, tips + 5, 0);

        const size_t lineFeed = text.find('\n', close);
        // The paragraph starts on the line after the tag. On this return out already holds the
        // speaker, sound and tune, so callers must go by the result before using them.
        if (lineFeed == npos) return 0;
        out.start = lineFeed + 1;
        // For "<part=1>\r\nHello\r\n<part=2>" start is 10 and next is 17; the steps below take end
        // to 16 and then 15, leaving "Hello". With no further tag, the paragraph runs to the end
        // of the text, trailing line breaks included.
        const size_t next = text.find('<', out.start);
        if (next == npos) {
            out.end = text.size();
        } else {
            // Back to the line break that ends the paragraph, never before its start.
            size_t end = next;
            while (end > out.start && text[end - 1] != '\r' && text[end - 1] != '\n') --end;
            if (end > out.start) --end;
            if (end > out.start && text[end] == '\n' && text[end - 1] == '\r') --end;
            out.end = end;
        }
        return 1;
    }
}

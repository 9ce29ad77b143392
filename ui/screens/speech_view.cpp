/*
 * Plays a section of the mission text part by part, each with its paragraph, speech file and, if
 * someone speaks, a portrait. The constructor finds the section by key, Show starts a part, and
 * each UM_NEXT_PART moves on until PlayNextPart returns 0; then a pending tip is posted and the
 * view ends as if by OK. The counter m_nPart selects the paragraph and also numbers the speech
 * file. The child controls must be added before Show, because PlayNextPart finds them by id to
 * fill them.
 */
#include "ui/screens/speech_view.h"

#include <cctype>
#include <cstdio>

#include "client/orders/view_panels.h"
#include "media/font.h"
#include "media/picture.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/screens/screen_client.h"
#include "ui/toolkit/client_state.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/text_list.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int32_t kLetterUnitType = 21;
constexpr int32_t kViewId = 9;
constexpr int kNextCaptionLine = 77;

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Pads to three characters: "7" becomes "007" and an empty string "000", while longer input stays
// as it is.
std::string Padded(std::string digits) {
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return digits;
}

}  // namespace

char SpeechLetter(int32_t flags) {
    const bool female = flags & kPictureFemale, mage = flags & kPictureMage;
    return female ? (mage ? 's' : 'a') : (mage ? 'm' : 'f');
}

// A sound named in the text wins over all else. Otherwise the first word found in the key picks
// the folder, so the order of the tests matters. Key "talk7", speaker 21, no letter and part 1
// give npc\0021t007p01. A key that fits no pattern returns an empty string, which PlayNextPart
// takes as no speech.
std::string SpeechFileName(const std::string& key, int32_t speaker, char letter, int32_t part, const std::string& sound) {
    if (!sound.empty()) return sound;
    const char l = letter ? letter : 't';
    char name[96];
    auto formed = [&](const char* dir, size_t at, size_t length) {
        // Takes up to five characters after the word, whether or not they are digits.
        const std::string digits = Padded(key.substr(std::min(key.size(), at + length), 5));
        std::snprintf(name, sizeof name, "%s\\%04d%c%sp%02d", dir, speaker, l, digits.c_str(), part);
        return std::string(name);
    };
    if (size_t at = key.find("talk"); at != std::string::npos) return formed("npc", at, 4);
    if (key.find("about") != std::string::npos) {
        std::snprintf(name, sizeof name, "about\\%04dt000p%02d", speaker, part);
        return name;
    }
    if (size_t at = key.find("accept"); at != std::string::npos) return formed("accept", at, 6);
    if (size_t at = key.find("reject"); at != std::string::npos) return formed("reject", at, 6);
    if (key.find("keeper") != std::string::npos || key.find("man") != std::string::npos ||
        key.find("guard") != std::string::npos) {
        const size_t lastDigit = key.find_last_of("0123456789");
        const size_t from = lastDigit == std::string::npos ? key.size() : lastDigit + 1;
        const std::string digits = Padded(key.substr(from, 5));
        std::snprintf(name, sizeof name, "town\\%04d%c%sp%02d", speaker, l, digits.c_str(), part);
        return name;
    }
    return {};
}

CSpeechView::CSpeechView(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* key)
    : CFramedDialog(id, left, top, right, bottom, nullptr), m_key(key ? key : "") {
    // The lookup name is lowercased and gets a leading '#', so "Talk7" searches for "#talk7";
    // m_key keeps its own spelling.
    const std::string name = Lower("#" + m_key);
    m_section = FindSection(std::string_view(g_MissionText.c_str(), size_t(g_MissionText.GetLength())), name);
    m_markup.text = m_section;
    // One "npc" in any case anywhere in the section counts. MakeSpeechView reads this to decide
    // whether to create a portrait.
    m_markup.hasSpeaker = Lower(m_section).find("npc") != std::string::npos;
}

CSpeechView::~CSpeechView() { StopSpeech(); }

void CSpeechView::StopSpeech() {
    if (!m_pSpeech) return;
    // Channels refer to the effect by address, so they are stopped and cleared before it is
    // destroyed; otherwise one could go on using a freed sound.
    for (CSoundChannel& channel : g_soundChannels)
        if (channel.owner == m_pSpeech.get()) channel.StopAndClear();
    m_pSpeech.reset();
}

void CSpeechView::Show() {
    PlayNextPart();
    CDialogScreen::Show();
}

void CSpeechView::Close(int32_t result) {
    m_section.clear();
    m_markup.text = m_section;
    CDialogScreen::Close(result);
}

int CSpeechView::OnKeyDown(uint32_t key) {
    // Both keys advance to the next part like the button does, so Escape leaves the view only
    // after the last part.
    if (key == platform::VK_RETURN || key == platform::VK_ESCAPE) {
        OnMessage(platform::UM_NEXT_PART, 0, 0);
        return 1;
    }
    return CDialogScreen::OnKeyDown(key);
}

int CSpeechView::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != platform::UM_NEXT_PART) return CDialogScreen::OnMessage(msg, wParam, lParam);
    if (PlayNextPart()) {
        if (CVisualObject* text = FindChild(kTextId)) text->Update();
        if (CVisualObject* portrait = FindChild(kPortraitId)) portrait->Update();
        return 1;
    }
    // Posted, so the tip waits in the queue until this call, with the OK below, has finished.
    if (m_markup.tips) UiMainWindow().PostMessage(platform::UM_SHOW_TIP, uintptr_t(m_markup.tips), 0);
    return CDialogScreen::OnMessage(platform::UM_OK, 0, 0);
}

// Returns 0 when there is no further part. By then the counter has moved on and the speech has
// stopped, but the text and portrait still show the last part.
int CSpeechView::PlayNextPart() {
    ++m_nPart;
    StopSpeech();
    m_speechFile.clear();
    TextMarkupResult r;
    if (!ParseTextMarkup(m_markup, m_nPart, r)) return 0;
    // The offsets come from parsing m_markup.text yet cut m_section, so both must hold the same
    // text; the constructor and Close set them together.
    m_paragraph = m_section.substr(r.start, r.end - r.start);
    if (auto* box = dynamic_cast<CTextBox*>(FindChild(kTextId))) box->SetText(m_paragraph.c_str());

    // Left at 0, the letter becomes 't' in the file name. Only a hero condition or the letter unit
    // type as speaker asks for the hero-dependent one.
    char letter = 0;
    if (m_markup.heroCondition || r.speaker == kLetterUnitType)
        letter = SpeechLetter(UiClientState().PictureFlagsOfType(kLetterUnitType));
    const std::string name = SpeechFileName(m_key, r.speaker, letter, m_nPart, r.sound);
    if (!name.empty()) {
        m_speechFile = "speech\\" + name + ".wav";
        m_pSpeech = std::make_unique<CSoundEffect>(m_speechFile);
        m_pSpeech->Load();
        m_pSpeech->Play(g_speechVolume, 0, false, 128, 0);
    }
    if (m_markup.hasSpeaker) {
        if (auto* portrait = dynamic_cast<CPicture*>(FindChild(kPortraitId))) {
            // GetInfoPicture returns a new picture that the caller owns, so the previous one is
            // deleted before it is replaced. On the first part it is null, which delete accepts.
            delete portrait->GetPicture();
            portrait->SetPicture(ScreenClient().GetInfoPicture(r.speaker));
        }
    }
    // A negative tune leaves the music as it is.
    if (r.tune >= 0) ScreenClient().FadeToTrack(r.tune);
    return 1;
}

// Both layouts give the text box the same id, so PlayNextPart fills either one alike. With a
// speaker the box starts at 128, clear of the portrait that ends at 118; without one it starts at
// 48.
CSpeechView* MakeSpeechView(const char* key) {
    auto* view = new CSpeechView(kViewId, 30, 120, 610, 360, key);
    if (view->HasSpeaker()) {
        view->AddChild(new CPicture(CSpeechView::kPortraitId, 30, 54, 118, 168, nullptr, 0));
        view->AddChild(new CTextBox(CSpeechView::kTextId, 128, 36, 428, 172, "Nothing to say", g_font1, g_DefaultTextColors, 0));
    } else {
        view->AddChild(new CTextBox(CSpeechView::kTextId, 48, 36, 428, 172, "Nothing to say", g_font1, g_DefaultTextColors, 0));
    }
    view->AddChild(new CPushButton(CSpeechView::kButtonId, 200, 172, 280, 198, g_mainText.GetLine(kNextCaptionLine), g_font1,
                                   0, int32_t(platform::UM_NEXT_PART), 0, nullptr));
    return view;
}

void InstallTextWindow() {
    // Registers a maker that returns the base type, so the toolkit can open this view without
    // knowing its class.
    SetTextWindowMaker([](const char* key) -> CDialogScreen* { return MakeSpeechView(key); });
}

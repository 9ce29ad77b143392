#pragma once
// The window in which an NPC talks: the speaker's portrait, the paragraph
// and a button. It plays the parts of one talk section one after another,
// each with its recorded speech, music and portrait; after the last it
// closes and asks for the tips text the talk named.
#include <memory>
#include <string>

#include "media/sound.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/mission_text.h"

class CSpeechView : public CFramedDialog {
public:
    static constexpr int32_t kTextId = 10, kButtonId = 11, kPortraitId = 12;

    CSpeechView(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* key);
    ~CSpeechView() override;

    void Show() override;
    void Close(int32_t result) override;
    int OnKeyDown(uint32_t key) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int PlayNextPart();

    bool HasSpeaker() const { return m_markup.hasSpeaker != 0; }
    int32_t Part() const { return m_nPart; }
    int32_t Tips() const { return m_markup.tips; }
    // "speech\...\name.wav" of the part shown last; empty when it had none.
    const std::string& SpeechFile() const { return m_speechFile; }
    // The paragraph shown last.
    const std::string& Paragraph() const { return m_paragraph; }

private:
    void StopSpeech();

    int32_t m_nPart = 0;
    std::string m_key;
    std::unique_ptr<CSoundEffect> m_pSpeech;
    std::string m_section;  // the talk's section body
    TextMarkupState m_markup;
    std::string m_speechFile;
    std::string m_paragraph;
};

// The speech file of a part without "speech\" and ".wav": the tag's own
// sound name, or one made from the key's form, the speaker, the letter of
// the hero's looks (0: none) and the part; empty for no speech.
std::string SpeechFileName(const std::string& key, int32_t speaker, char letter, int32_t part, const std::string& sound);
// The letter of a unit's picture flags: s, a, m or f.
char SpeechLetter(int32_t pictureFlags);

// The talk window as the game view makes it: portrait (with a speaker),
// text box and Next button, shown through the stand-in main window.
CSpeechView* MakeSpeechView(const char* key);
// From now on the game view's ShowTextWindow makes its talk windows here.
void InstallTextWindow();

/*
 * Lays out the shared dialog form, an optional top text and heading, one content control and a row
 * of buttons, and fills it for messages, briefings, a video list and a player list.
 * CStdDialog::OnCreate drives this: the derived BuildContent makes the control, whose lower edge
 * sets the dialog's height, and the buttons are then placed from the final bottom. A button's
 * command returns to OnMessage, which closes the dialog, records the command as the result and
 * calls OnResult. Children are found again by fixed ids, 2 for the content and -1 for the heading,
 * so these must stay as they are.
 */
#include "shell/dialogs/std_dialogs.h"

#include "media/font.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "shell/saved_games.h"
#include "shell/scenario_binding.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/scroll_bar.h"

namespace shell {

std::string g_briefingText;
// Entry i belongs to the scenario variable kSubObjectiveVar + i, so the order of the texts
// matters.
std::vector<std::string> g_subObjectiveTexts;
int32_t g_lastVideoIndex = 0;

namespace {

constexpr int32_t kAlignCentre = 2;
// Buttons take the ids from here upwards, and LinkButtonsTo looks at three of them, 4 to 6.
constexpr int32_t kFirstButtonId = 4;
constexpr int32_t kVideoBarId = 667;
constexpr int32_t kSubObjectiveVar = 752;
constexpr const char* kSubObjectiveIcons = "graphics\\interface\\subobj.256";

struct StyleButton {
    const CTextTable* table;
    int line;
    uint32_t command;
};
struct ButtonStyle {
    int count;
    StyleButton buttons[3];
};
// Indexed by the dialog's style. The tables are held by address and the captions read only when a
// dialog is created. A command must lie between UM_OK and UM_ANSWER_CANCEL, or
// CStdDialog::OnMessage does not take it as an answer.
const ButtonStyle kButtonStyles[6] = {
    {1, {{&g_dialogsText, 0, platform::UM_OK}}},
    {2, {{&g_dialogsText, 0, platform::UM_OK}, {&g_dialogsText, 1, platform::UM_CANCEL}}},
    {3,
     {{&g_dialogsText, 2, platform::UM_ANSWER_YES},
      {&g_dialogsText, 3, platform::UM_ANSWER_NO},
      {&g_dialogsText, 4, platform::UM_ANSWER_CANCEL}}},
    {3, {{&g_mainText, 75, platform::UM_YES}, {&g_mainText, 76, platform::UM_NO}, {&g_dialogsText, 1, platform::UM_CANCEL}}},
    {2, {{&g_mainText, 75, platform::UM_YES}, {&g_mainText, 76, platform::UM_NO}}},
    {2, {{&g_dialogsText, 3, platform::UM_ANSWER_NO}, {&g_dialogsText, 1, platform::UM_CANCEL}}},
};

CPushButton* DialogButton(int32_t id, const CRect& rect, const char* caption, uint32_t command) {
    return new CPushButton(id, rect, caption, g_font1, 0, static_cast<int32_t>(command), 0, nullptr);
}

int32_t FontHeight() { return g_font1 ? g_font1->GetLineHeight() : 0; }

// The campaign library's variable, 0 without the library.
int32_t ScenarioVar(int32_t index) {
    // A main window of another class, a missing library or a missing function all end in 0, which
    // CInfoBox reads as an objective not to be shown.
    const auto* window = dynamic_cast<const CMainWindow*>(&UiMainWindow());
    const ScenarioFunctions* scenario = window ? window->scenario : nullptr;
    return scenario && scenario->ScenarioGetVar ? scenario->ScenarioGetVar(index) : 0;
}

}  // namespace

// ---- the standard layout ------------------------------------------------------------

CStdDialog::CStdDialog(int32_t id, const CRect& rect, const void* content, const char* heading, int32_t style,
                       const char* topText)
    : CFramedDialog(id, rect.left, rect.top, rect.right, rect.bottom, nullptr),
      content_(content), topText_(topText ? topText : ""), heading_(heading ? heading : ""), style_(style) {}

// Positions are fractions of the width: two buttons at width 420 span 60 to 180 and 240 to 360,
// three at width 400 span 60 to 140, 160 to 240 and 260 to 340. The top is measured from the lower
// edge, so the height must be final.
CRect CStdDialog::ButtonRect(int32_t n, int32_t i, int32_t width, int32_t height) {
    const int32_t top = height - 60, bottom = height - 36;
    if (n == 1) return {width / 2 - 48, top, width / 2 + 48, bottom};
    if (n == 2) return {width * (1 + 3 * i) / 7, top, width * (3 + 3 * i) / 7, bottom};
    return {width * (5 * i + 3) / 20, top, width * (5 * i + 7) / 20, bottom};
}

void CStdDialog::OnCreate() {
    int32_t W = m_rect.Width(), H = m_rect.Height();
    CRect content{40, 56, W - 40, H - 88};
    if (!topText_.empty()) {
        // A top text wider than the dialog becomes a wrapped box that can scroll, and the content
        // then starts at 116 instead of 68.
        if (g_font1 && g_font1->GetTextWidth(topText_.c_str()) > W) {
            auto* box = new CTextBox(0, CRect{40, 32, W - 50, 104}, topText_.c_str(), g_font1, g_pTextColorNormal, 0);
            AddChild(box);
            box->AddScrollBarIfNeeded();
            content = {40, 116, W - 40, H - 112};
        } else {
            AddChild(new CLabel(1, CRect{40, 32, W - 40, 56}, topText_.c_str(), g_font1, g_pTextColorNormal,
                                kAlignCentre));
            content = {40, 68, W - 40, H - 112};
        }
    }
    if (!heading_.empty()) {
        // Makes room for the heading above the content: a top of 56 becomes 68 and the label takes
        // 48 to 64.
        content.top += 12;
        AddChild(new CLabel(-1, CRect{content.left, content.top - 20, content.right, content.top - 4},
                            heading_.c_str(), g_font1, g_pTextColorNormal, 0));
    }
    CVisualObject* control = BuildContent(content_, content);
    // The height follows the control actually built, not the rectangle offered to it. A control
    // ending at 200 gives a height of 344, which puts the buttons at 284 to 308.
    m_rect.bottom = m_rect.top + (control ? control->GetRect().bottom : content.bottom) + 144;
    CenterOnScreen();

    // A style outside the table means no standard buttons and no links; the derived dialog adds
    // its own after this returns.
    if (style_ < 0 || style_ >= 6) return;
    // Measured again because the height has just changed.
    W = m_rect.Width(), H = m_rect.Height();
    const ButtonStyle& s = kButtonStyles[style_];
    CVisualObject* previous = nullptr;
    for (int i = 0; i < s.count; ++i) {
        const StyleButton& b = s.buttons[i];
        CPushButton* button =
            DialogButton(kFirstButtonId + i, ButtonRect(s.count, i, W, H), b.table->GetLine(b.line), b.command);
        AddChild(button);
        if (previous) previous->LinkRight(button);
        previous = button;
    }
    LinkButtonsTo(control);
}

// Up from each button leads to the control, and down from the control to the first button. It can
// be called again when the control is replaced, as CPlayerListDialog::SetData does.
void CStdDialog::LinkButtonsTo(CVisualObject* control) {
    if (!control) return;
    CVisualObject* first = nullptr;
    // By class as well as id: a list's own scroll bar may carry a button's id.
    for (CVisualObject* child : m_children) {
        const int32_t id = child->GetId();
        if (id < kFirstButtonId || id > kFirstButtonId + 2 || !dynamic_cast<CPushButton*>(child)) continue;
        if (!first) first = child;
        child->LinkUp(control);
    }
    if (first) control->LinkDown(first);
}

int CStdDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // A dialog already closed leaves a late answer to the others.
    if (msg < platform::UM_OK || msg > platform::UM_ANSWER_CANCEL || !m_bShown)
        return CDialogScreen::OnMessage(msg, wParam, lParam);
    // The close itself runs as a cancel whatever the answer was, so the real command is stored
    // afterwards and replaces any result the cancel left.
    const int result = CDialogScreen::OnMessage(platform::UM_CANCEL, 0, 0);
    m_nResult = static_cast<int32_t>(msg);
    OnResult(msg);
    return result;
}

// ---- message boxes --------------------------------------------------------------------

CMessageBox::CMessageBox(int32_t id, const CRect& rect, const std::string& message, const char* heading, int32_t style)
    : CStdDialog(id, rect, nullptr, heading, style, nullptr), message_(message) {
    // Set here and not through the base constructor, because message_ does not exist yet while
    // that runs. The pointer is into this object's own string, which must not change before
    // OnCreate has used it.
    content_ = message_.c_str();
}

CVisualObject* CMessageBox::BuildContent(const void* content, const CRect& rect) {
    auto* box = new CTextBox(2, rect, static_cast<const char*>(content), g_font1, g_pTextColorNormal, 0);
    AddChild(box);
    box->AddScrollBarIfNeeded();
    return box;
}

// Style 0xFFFF is outside the table, so the base adds no buttons and OnCreate can place OK once
// the objectives have settled the height.
CInfoBox::CInfoBox(int32_t id, const CRect& rect)
    : CMessageBox(id, rect, g_briefingText, g_dialogsText.GetLine(68), 0xFFFF) {}

void CInfoBox::OnCreate() {
    CStdDialog::OnCreate();
    const int32_t W = m_rect.Width();
    const int32_t lineHeight = FontHeight() + 4;
    CVisualObject* briefing = FindChild(2);
    int32_t y = (briefing ? briefing->GetRect().bottom : 56) + 16;
    for (size_t i = 0; i < g_subObjectiveTexts.size(); ++i) {
        // An objective in state 0 is left out and takes up no space.
        const int32_t state = ScenarioVar(kSubObjectiveVar + static_cast<int32_t>(i));
        if (state == 0) continue;
        // The first bit set in this order decides; a state with none of them
        // is shown plain, without an icon.
        const uint16_t* colours = g_DefaultTextColors;
        int32_t frame = -1;
        // State 3 has both bit 0 and bit 1 set and so is shown grey with frame 11.
        if (state & 2) colours = g_GreyTextColors, frame = 11;
        else if (state & 4) colours = g_RedTextColors, frame = 12;
        else if (state & 1) frame = 10;
        const char* text = g_subObjectiveTexts[i].c_str();
        // Wrapped to W - 128, the width of the text box from 80 to W - 48, with a height large
        // enough not to limit the line count.
        const auto n = static_cast<int32_t>(
            g_font1 ? g_font1->WrapText(ClipRect{0, 0, W - 128, 1 << 20}, text).size() : 0);
        // The row's y doubles as the child's id, and y + 1 as the icon's. They stay distinct
        // because y grows by at least 10 per row.
        AddChild(new CTextBox(y, CRect{80, y, W - 48, y + n * lineHeight}, text, g_font1, colours, lineHeight));
        if (frame >= 0) {
            auto* icons = new CSprite256(kSubObjectiveIcons);
            icons->BuildPalette(1, 1, false);
            AddChild(new CPicture(y + 1, CRect{48, y - 3, 72, y + 21}, icons, frame + 10));
        }
        // The next row and the dialog's lower edge move by the same amount: three lines at a line
        // height of 20 add 70.
        y += n * lineHeight + 10;
        m_rect.bottom += n * lineHeight + 10;
    }
    m_rect.bottom += 40;
    CenterOnScreen();
    // Added only now, since ButtonRect measures from the final lower edge.
    AddChild(DialogButton(kFirstButtonId, ButtonRect(1, 0, m_rect.Width(), m_rect.Height()), g_dialogsText.GetLine(0),
                          platform::UM_OK));
    LinkButtonsTo(briefing);
}

CPromptDialog::CPromptDialog(int32_t id, const CRect& rect, const std::string& message)
    : CMessageBox(id, rect, message, g_mainText.GetLine(141), 0xFFFF) {}

void CPromptDialog::OnCreate() {
    CStdDialog::OnCreate();
    // Extra room for two wide buttons stacked one above the other, in place of the standard row.
    m_rect.bottom += 64;
    const int32_t W = m_rect.Width(), H = m_rect.Height();
    // The opener tells the two choices apart by the result alone: UM_OK from this button,
    // UM_CANCEL from the load button.
    CPushButton* leave = DialogButton(kFirstButtonId, CRect{W / 8, H - 96, 7 * W / 8, H - 72},
                                      g_dialogsText.GetLine(44), platform::UM_OK);
    CPushButton* load = DialogButton(kFirstButtonId + 1, CRect{W / 8, H - 72, 7 * W / 8, H - 48},
                                     g_dialogsText.GetLine(35), platform::UM_CANCEL);
    AddChild(leave);
    AddChild(load);
    leave->LinkDown(load);
    // Loading is offered only when there is a saved game to load.
    load->ModifyFlags(VOF_ENABLED, HasSavedGames());
}

// ---- the video list -----------------------------------------------------------------------

CTextPageDialog::CTextPageDialog(int32_t id, const CRect& rect, std::vector<std::string> items)
    : CStdDialog(id, rect, nullptr, nullptr, 1, g_dialogsText.GetLine(153)), items_(std::move(items)) {
    // Set after items_ exists; BuildContent casts it back to exactly this vector type.
    content_ = &items_;
}

CVisualObject* CTextPageDialog::BuildContent(const void* content, const CRect& rect) {
    CRect listRect = rect;
    // Leaves 24 pixels at the right for the scroll bar added below.
    listRect.right -= 24;
    auto* list = new CTextList(2, listRect, g_font1, g_pTextColorNormal, 0, kVideoBarId, nullptr);
    for (const std::string& item : *static_cast<const std::vector<std::string>*>(content)) list->AppendItem(item.c_str());
    AddChild(list);
    const CRect& r = list->GetRect();
    AddChild(new CGameScrollBar(kVideoBarId, CRect{r.right, r.top, r.right + 24, r.bottom}, nullptr));
    list->SelectItem(g_lastVideoIndex);
    return list;
}

// ---- the player list ------------------------------------------------------------------------

CPlayerEntryList::~CPlayerEntryList() { Clear(); }

// The list owns the entry; the returned pointer is valid until Clear or the destructor deletes it.
CPlayerListEntry* CPlayerEntryList::Add(const std::string& name, const int32_t (&flags)[4]) {
    auto* entry = new CPlayerListEntry{name, {flags[0], flags[1], flags[2], flags[3]}};
    entries.push_back(entry);
    return entry;
}

void CPlayerEntryList::Clear() {
    for (CPlayerListEntry* entry : entries) delete entry;
    entries.clear();
}

CPlayerListDialog::CPlayerListDialog(int32_t id, const CRect& rect, CPlayerEntryList* entries)
    : CStdDialog(id, rect, entries, g_dialogsText.GetLine(79), 1, g_dialogsText.GetLine(145)), entries_(entries) {}

// The content is entries_, kept writable for the check boxes' answers.
CVisualObject* CPlayerListDialog::BuildContent(const void* /*content*/, const CRect& rect) {
    CRect listRect = rect;
    listRect.top = 80;
    // The box is given the entry vector itself, so ApplyToRecords can write the answers back to
    // it.
    auto* box = new CCheckListBox(2, listRect, entries_ ? &entries_->entries : nullptr, g_font1, g_pTextColorNormal, 0, 0);
    AddChild(box);
    box->AddScrollBarIfNeeded();
    if (auto* heading = dynamic_cast<CLabel*>(FindChild(-1))) box->SetLabel(heading);
    return box;
}

// Only OK writes the check boxes back; any other answer leaves the entries as they were.
void CPlayerListDialog::OnResult(uint32_t command) {
    if (command != platform::UM_OK || !entries_) return;
    auto* box = dynamic_cast<CCheckListBox*>(FindChild(2));
    // A list that changed without SetData is not what the box shows; writing
    // back would also cut the entries past the box's rows off the list.
    if (!box || static_cast<size_t>(box->GetItemCount()) != entries_->entries.size()) return;
    box->ApplyToRecords();
}

// src must be a CPlayerEntryList, which the dialog uses but does not own. Before OnCreate there is
// no box yet and only the pointers are stored; afterwards the box is rebuilt in the old one's
// place.
void CPlayerListDialog::SetData(const void* src) {
    entries_ = static_cast<CPlayerEntryList*>(const_cast<void*>(src));
    content_ = entries_;
    auto* old = dynamic_cast<CCheckListBox*>(FindChild(2));
    if (!old) return;
    // Comes before the rectangle is read, because the new box is built from that rectangle.
    old->RestoreWidth();
    const CRect rect = old->GetRect();
    // The old box's scroll bar and the buttons' links to it go with it.
    for (CVisualObject* child : m_children)
        if (child->GetId() == old->GetScrollBarId() && dynamic_cast<CGameScrollBar*>(child)) {
            // Deleting a child changes the list being walked, so the loop has to end right here.
            DeleteChild(child);
            break;
        }
    DeleteChild(old);
    LinkButtonsTo(BuildContent(entries_, rect));
}

}  // namespace shell

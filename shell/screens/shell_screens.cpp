/*
 * Constructs each of the four screens by handing its id and rectangle to CDialogScreen with a null
 * third argument; the constructors here add no child controls of their own.
 */
#include "shell/screens/shell_screens.h"

CHallOfFameScreen::CHallOfFameScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CHallOfFameScreen::~CHallOfFameScreen() = default;
CCreditsScreen::CCreditsScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CCreditsScreen::~CCreditsScreen() = default;
CLogoScreen::CLogoScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CLogoScreen::~CLogoScreen() = default;
CDocsScreen::CDocsScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CDocsScreen::~CDocsScreen() = default;

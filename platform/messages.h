#pragma once
// Window message, mouse-key and virtual-key numbers, one list for every
// layer that posts or handles them. The numbers are those of the window
// system the game was written against; the names are the game's.
#include <cstdint>

namespace platform {

// Window messages.
inline constexpr uint32_t WM_DESTROY = 2;
inline constexpr uint32_t WM_SETFOCUS = 7;
inline constexpr uint32_t WM_KILLFOCUS = 8;
inline constexpr uint32_t WM_PAINT = 15;
inline constexpr uint32_t WM_CLOSE = 16;
inline constexpr uint32_t WM_QUIT = 18;
inline constexpr uint32_t WM_KEYDOWN = 256;
inline constexpr uint32_t WM_KEYUP = 257;
inline constexpr uint32_t WM_CHAR = 258;
inline constexpr uint32_t WM_SYSKEYDOWN = 260;
inline constexpr uint32_t WM_SYSKEYUP = 261;
// Characters typed with Alt held.
inline constexpr uint32_t WM_SYSCHAR = 262;
inline constexpr uint32_t WM_MOUSEMOVE = 512;
inline constexpr uint32_t WM_LBUTTONDOWN = 513;
inline constexpr uint32_t WM_LBUTTONUP = 514;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 515;
inline constexpr uint32_t WM_RBUTTONDOWN = 516;
inline constexpr uint32_t WM_RBUTTONUP = 517;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 518;
inline constexpr uint32_t WM_USER = 1024;

// Custom messages of the widget tree and the panels (below 1046), and the
// notifications that reach the root screen by the window procedure's
// default path.
inline constexpr uint32_t UM_BUTTON_REPEAT = 1024;
inline constexpr uint32_t UM_TICK = 1025;
inline constexpr uint32_t UM_FRAME = 1026;
inline constexpr uint32_t UM_SET_GAME_VIEW = 1027;
inline constexpr uint32_t UM_BUILD_MINIMAP = 1028;
inline constexpr uint32_t UM_VIEW_CANCEL = 1029;
inline constexpr uint32_t UM_SCROLL_TO = 1030;
inline constexpr uint32_t UM_SCROLLED = 1032;
inline constexpr uint32_t UM_SHOW_COMMANDS = 1033;
inline constexpr uint32_t UM_HIDE_COMMANDS = 1034;
inline constexpr uint32_t UM_COMMAND_RESET = 1035;
inline constexpr uint32_t UM_COMMAND_BUTTON = 1036;
inline constexpr uint32_t UM_COMMAND_SELECT = 1037;
// The info window's portrait arrows, to the root screen.
inline constexpr uint32_t UM_PREV_PORTRAIT = 1044;
inline constexpr uint32_t UM_NEXT_PORTRAIT = 1045;
inline constexpr uint32_t UM_TOGGLE_INVENTORY = 1038;
inline constexpr uint32_t UM_TOGGLE_SPELLS = 1039;
inline constexpr uint32_t UM_INFO_REFRESH = 1040;
inline constexpr uint32_t UM_SPELLBAR_RESET = 1041;
inline constexpr uint32_t UM_TOGGLE_INFO_MODE = 1042;
inline constexpr uint32_t UM_SHOP_LIST = 1043;

// The main window's command messages (1046-1158). The window procedure
// dispatches those that have a handler; the rest take the default path.
inline constexpr uint32_t kFirstCommandMessage = 1046;
inline constexpr uint32_t kLastCommandMessage = 1158;
inline constexpr uint32_t UM_MISSION_MENU = 1046;
inline constexpr uint32_t UM_SHORTCUT_KEY = 1047;
inline constexpr uint32_t UM_LOAD_DIALOG = 1048;
inline constexpr uint32_t UM_LOAD_GAME = 1049;
inline constexpr uint32_t UM_SAVE_DIALOG = 1050;
inline constexpr uint32_t UM_OPTIONS_DIALOG = 1051;
inline constexpr uint32_t UM_LEAVE_MENU = 1052;
inline constexpr uint32_t UM_MISSION_END = 1053;
inline constexpr uint32_t UM_LEAVE_GAME = 1054;
inline constexpr uint32_t UM_FILE_MENU = 1055;
inline constexpr uint32_t UM_INFO_BOX = 1056;
inline constexpr uint32_t UM_SHOW_MAIN_MENU = 1057;
inline constexpr uint32_t UM_SOUND_OPTIONS = 1058;
inline constexpr uint32_t UM_NEW_CAMPAIGN = 1061;
inline constexpr uint32_t UM_NETWORK_GAME = 1062;
inline constexpr uint32_t UM_SHOW_LOGOS = 1063;
inline constexpr uint32_t UM_SHOW_CREDITS = 1064;
inline constexpr uint32_t UM_SHOW_HALL_OF_FAME = 1065;
inline constexpr uint32_t UM_SHOW_SHOP = 1066;
inline constexpr uint32_t UM_SHOW_INN = 1067;
inline constexpr uint32_t UM_TO_GLOBAL_MAP = 1069;
inline constexpr uint32_t UM_SHOW_TOWN = 1070;
inline constexpr uint32_t UM_START_MISSION = 1071;
inline constexpr uint32_t UM_MISSION_WON = 1072;
inline constexpr uint32_t UM_MISSION_LOST = 1073;
inline constexpr uint32_t UM_QUIT_GAME = 1074;
inline constexpr uint32_t UM_MISSION_EVENT = 1075;
inline constexpr uint32_t UM_HELP = 1076;
inline constexpr uint32_t UM_INIT_MEDIA = 1077;
inline constexpr uint32_t UM_OUTRO = 1078;
inline constexpr uint32_t UM_LOGO_STEP = 1080;
inline constexpr uint32_t UM_LOGO_DURATION = 1081;
inline constexpr uint32_t UM_LOGO_PICTURE = 1082;
inline constexpr uint32_t UM_VIDEO_LIST = 1083;
inline constexpr uint32_t UM_PLAYER_LIST = 1084;
inline constexpr uint32_t UM_START_SERVER = 1088;
inline constexpr uint32_t UM_CONNECT_ASL = 1089;
inline constexpr uint32_t UM_QUICK_SAVE = 1090;
inline constexpr uint32_t UM_DIALOG_MODE = 1091;
inline constexpr uint32_t UM_LIST_DBLCLK = 1092;
inline constexpr uint32_t UM_OK = 1093;
inline constexpr uint32_t UM_CANCEL = 1094;
// The other answers of the standard dialogs' buttons: yes and no of the
// two-button question, then yes, no and cancel of the three-button one.
inline constexpr uint32_t UM_YES = 1095;
inline constexpr uint32_t UM_NO = 1096;
inline constexpr uint32_t UM_ANSWER_YES = 1097;
inline constexpr uint32_t UM_ANSWER_NO = 1098;
inline constexpr uint32_t UM_ANSWER_CANCEL = 1099;
inline constexpr uint32_t UM_SCREEN_CLOSED = 1100;
inline constexpr uint32_t UM_PROTOCOL_DIALOG = 1105;
inline constexpr uint32_t UM_SERVER_BROWSER = 1106;
inline constexpr uint32_t UM_CONNECT_DIALOG = 1107;
inline constexpr uint32_t UM_COM_PORT_DIALOG = 1108;
inline constexpr uint32_t UM_CONNECTION_DIALOG = 1109;
inline constexpr uint32_t UM_COMBO_ARROW = 1110;
inline constexpr uint32_t UM_JOIN_MAP = 1111;
inline constexpr uint32_t UM_START_MAP = 1113;
inline constexpr uint32_t UM_TOGGLE_TIP = 1114;
inline constexpr uint32_t UM_SHOW_TIP = 1115;
inline constexpr uint32_t UM_CONNECTION_LOST = 1116;
inline constexpr uint32_t UM_SESSION_RESTART = 1117;
inline constexpr uint32_t UM_BETWEEN_MISSIONS = 1118;
inline constexpr uint32_t UM_CHAT_SHOWN = 1119;
inline constexpr uint32_t UM_PLAYERS_CHANGED = 1120;
inline constexpr uint32_t UM_MAP_FOUND = 1121;
inline constexpr uint32_t UM_IDLE = 1122;
inline constexpr uint32_t UM_SHOW_DOCS = 1123;
inline constexpr uint32_t UM_CONFIRM_MENU = 1124;
inline constexpr uint32_t UM_CONFIRM_CONTINUE = 1125;
inline constexpr uint32_t UM_TOGGLE_OBJECTIVES = 1126;
// To the sound window: wParam the current track, lParam the elapsed seconds.
inline constexpr uint32_t UM_MUSIC_TIME = 1127;
inline constexpr uint32_t UM_ENTER_LOCATION = 1128;
inline constexpr uint32_t UM_SCROLL_DRAG = 1129;
inline constexpr uint32_t UM_SCROLL_LINE_UP = 1130;
inline constexpr uint32_t UM_SCROLL_LINE_DOWN = 1131;
inline constexpr uint32_t UM_SCROLL_PAGE_UP = 1132;
inline constexpr uint32_t UM_SCROLL_PAGE_DOWN = 1133;
inline constexpr uint32_t UM_VALUE_CHANGED = 1134;
inline constexpr uint32_t UM_LAYOUT = 1135;
inline constexpr uint32_t UM_NEXT_PART = 1136;
inline constexpr uint32_t UM_LOG_LINE = 1138;
inline constexpr uint32_t UM_LIST_RELEASED = 1139;
inline constexpr uint32_t UM_SCROLL_RELEASED = 1140;
// The sound options' own buttons: OK, play the chosen track, stop the music.
inline constexpr uint32_t UM_SOUND_OK = 1142;
inline constexpr uint32_t UM_SOUND_PLAY = 1143;
inline constexpr uint32_t UM_SOUND_STOP = 1144;
inline constexpr uint32_t UM_MENU_COMMAND = 1147;
inline constexpr uint32_t UM_HOST_GAME = 1151;
inline constexpr uint32_t UM_HOST_GAME_SERIAL = 1154;
inline constexpr uint32_t UM_CONSOLE_TEXT = 1156;
// The effects volume changed: a mission's view recomputes its ambient sounds.
inline constexpr uint32_t UM_UPDATE_SOUNDS = 1157;
// The music player's track yielded no more data or could not be opened.
inline constexpr uint32_t UM_MUSIC_FAILED = 1158;

// Button and modifier bits of a mouse message's wParam.
inline constexpr uint32_t MK_LBUTTON = 1;
inline constexpr uint32_t MK_RBUTTON = 2;
inline constexpr uint32_t MK_SHIFT = 4;
inline constexpr uint32_t MK_CONTROL = 8;

// Virtual keys; digits and letters are their upper-case ASCII codes.
inline constexpr uint32_t VK_BACK = 8;
inline constexpr uint32_t VK_TAB = 9;
inline constexpr uint32_t VK_RETURN = 13;
inline constexpr uint32_t VK_SHIFT = 16;
inline constexpr uint32_t VK_CONTROL = 17;
inline constexpr uint32_t VK_MENU = 18;
inline constexpr uint32_t VK_PAUSE = 19;
inline constexpr uint32_t VK_ESCAPE = 27;
inline constexpr uint32_t VK_SPACE = 32;
inline constexpr uint32_t VK_PRIOR = 33;
inline constexpr uint32_t VK_NEXT = 34;
inline constexpr uint32_t VK_END = 35;
inline constexpr uint32_t VK_HOME = 36;
inline constexpr uint32_t VK_LEFT = 37;
inline constexpr uint32_t VK_UP = 38;
inline constexpr uint32_t VK_RIGHT = 39;
inline constexpr uint32_t VK_DOWN = 40;
inline constexpr uint32_t VK_INSERT = 45;
inline constexpr uint32_t VK_DELETE = 46;
inline constexpr uint32_t VK_NUMPAD0 = 0x60;  // to VK_NUMPAD0 + 9
inline constexpr uint32_t VK_MULTIPLY = 0x6A; // keypad *
inline constexpr uint32_t VK_ADD = 0x6B;      // keypad +
inline constexpr uint32_t VK_SUBTRACT = 0x6D; // keypad -
inline constexpr uint32_t VK_DECIMAL = 0x6E;  // keypad .
inline constexpr uint32_t VK_DIVIDE = 0x6F;   // keypad /
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F2 = 0x71;
inline constexpr uint32_t VK_F3 = 0x72;
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t VK_F10 = 0x79;
inline constexpr uint32_t VK_F11 = 0x7A;
inline constexpr uint32_t VK_F12 = 0x7B;
inline constexpr uint32_t VK_OEM_3 = 0xC0;

// A key message's flags are the high word of its lParam; this one says Alt
// was held (bit 29 of the lParam).
inline constexpr uint32_t KF_ALTDOWN = 0x2000;
inline constexpr intptr_t kKeyParamAltDown = intptr_t{KF_ALTDOWN} << 16;
inline constexpr uint32_t KeyFlags(intptr_t lParam) { return static_cast<uint32_t>((lParam >> 16) & 0xFFFF); }

// The character Ctrl+Backspace types.
inline constexpr uint8_t kCharCtrlBackspace = 127;

// Mouse message parameters: both coordinates as unsigned 16-bit values.
inline constexpr intptr_t MakePointParam(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) & 0xFFFF) << 16);
}
inline constexpr int32_t PointParamX(intptr_t lParam) { return static_cast<int32_t>(lParam & 0xFFFF); }
inline constexpr int32_t PointParamY(intptr_t lParam) { return static_cast<int32_t>((lParam >> 16) & 0xFFFF); }

}  // namespace platform

#pragma once
// Each dialog screen set up in a state worth looking at, on a root screen
// through the stand-in main window: what the viewer shows and the reviewed
// pictures are made of. The client state in force supplies the quests,
// players and hero.
#include <string>

class CDialogHost;
class CVisualObject;

// Screens: "menu" (arg "lit" or "pressed"), "talk" (arg: the key), "tips"
// (arg: the number), "objectives", "combo", "chat", "amount", "dialog".
// False for a name it does not know.
bool BuildGalleryScreen(CDialogHost& host, CVisualObject& root, const std::string& name, const std::string& arg);

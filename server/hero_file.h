#pragma once
// The server's uses of hero files: where a player's file lives, the records
// of a joined hero, and a hero built from an uploaded or stored file image.
#include <string>

#include "records/hero_file.h"

// The file of a player's hero: "chr/<account>/<a>_<b>.k2c", or "<a>_<b>.k2c"
// in the working directory without an account; empty when the account name
// is not a safe folder name.
std::string HeroFilePath(const Player& player);

// The item-list payload of a unit's equipment (the two hands, then slots 3
// to 12, an empty item for an empty slot) and of its pack.
void PackHeroEquipment(Unit& hero, MsgItemList& out);
// false when the pack holds more than the list: the rest is left out.
bool PackHeroBackpack(Unit& hero, MsgItemList& out);
// The records of a hero and its owner.
HeroHeader MakeHeroHeader(const Unit& hero, const Player& player);
HeroStatistics MakeHeroStatistics(const Unit& hero, const Player& player);

// Builds a hero from a file image for the player (money, counters and side
// taken from the file); null when the image is refused or lacks a needed
// block, with error naming the fault. suspect tells that an item failed the
// item check.
Human* CreateHeroFromImage(const uint8_t* bytes, size_t size, Player& player, bool& suspect,
                           std::string* error = nullptr);

// Installs the server's hero-file reader (its heroFileReader hook).
void InstallHeroFileReader(GameServer& server);

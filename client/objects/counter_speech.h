#pragma once
// What a shop keeper says of a good put on his counter: one speech file by
// the good's magic, the spell its book teaches, or its class and kind (in
// three takes), in the folder of the shop's style.
#include <string>
#include <vector>

class CClientItem;
class Item;

// The file for the good as the client holds it; variant 1..3 picks the take.
std::string CounterSpeechFile(const std::string& folder, const CClientItem& item, int variant);

// The shops' three style folders: the human shop's, the vorun's and the druid's.
inline const char* const kShopSpeechFolders[] = {"shop", "shop_vorun", "shop_druid"};

// Every file the counter can ask for of one good as a shelf holds it (the
// rules loaded): its own, and each that a magic shelf's effects give it.
std::vector<std::string> CounterSpeechFiles(const std::string& folder, const Item& good);

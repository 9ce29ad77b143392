// Key lookups of the store and steps of the tree walk answer as the plain
// byte-by-byte searches do: a table of awkward names, then random stores,
// damaged ones included, against the plain searches.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/registry.h"
#include "tests/resources/reg_walk_reference.h"

namespace {

// What GetInt gives: the value, the default (-1) or the error's text.
std::string Outcome(CRegistry& reg, const std::string& section, const std::string& key) {
    try {
        return std::to_string(reg.GetInt(section.c_str(), key.c_str(), -1));
    } catch (const CRegException& e) {
        return e.what();
    }
}

std::string Expected(const CRegistry& reg, const std::string& section, const std::string& key) {
    const RegEntry* e = reg_test::FindValue(reg, section.c_str(), key.c_str());
    if (!e) return "-1";
    if (e->IsDirectory() || e->ValueType() != kRegInt) return "not an int associated with specified key";
    return std::to_string(static_cast<int32_t>(e->first));
}

CRegistry Reloaded(CRegistry& built) {
    CMemFile file;
    built.Write(file);
    file.SeekToBegin();
    CRegistry reg;
    reg.Read(file);
    return reg;
}

RegEntry* Child(CRegistry& reg, const RegEntry& dir, const char* name) {
    for (uint32_t i = 0; i < dir.count; ++i)
        if (std::string(reg.Entries()[dir.first + i].name) == name) return &reg.Entries()[dir.first + i];
    return nullptr;
}

TEST(RegistryLookup, AwkwardNames) {
    auto fill = [](CRegistry& r) {
        r.SetInt("Sec", "Alpha", 1);
        r.SetInt("Sec", "\xC0x", 3);  // code page letters are not folded
        r.SetInt("Sec", "\xE0x", 4);
        r.SetInt("Sec", "averyveryverylongkey", 5);
        r.SetInt("Sec", "dupa", 6);
        r.SetInt("Sec", "dupb", 7);
        r.SetInt("Sec", "key", 8);
    };
    CRegistry unsorted, source;
    fill(unsorted);
    fill(source);
    CRegistry sorted = Reloaded(source);  // writing sorts
    // A deleted twin ahead of the live key, and bytes after a name's NUL.
    for (CRegistry* r : {&unsorted, &sorted}) {
        RegEntry* sec = Child(*r, r->Root(), "Sec");
        ASSERT_TRUE(sec);
        Child(*r, *sec, "dupa")->flags |= kRegDeleted;
        std::memcpy(Child(*r, *sec, "dupb")->name, "dupa", 5);
        std::memcpy(Child(*r, *sec, "key")->name + 4, "zzz", 3);
        r->EntriesEdited();
    }

    const struct {
        const char* section;
        const char* key;
        const char* unsortedGives;
        const char* sortedGives;
    } cases[] = {
        {"Sec", "Alpha", "1", "1"},
        {"Sec", "alpha", "1", "-1"},
        {"SEC", "ALPHA", "1", "-1"},
        {"Sec", "\xC0x", "3", "3"},
        {"Sec", "\xE0x", "4", "4"},
        {"Sec", "\xC0X", "3", "-1"},
        {"Sec", "averyveryverylo", "5", "5"},
        {"Sec", "averyveryverylongXYZ", "5", "5"},
        {"Sec", "averyveryveryl", "-1", "-1"},
        {"Sec", "dupa", "7", "7"},
        {"Sec", "key", "8", "8"},
        {"Sec", "keyzzz", "-1", "-1"},
        {"Sec", "", "-1", "-1"},
        {"Se", "Alpha", "-1", "-1"},
        {"Sec", "Alpha\\x", "-1", "-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome(unsorted, c.section, c.key), c.unsortedGives) << c.section << "/" << c.key;
        EXPECT_EQ(Outcome(sorted, c.section, c.key), c.sortedGives) << c.section << "/" << c.key << " sorted";
        EXPECT_EQ(Outcome(unsorted, c.section, c.key), Expected(unsorted, c.section, c.key)) << c.key;
        EXPECT_EQ(Outcome(sorted, c.section, c.key), Expected(sorted, c.section, c.key)) << c.key;
    }
}

// Names from a small alphabet, so that case twins, cut twins and code page
// letters meet often.
std::string RandomName(std::mt19937& rng) {
    static const char kLetters[] = {'a', 'A', 'b', 'B', 'z', 'Z', '_', '@', '[', '`', '{',
                                    '\xC0', '\xE0', '\x80', '\xFF', '0'};
    std::string s(rng() % 19, ' ');
    for (char& c : s) c = kLetters[rng() % sizeof kLetters];
    return s;
}

// A name as a caller might spell it: as stored, in other case, longer.
std::string Variant(std::mt19937& rng, std::string name) {
    switch (rng() % 4) {
        case 0:
            name = reg_test::FlipSomeCase(rng, name);
            break;
        case 1:
            if (name.size() >= 15) name += RandomName(rng);
            break;
        case 2:
            return RandomName(rng);
    }
    return name;
}

// Edits a store as a damaged file could hold it: deleted entries, twins,
// bytes after the NUL, names out of their sorted order, flags flipped.
void Damage(std::mt19937& rng, CRegistry& reg) {
    for (uint32_t i = 0; i < reg.EntryCount(); ++i) {
        RegEntry& e = reg.Entries()[i];
        const uint32_t roll = rng() % 40;
        if (roll < 4) e.flags ^= kRegDeleted;
        if (roll >= 4 && roll < 8 && i > 0) std::memcpy(e.name, reg.Entries()[i - 1].name, sizeof e.name);
        if (roll == 8) std::snprintf(e.name, sizeof e.name, "%s", RandomName(rng).c_str());
        if (roll == 9) {
            size_t len = strnlen(e.name, 16);
            for (size_t k = len + 1; k < 16; ++k) e.name[k] = static_cast<char>(rng());
        }
        if (roll == 10 && e.IsDirectory()) e.flags ^= kRegSorted;
    }
    if (rng() % 8 == 0) reg.Root().flags ^= kRegSorted;
    reg.EntriesEdited();
}

TEST(RegistryLookup, MatchesThePlainSearchesOnRandomStores) {
    std::mt19937 rng(1216);
    for (int store = 0; store < 300; ++store) {
        CRegistry built;
        int value = 0;
        std::vector<std::string> sections;
        for (uint32_t s = 1 + rng() % 6; s > 0; --s) sections.push_back(RandomName(rng));
        for (const auto& s : sections)
            for (uint32_t k = rng() % 60; k > 0; --k) built.SetInt(s.c_str(), RandomName(rng).c_str(), value++);
        CRegistry reloaded;
        CRegistry& reg = (store % 2) ? built : (reloaded = Reloaded(built));
        if (store % 3 == 0) Damage(rng, reg);

        for (int q = 0; q < 200; ++q) {
            const RegEntry& root = reg.Root();
            std::string section = RandomName(rng), key = RandomName(rng);
            const RegEntry* sec = nullptr;
            if (root.count && rng() % 8) {
                sec = &reg.Entries()[root.first + rng() % root.count];
                section = Variant(rng, sec->name);
                if (sec->IsDirectory() && sec->count && rng() % 8)
                    key = Variant(rng, reg.Entries()[sec->first + rng() % sec->count].name);
            }
            ASSERT_EQ(Outcome(reg, section, key), Expected(reg, section, key))
                << "store " << store << " query " << q << ": " << section << " / " << key;
            ASSERT_EQ(reg.FindChild(&reg.Root(), section.c_str()), reg_test::FindChild(reg, &reg.Root(), section.c_str()))
                << "store " << store << " query " << q << ": " << section;
            if (sec && sec->IsDirectory()) {
                RegEntry* dir = &reg.Entries()[sec - reg.Entries()];
                ASSERT_EQ(reg.FindChild(dir, key.c_str()), reg_test::FindChild(reg, dir, key.c_str()))
                    << "store " << store << " query " << q << ": " << key;
            }
        }
    }
}

// Long runs of reads between edits: the store's own edits, and hand edits
// announced by EntriesEdited, show in the next reads, in case-folded and
// sorted sections alike.
TEST(RegistryLookup, ReadsBetweenEditsSeeEveryEdit) {
    CRegistry built;
    std::map<std::pair<std::string, std::string>, int> model;
    auto set = [&](const std::string& s, const std::string& k, int v) {
        built.SetInt(s.c_str(), k.c_str(), v);
        model[{s, k}] = v;
    };
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 50; ++k) set("Sec" + std::to_string(s), "Key" + std::to_string(k), s * 100 + k);
    CRegistry reloaded = Reloaded(built);
    std::mt19937 rng(7);
    for (CRegistry* reg : {&built, &reloaded}) {
        auto expectAll = [&](const char* after) {
            // Three passes: the later ones run through the index.
            for (int pass = 0; pass < 3; ++pass)
                for (const auto& [where, value] : model) {
                    ASSERT_EQ(reg->GetInt(where.first.c_str(), where.second.c_str(), -1), value)
                        << after << ": " << where.first << "/" << where.second;
                    const std::string upper = reg_test::FlipSomeCase(rng, where.second);
                    ASSERT_EQ(Outcome(*reg, where.first, upper), Expected(*reg, where.first, upper)) << after;
                }
            ASSERT_EQ(Outcome(*reg, "Sec1", "Absent"), "-1") << after;
        };
        model.clear();
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 50; ++k) model[{"Sec" + std::to_string(s), "Key" + std::to_string(k)}] = s * 100 + k;
        expectAll("loaded");
        reg->SetInt("Sec2", "Key7", 7777);  // in place
        model[{"Sec2", "Key7"}] = 7777;
        expectAll("value changed");
        reg->SetInt("Sec0", "Fresh", 42);  // a new key moves the section
        model[{"Sec0", "Fresh"}] = 42;
        expectAll("key added");
        reg->AddSection("", "Sec3");  // replaces the section and its keys
        for (int k = 0; k < 50; ++k) model.erase({"Sec3", "Key" + std::to_string(k)});
        expectAll("section replaced");
        ASSERT_EQ(Outcome(*reg, "Sec3", "Key1"), "-1");
        // By hand: a key renamed where it lies.
        RegEntry* sec1 = Child(*reg, reg->Root(), "Sec1");
        ASSERT_TRUE(sec1);
        std::memcpy(Child(*reg, *sec1, "Key9")->name, "Renamed", 8);
        reg->EntriesEdited();
        model.erase({"Sec1", "Key9"});
        model[{"Sec1", "Renamed"}] = 109;
        expectAll("renamed by hand");
        ASSERT_EQ(Outcome(*reg, "Sec1", "Key9"), "-1");
    }
}

}  // namespace

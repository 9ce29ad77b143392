/*
 * Turns a registry store into a JSON document and back, and a document into the bytes of a
 * registry file. Reading walks the store's entry table two levels deep, sections then keys, and
 * fetches each value by name through the getter for its type. Writing goes the other way through
 * the matching setters, after the small helpers have checked and converted each name, text and
 * number. Failed checks throw through Bad, so a conversion ends at the first problem it meets.
 */
#include "tools/kit/reg_json.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/file.h"

namespace kit {
namespace {

// Indexed by the store's value type.
const char* const kTypeNames[] = {"string", "int", "double", "ints", "strings", "doubles"};

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

std::string Where(const std::string& section, const std::string& key = {}) {
    return key.empty() ? "section '" + section + "'" : "'" + section + "\\" + key + "'";
}

// A name may fill its whole field with no terminator, so the length is bounded by the field's
// size.
std::string EntryName(const RegEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

// JSON has no form for NaN or infinity; the library would write null, and the value would not read
// back as a double.
double Finite(double v, const std::string& where) {
    if (!std::isfinite(v)) Bad(where + " holds a double JSON cannot write");
    return v;
}

// A JSON text in the store's code page; refused when it would not come back.
std::string ToStore(const std::string& utf8, const std::string& where) {
    // Names and single strings reach the store as C strings, where everything after a NUL would be
    // dropped without notice.
    if (utf8.find('\0') != std::string::npos) Bad(where + ": text holds a NUL character");
    std::string s = platform::Utf8ToCp1251(utf8);
    if (platform::Cp1251ToUtf8(s) != utf8) Bad(where + ": text has characters outside code page 1251");
    return s;
}

// Names as the store keeps them: at most 15 bytes, unique ignoring A-Z case
// (unsorted lookups fold case, so two such names would be one key).
std::string ToName(const std::string& utf8, std::set<std::string>& seen, const std::string& where) {
    // The length is taken after conversion: 15 Cyrillic letters are 30 bytes of UTF-8 but 15 in
    // the store, so they pass.
    std::string name = ToStore(utf8, where);
    if (name.size() > 15) Bad(where + ": the name is longer than 15 characters");
    std::string folded = name;
    // Only A-Z is folded, so names that differ in the case of Cyrillic letters count as two.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!seen.insert(folded).second) Bad(where + ": the name is used twice (letter case aside)");
    return name;
}

// Accepts integers only; 1.0 is refused. The unsigned case comes first because a value beyond the
// int64 range would wrap when read as signed: 18446744073709551615 would become -1 and pass the
// range check.
int32_t ToInt(const RegJson& v, const std::string& where) {
    if (!v.is_number_integer()) Bad(where + ": expected an integer");
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            Bad(where + ": the integer does not fit 32 bits");
        return static_cast<int32_t>(v.get<uint64_t>());
    }
    int64_t x = v.get<int64_t>();
    if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
        Bad(where + ": the integer does not fit 32 bits");
    return static_cast<int32_t>(x);
}

// Integers are taken too, so 3 is read as 3.0.
double ToDouble(const RegJson& v, const std::string& where) {
    if (!v.is_number()) Bad(where + ": expected a number");
    return v.get<double>();
}

const RegJson& ToArray(const RegJson& v, const std::string& where) {
    if (!v.is_array()) Bad(where + ": expected an array");
    return v;
}

}  // namespace

RegJson RegToJson(CRegistry& reg) {
    RegJson out = RegJson::object();
    const RegEntry& root = reg.Root();
    // Added up in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and seem to
    // lie inside the table.
    auto inTable = [&](const RegEntry& dir) { return uint64_t{dir.first} + dir.count <= reg.EntryCount(); };
    if (!inTable(root)) Bad("the store's table is damaged");
    for (uint32_t i = 0; i < root.count; ++i) {
        const RegEntry& sec = reg.Entries()[root.first + i];
        // Deleted entries keep their place in the table, so they are passed over here and not
        // counted as damage.
        if (sec.IsDeleted()) continue;
        const std::string s = EntryName(sec);
        if (!sec.IsDirectory()) Bad("'" + platform::Cp1251ToUtf8(s) + "' at the top level is a value, not a section");
        if (!inTable(sec)) Bad(Where(platform::Cp1251ToUtf8(s)) + ": the store's table is damaged");
        // A section without live keys still gets its empty object, which JsonToReg turns back into
        // a section. The reference stays good because nothing is added to out, whose members may
        // move as it grows, until this section is done.
        RegJson& keys = out[platform::Cp1251ToUtf8(s)] = RegJson::object();
        for (uint32_t k = 0; k < sec.count; ++k) {
            const RegEntry& key = reg.Entries()[sec.first + k];
            if (key.IsDeleted()) continue;
            const std::string n = EntryName(key);
            const std::string where = Where(platform::Cp1251ToUtf8(s), platform::Cp1251ToUtf8(n));
            if (key.IsDirectory()) Bad(where + " is a directory; only sections of keys have a JSON form");
            const unsigned type = key.ValueType();
            // Must come before the switch: the type also indexes kTypeNames, and the switch has no
            // default.
            if (type > kRegDoubleArray) Bad(where + " has the unknown value type " + std::to_string(type));
            RegJson value;
            switch (type) {
                case kRegString: {
                    std::vector<std::string> v;
                    reg.GetStringArray(s.c_str(), n.c_str(), v);
                    value = platform::Cp1251ToUtf8(v.empty() ? std::string() : v[0]);
                    break;
                }
                case kRegInt:
                    // The getters are given the names in the store's own code page; only the JSON
                    // and the messages use the converted ones.
                    value = reg.GetInt(s.c_str(), n.c_str(), 0);
                    break;
                case kRegDouble:
                    value = Finite(reg.GetDouble(s.c_str(), n.c_str(), 0), where);
                    break;
                case kRegIntArray: {
                    std::vector<int32_t> v;
                    reg.GetIntArray(s.c_str(), n.c_str(), v);
                    value = v;
                    break;
                }
                case kRegStringArray: {
                    std::vector<std::string> v;
                    reg.GetStringArray(s.c_str(), n.c_str(), v);
                    value = RegJson::array();
                    for (const auto& x : v) value.push_back(platform::Cp1251ToUtf8(x));
                    break;
                }
                case kRegDoubleArray: {
                    std::vector<double> v;
                    reg.GetDoubleArray(s.c_str(), n.c_str(), v);
                    value = RegJson::array();
                    for (double x : v) value.push_back(Finite(x, where));
                    break;
                }
            }
            // The doubled braces make an object of one pair, such as {"int": 5}, and not a
            // two-element array.
            keys[platform::Cp1251ToUtf8(n)] = RegJson{{kTypeNames[type], std::move(value)}};
        }
    }
    return out;
}

void JsonToReg(const RegJson& json, CRegistry& reg) {
    if (!json.is_object()) Bad("expected an object of sections");
    // Whatever the store held is gone from here on. A later throw leaves it with the sections and
    // keys set so far; only a document that is no object at all leaves it untouched.
    reg.CreateEmpty();
    std::set<std::string> sections;
    for (const auto& [sectionUtf8, keys] : json.items()) {
        const std::string section = ToName(sectionUtf8, sections, Where(sectionUtf8));
        if (!keys.is_object()) Bad(Where(sectionUtf8) + ": expected an object of keys");
        // The setters run per key, so a section with none has to be added by itself to be kept.
        if (keys.empty()) {
            reg.AddSection(reg.Root().name, section.c_str());
            continue;
        }
        // Fresh for each section: the same key name may appear in several sections, but not twice
        // in one.
        std::set<std::string> names;
        for (const auto& [keyUtf8, typed] : keys.items()) {
            const std::string where = Where(sectionUtf8, keyUtf8);
            const std::string key = ToName(keyUtf8, names, where);
            if (!typed.is_object() || typed.size() != 1)
                Bad(where + ": expected one {\"TYPE\": VALUE} pair, TYPE one of string, int, double, ints, strings, "
                            "doubles");
            // begin() is valid because the test above let through only objects with exactly one
            // pair.
            const std::string typeName = typed.begin().key();
            const RegJson& v = typed.begin().value();
            const char* s = section.c_str();
            const char* k = key.c_str();
            if (typeName == "string") {
                if (!v.is_string()) Bad(where + ": expected a string");
                reg.SetString(s, k, ToStore(v.get<std::string>(), where).c_str());
            } else if (typeName == "int") {
                reg.SetInt(s, k, ToInt(v, where));
            } else if (typeName == "double") {
                reg.SetDouble(s, k, ToDouble(v, where));
            } else if (typeName == "ints") {
                // The whole array is converted before the setter runs, so a bad element leaves no
                // half-filled value under this key.
                std::vector<int32_t> a;
                for (const auto& x : ToArray(v, where)) a.push_back(ToInt(x, where));
                reg.SetIntArray(s, k, a);
            } else if (typeName == "strings") {
                std::vector<std::string> a;
                for (const auto& x : ToArray(v, where)) {
                    if (!x.is_string()) Bad(where + ": expected an array of strings");
                    a.push_back(ToStore(x.get<std::string>(), where));
                }
                reg.SetStringArray(s, k, a);
            } else if (typeName == "doubles") {
                std::vector<double> a;
                for (const auto& x : ToArray(v, where)) a.push_back(ToDouble(x, where));
                reg.SetDoubleArray(s, k, a);
            } else {
                Bad(where + ": unknown type \"" + typeName + "\" (string, int, double, ints, strings or doubles)");
            }
        }
    }
}

// Works on a store of its own, so an exception from JsonToReg leaves nothing behind and no bytes
// are returned.
std::vector<uint8_t> BuildRegBytes(const RegJson& json) {
    CRegistry reg;
    JsonToReg(json, reg);
    CMemFile file;
    reg.Write(file);
    return file.Detach();
}

}  // namespace kit

#pragma once
// Registry files as JSON: {"Section": {"Key": {"TYPE": VALUE}}}, sections and
// keys in table order, TYPE one of "string", "int", "double", "ints",
// "strings", "doubles". JSON text is UTF-8; the store holds code page 1251.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resources/registry.h"

namespace kit {

using RegJson = nlohmann::ordered_json;

// The live sections and keys of a store. Throws std::invalid_argument, naming
// the key, for what the JSON form cannot hold (deeper directories, values at
// the top level, unknown types, doubles that are not finite).
RegJson RegToJson(CRegistry& reg);

// Replaces the store's contents with the JSON. Throws std::invalid_argument
// naming the section and key for a malformed document, a name longer than 15
// characters or equal to another but for case, a text outside code page 1251
// or holding NUL, an int outside 32 bits.
void JsonToReg(const RegJson& json, CRegistry& reg);

// The .reg bytes of a JSON document, as CRegistry::Write stores them.
std::vector<uint8_t> BuildRegBytes(const RegJson& json);

}  // namespace kit

#pragma once
// Conversions between the game's code page 1251 text, the OEM code page 866
// the text tables are shown in, and UTF-8 for tools.
#include <string>

namespace platform {

// Characters with no equivalent become '?'.
std::string Cp1251ToCp866(const std::string& s);
std::string Cp866ToCp1251(const std::string& s);
std::string Cp1251ToUtf8(const std::string& s);
// Invalid UTF-8 or characters outside code page 1251 become '?'.
std::string Utf8ToCp1251(const std::string& s);

}  // namespace platform

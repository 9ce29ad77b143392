#pragma once
// Writing generated files.
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Writes a file, creating its directories; throws CFileException.
void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteOutputFile(const std::string& path, const std::string& text);
// Appends little-endian values.
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace kit

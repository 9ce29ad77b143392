#pragma once
// PNG files as 8-bit RGBA, rows top first: the one place libpng is used, for
// the data kit's sources and for pictures the programs save of the screen.
#include <cstdint>
#include <string>
#include <vector>

// Reads any colour type and depth, expanded to RGBA; images wider or taller
// than kMaxPngSide are refused. False with "PATH: what is wrong".
inline constexpr uint32_t kMaxPngSide = 16384;
bool ReadPngFile(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& rgba,
                 std::string& error);
// rgba holds width * height * 4 bytes. Makes the file's folder when missing.
bool WritePngFile(const std::string& path, int32_t width, int32_t height, const uint8_t* rgba, std::string& error);

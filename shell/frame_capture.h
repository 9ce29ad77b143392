#pragma once
// The picture the display shows, saved for scripts and watch runs.
#include <string>

namespace shell {

// The front surface as an RGBA PNG file at its own size. False with
// "PATH: what is wrong" when the display cannot be read or the file written.
bool SavePresentedFrame(const std::string& path, std::string& error);

}  // namespace shell

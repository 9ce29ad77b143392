// libs: shell_core platform
// Arbitrary bytes as the settings file: refused with a line named, or read
// into every record; what is read formats back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    shell::CSettingsKey key;
    std::string error;
    if (!key.Parse(text, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    shell::CSettings s;
    shell::ReadSoundSettings(key, s.sound);
    shell::ReadGameOptions(key, s.options);
    shell::ReadPhoneBook(key, s.session.phoneBook);
    shell::ReadComPortSettings(key, s.session.comPort);
    shell::ReadLastIp(key, s.session.lastIp);

    const std::string formatted = key.Format();
    shell::CSettingsKey again;
    if (!again.Parse(formatted, &error) || again.Format() != formatted) std::abort();
    return 0;
}

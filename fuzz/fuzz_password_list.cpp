// libs: server
// The server's password file from arbitrary bytes: read as records, then
// every name read is checked with a wrong and with its own password, as a
// join would, and the plain ones counted as the start-up warning does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "server/password_list.h"

namespace {

struct Setup {
    std::string path = platform::TempDirectory() + "kestra-fuzz-passwords-" + std::to_string(getpid()) + ".txt";
    ~Setup() { std::filesystem::remove(path); }
};

// The first lines of each four-line record, as the reader splits them.
std::vector<std::string> RecordLines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    platform::WriteWholeFile(setup.path, data, size);
    PasswordList list;
    list.SetFile(setup.path);
    if (list.CountPlain() > list.GetCount()) __builtin_trap();
    const std::vector<std::string> lines = RecordLines(data, size);
    // A few records: each hashed one costs a crypt call.
    for (size_t r = 0; r + 1 < lines.size() && r < 16; r += 4) {
        list.Check(lines[r] + PasswordList::kSeparator + "wrong");
        list.Check(lines[r] + PasswordList::kSeparator + lines[r + 1]);
    }
    list.Check("no separator");
    return 0;
}

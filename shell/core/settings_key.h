#pragma once
// The player's settings key: typed named values (dword, string, bytes) kept
// in one readable text file, one value a line:
//
//     GameSpeed = dword 4
//     lastip = sz "127.0.0.1"
//     comportsettings = binary 01000000 40380000 ...
//
// Names match without regard to letter case, as registry value names do.
// The file is replaced whole by a temporary file and a rename, so a crash
// while writing leaves the old settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

class CSettingsKey {
public:
    enum class Type { Dword, String, Binary };

    // Reads a key file. A missing file is an empty key (returns false with
    // error empty). A line that does not parse is skipped and listed in
    // Skipped(); a file of nothing but such lines returns false with the
    // first named in error and leaves the key empty.
    bool Load(const std::string& path, std::string* error);
    // Writes the key to path through a temporary file beside it.
    bool Save(const std::string& path, std::string* error) const;

    // Each query leaves its target as it was when the value is missing or of
    // another type, so defaults stand.
    bool QueryDword(const std::string& name, int32_t& value) const;
    bool QueryString(const std::string& name, std::string& value, size_t maxLength) const;
    // Copies at most size bytes of a binary value over buffer.
    bool QueryBinary(const std::string& name, void* buffer, size_t size) const;

    void SetDword(const std::string& name, int32_t value);
    void SetString(const std::string& name, const std::string& value);
    void SetBinary(const std::string& name, const void* data, size_t size);

    bool Empty() const { return values_.empty(); }
    // The lines the last Load or Parse skipped, as "line N: what".
    const std::vector<std::string>& Skipped() const { return skipped_; }

    // Parses and formats the file's text; exposed for the fuzz target.
    bool Parse(const std::string& text, std::string* error);
    std::string Format() const;

private:
    struct Value {
        std::string name;
        Type type = Type::Dword;
        int32_t dword = 0;
        std::string text;  // a string's text or a binary value's bytes
    };
    const Value* Find(const std::string& name, Type type) const;
    Value& Slot(const std::string& name);

    std::vector<Value> values_;  // in the order first set or read
    std::vector<std::string> skipped_;
};

}  // namespace shell

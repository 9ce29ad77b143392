#pragma once
// The passwords of a network server, read from a text file of four-line
// records (name, password, two lines not read) and read again whenever the
// file changes. A password line may be a salted crypt(3) hash, checked as
// such; other lines are compared as they stand. Passwords never reach a log.
#include <cstdint>
#include <string>
#include <vector>

class PasswordList {
public:
    // Name and password together, as one entry holds them.
    static constexpr size_t kMaxRecord = 1022;
    static constexpr char kSeparator = '\x01';

    // Stores the name and loads the file; a missing file leaves no list (the
    // name becomes empty and every check fails).
    void SetFile(const std::string& fileName);
    // Reads the file again; when it cannot be opened nothing changes.
    void Load();
    // entry: name, 0x01, password. 1 when a record has that name and the
    // password matches it (case-sensitive), else 0.
    int Check(const std::string& entry);

    const std::string& GetFile() const { return fileName_; }
    int GetCount() const { return static_cast<int>(names_.size()); }
    // Records whose password is stored in clear.
    int CountPlain() const;

private:
    std::string fileName_;
    int64_t writeTime_ = 0;  // ns
    std::vector<std::string> names_;
    std::vector<std::string> passwords_;
};

extern PasswordList g_passwordList;

// A salted hash of the password for the file (SHA-512 crypt), for the
// operator's tools; empty when the system cannot make one.
std::string HashPassword(const std::string& password);

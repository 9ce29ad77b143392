/*
 * Checks logins against name and password pairs kept in two parallel vectors. SetFile remembers
 * the file's write time and loads it; Check looks at that time first and loads again when the file
 * is newer, so an edit counts from the next login. An empty fileName_ makes Check fail at once,
 * whatever the vectors still hold. Hashes from HashPassword can be pasted into the file, since
 * Matches verifies them with the same crypt functions.
 */
#include "server/password_list.h"

#include <crypt.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/file.h"
#include "services/server_services.h"

PasswordList g_passwordList;

namespace {

bool WriteTimeOf(const std::string& path, int64_t& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Nanoseconds tell apart two writes within one second. Starting from int64_t keeps the product
    // in 64 bits; 2 s and 5 ns give 2000000005.
    out = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// A line crypt(3) takes for a setting it knows, with its salt.
bool IsHashed(const std::string& stored) {
    // The '$' is asked for as well because traditional DES settings have no prefix, so an ordinary
    // clear password could pass for one.
    return !stored.empty() && stored[0] == '$' && crypt_checksalt(stored.c_str()) == CRYPT_SALT_OK;
}

bool Matches(const std::string& given, const std::string& stored) {
    if (!IsHashed(stored)) return given == stored;
    crypt_data data{};
    // The stored hash doubles as the setting: crypt_r takes method and salt from its front, so the
    // right password gives the same string again. A failure shows as null or a leading '*', and
    // neither may count as a match.
    const char* hashed = crypt_r(given.c_str(), stored.c_str(), &data);
    return hashed && hashed[0] != '*' && stored == hashed;
}

}  // namespace

void PasswordList::SetFile(const std::string& fileName) {
    fileName_ = fileName;
    if (!WriteTimeOf(platform::ResolvePath(fileName_), writeTime_)) {
        fileName_.clear();
        names_.clear();
        passwords_.clear();
        return;
    }
    Load();
}

void PasswordList::Load() {
    std::ifstream in(platform::ResolvePath(fileName_));
    if (!in) return;
    // Cleared only once the file is open, so a failed open keeps the records already loaded.
    names_.clear();
    passwords_.clear();
    std::string name, password, skipped;
    for (int record = 1; std::getline(in, name); ++record) {
        const bool hasPassword = static_cast<bool>(std::getline(in, password));
        if (!hasPassword) password.clear();
        std::getline(in, skipped);
        std::getline(in, skipped);
        for (std::string* s : {&name, &password})
            if (!s->empty() && s->back() == '\r') s->pop_back();
        // A blank name line (a blank line after the last record, say) names
        // no account, and a name the file ends after has no password yet:
        // kept, either would let a login without a password through.
        if (name.empty()) {
            if (!password.empty())
                ServerLogString(fileName_ + ": record " + std::to_string(record) + " skipped: it names no account");
            continue;
        }
        if (!hasPassword) {
            ServerLogString(fileName_ + ": record " + std::to_string(record) + " (" + name.substr(0, 32) +
                            ") skipped: the file ends before its password line");
            continue;
        }
        // The separator is not counted: a name of 20 and a password of 1002 characters just fit.
        if (name.size() + password.size() > kMaxRecord) {
            ServerLogString(fileName_ + ": record " + std::to_string(record) + " (" + name.substr(0, 32) +
                            ") skipped: name and password longer than " + std::to_string(kMaxRecord) + " characters");
            continue;
        }
        names_.push_back(name);
        passwords_.push_back(password);
    }
}

int PasswordList::Check(const std::string& entry) {
    if (fileName_.empty()) return 0;
    int64_t now = 0;
    if (!WriteTimeOf(platform::ResolvePath(fileName_), now)) {
        fileName_.clear();
        return 0;
    }
    if (now > writeTime_) {
        writeTime_ = now;
        Load();
    }
    // The first separator cuts, so a password may contain 0x01 but a name cannot.
    const size_t cut = entry.find(kSeparator);
    if (cut == std::string::npos) return 0;
    const std::string name = entry.substr(0, cut);
    const std::string given = entry.substr(cut + 1);
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name && Matches(given, passwords_[i])) return 1;
    return 0;
}

int PasswordList::CountPlain() const {
    int n = 0;
    for (const std::string& p : passwords_)
        if (!IsHashed(p)) ++n;
    return n;
}

std::string HashPassword(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) return {};
    crypt_data data{};
    const char* hashed = crypt_r(password.c_str(), salt, &data);
    return hashed && hashed[0] != '*' ? std::string(hashed) : std::string();
}

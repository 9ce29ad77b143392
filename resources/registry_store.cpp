// The registry form of the entry tree: typed values, editing, and the binary
// .reg form.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/bytes.h"
#include "platform/cstring.h"
#include "platform/log.h"
#include "resources/reg_names.h"
#include "resources/registry.h"
#include "resources/res_file.h"

// Keeps a tree of named, typed values in one flat entry table plus one byte block, and loads,
// checks, queries, edits and writes it. A directory's children are one contiguous range of the
// table; ints and doubles lie in the entry itself, strings and arrays in the block. Getters go
// through FindValue and then check the type; setters go through PrepareKey, and those for strings
// and arrays also through StoreBlock. Edits may rebuild the table or compact the block, so entry
// pointers taken before an edit must be fetched again.
static_assert(std::endian::native == std::endian::little, "entries are read and written as they lie in memory");

namespace {
constexpr unsigned kNoValue = 8;  // the type of a directory asked for a value
constexpr int kMaxDepth = 64;     // the game uses two levels; deeper files are damaged

// Gives a directory a type of its own, so the getters' and PrepareKey's plain type comparison also
// turns away a name that belongs to a directory.
unsigned KeyType(const RegEntry& e) { return e.IsDirectory() ? kNoValue : e.ValueType(); }

// For these types first is an offset into the data block and count a size in bytes. For an int or
// a double the same two fields hold the value itself and must not be read as a range.
bool InDataBlock(unsigned type) {
    return type == kRegString || type == kRegIntArray || type == kRegStringArray || type == kRegDoubleArray;
}


void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Bounded by the field size, so a name that fills the field without a NUL is still read within it.
std::string EntryName(const RegEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

[[noreturn]] void Damaged(const std::string& where, const std::string& what) {
    throw CRegException((where.empty() ? std::string("registry") : where) + ": " + what);
}

// Reads n bytes or throws. The size is 64-bit because an entry table can pass 4 GiB, while one
// Read takes a 32-bit count, so the work is split into pieces of at most 1 GiB. With n of 0
// nothing is read and the buffer may be null.
void ReadExact(CFile& file, void* buffer, uint64_t n, const std::string& where, const char* what) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(n, 1u << 30));
        uint32_t got = file.Read(p, chunk);
        if (got != chunk) Damaged(where, std::string("the file ends inside the ") + what);
        p += chunk;
        n -= chunk;
    }
}

uint64_t BytesLeft(CFile& file) {
    // A position past the end counts as nothing left; the unsigned subtraction would otherwise
    // wrap to a huge size and defeat the checks in Read.
    uint64_t length = file.GetLength(), position = file.GetPosition();
    return length > position ? length - position : 0;
}

// Everything a lookup, rebuild or getter later relies on: child ranges inside
// the table, each entry in one directory only, values inside the data block,
// strings terminated, multi-string counts matching their bytes.
void CheckLoadedStore(const RegEntry& root, const std::vector<RegEntry>& table, const std::vector<uint8_t>& data,
                      const std::string& where) {
    // Held in 64 bits so the range tests below compare without wrapping.
    const uint64_t n = table.size(), d = data.size();
    for (size_t i = 0; i < table.size(); ++i)
        if (!std::memchr(table[i].name, 0, sizeof table[i].name))
            Damaged(where, "entry " + std::to_string(i) + " has an unterminated name");
    if (!root.IsLiveDirectory()) Damaged(where, "the root is not a directory");

    struct Frame {
        const RegEntry* dir;
        std::string path;
        int depth;
    };
    // An explicit stack stands in for recursion, so a deeply nested file ends in the kMaxDepth
    // error and not in an exhausted call stack.
    std::vector<Frame> stack{{&root, "", 0}};
    // One mark per table entry, shared by the whole walk. A second visit means two directories
    // claim the entry or a directory leads back to itself.
    std::vector<uint8_t> reached(table.size(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // offset, size of live data values
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        const RegEntry& dir = *f.dir;
        // An empty directory has no range to check, so its first may hold whatever it likes.
        if (dir.count == 0) continue;
        std::string dirName = f.path.empty() ? "the root" : "'" + f.path + "'";
        // The first test must come before the subtraction, which would wrap otherwise. With 10
        // entries, first 8 and count 3, the second test finds 3 > 2 and refuses the range.
        if (dir.first > n || dir.count > n - dir.first)
            Damaged(where, "the children of " + dirName + " lie outside the table (first " + std::to_string(dir.first) +
                               ", count " + std::to_string(dir.count) + ", " + std::to_string(n) + " entries)");
        for (uint32_t i = dir.first; i < dir.first + dir.count; ++i) {
            if (reached[i]) Damaged(where, "entry " + std::to_string(i) + " is reached twice (a directory loop)");
            reached[i] = 1;
            const RegEntry& e = table[i];
            // A deleted entry is marked as reached but its children and value are not looked at,
            // since lookups pass over it and a rebuild drops it.
            if (e.IsDeleted()) continue;
            std::string path = f.path.empty() ? EntryName(e) : f.path + "\\" + EntryName(e);
            if (e.IsDirectory()) {
                if (f.depth + 1 > kMaxDepth) Damaged(where, "directories are nested too deeply at '" + path + "'");
                stack.push_back({&e, path, f.depth + 1});
                continue;
            }
            const unsigned type = e.ValueType();
            if (!InDataBlock(type)) continue;
            // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
            // seem to lie inside the block.
            if (uint64_t{e.first} + e.count > d)
                Damaged(where, "value '" + path + "' lies outside the data block (offset " + std::to_string(e.first) +
                                   ", size " + std::to_string(e.count) + ", data " + std::to_string(d) + " bytes)");
            const uint8_t* p = data.data() + e.first;
            switch (type) {
                case kRegString:
                    // A string of size 0 has no terminator and is accepted; TextOf reads it as
                    // empty.
                    if (e.count > 0 && p[e.count - 1] != 0) Damaged(where, "string '" + path + "' is not terminated");
                    break;
                case kRegIntArray:
                    if (e.count % 4) Damaged(where, "int array '" + path + "' has a size that is not a multiple of 4");
                    break;
                case kRegDoubleArray:
                    if (e.count % 8) Damaged(where, "double array '" + path + "' has a size that is not a multiple of 8");
                    break;
                case kRegStringArray: {
                    if (e.count < 4) Damaged(where, "string array '" + path + "' has no count");
                    // The value starts with a 32-bit count, then the strings with their NULs. For
                    // "a" and "bc" the count is 2, at goes 4, 6, 9, and the value must be exactly
                    // 9 bytes.
                    uint32_t strings = platform::LoadLE32(p);
                    uint32_t at = 4;
                    for (uint32_t k = 0; k < strings; ++k) {
                        // When at has reached the end, memchr searches zero bytes and finds
                        // nothing, so a count larger than the strings present is caught without
                        // reading on.
                        const void* nul = std::memchr(p + at, 0, e.count - at);
                        if (!nul)
                            Damaged(where, "string array '" + path + "' holds fewer than its " + std::to_string(strings) +
                                               " terminated strings");
                        at = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p) + 1;
                    }
                    if (at != e.count)
                        Damaged(where, "string array '" + path + "' has bytes after its " + std::to_string(strings) +
                                           " strings");
                    break;
                }
            }
            // Empty values own no bytes and may share an offset with another value, so they stay
            // out of the overlap test.
            if (e.count > 0) spans.emplace_back(e.first, e.count);
        }
    }
    // Compaction moves values down one after another; two values sharing
    // bytes would be written over each other.
    std::sort(spans.begin(), spans.end());
    // Once sorted by offset, comparing neighbours is enough. Values that only touch are fine: (0,
    // 4) followed by (4, 8) gives 4 > 4, which is false.
    for (size_t i = 1; i < spans.size(); ++i)
        if (uint64_t{spans[i - 1].first} + spans[i - 1].second > spans[i].first)
            Damaged(where, "two values share bytes of the data block at offset " + std::to_string(spans[i].first));
}

std::string BaseName(const char* path) {
    std::string s = path ? path : "";
    auto slash = s.find_last_of("\\/");
    if (slash != std::string::npos) s = s.substr(slash + 1);
    auto dot = s.find_last_of('.');
    if (dot != std::string::npos) s = s.substr(0, dot);
    return s;
}

// Appends "value," pieces while the text, the piece and 2 more bytes fit;
// a list that fits whole loses its final comma.
template <class T, class Format>
int JoinValues(const uint8_t* p, uint32_t count, char* buffer, int size, Format format) {
    // Needs size above 0, which GetAsString has checked. With size 8 and the values 10, 20, 30,
    // "10,20," is kept because 3 + 3 + 2 is 8, and "30," would need 11. The cut list keeps its
    // comma, so a caller can tell it from a whole one.
    std::string text;
    bool cut = false;
    for (uint32_t i = 0; i < count; ++i) {
        T v;
        // Copied out bytewise because values follow strings of odd length in the data block and
        // may lie at unaligned offsets.
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        std::string piece = format(v) + ",";
        if (text.size() + piece.size() + 2 > static_cast<size_t>(size)) {
            cut = true;
            break;
        }
        text += piece;
    }
    if (!cut && !text.empty()) text.pop_back();
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

std::string FormatDouble(double v) { return StringPrintf("%f", v); }
}  // namespace

// ------------------------------------------------------------------ lookups

RegEntry* CRegistry::SortedLiveChild(RegEntry* kids, uint32_t count, const RegNameKey& wanted) {
    // The first of the equal names, then the first live one among them:
    // a deleted twin must not hide the live key. The halving has no
    // branch to mispredict; it probes as the plain search does, so a file
    // whose names are out of order answers as before.
    uint32_t lo = 0, hi = count;
    // Narrows to the first name not less than the wanted one. For a, c, c, e, g and the wanted c,
    // hi goes 5, 2, 1, then a is less and lo becomes 1, the first c.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const bool less = RegKeyLess(RegKeyOfEntry(kids[mid].name), wanted);
        lo = less ? mid + 1 : lo;
        hi = less ? hi : mid;
    }
    // Walks the run of equal names from there: if the c at 1 is deleted, the one at 2 is returned.
    for (uint32_t i = lo; i < count && RegKeyOfEntry(kids[i].name) == wanted; ++i)
        if (!kids[i].IsDeleted()) return &kids[i];
    return nullptr;
}

// The caller must pass a key that is already folded; the stored names are folded here one by one.
// With several live matches the first in table order wins.
RegEntry* CRegistry::UnsortedLiveChild(RegEntry* kids, uint32_t count, const RegNameKey& folded) {
    for (uint32_t i = 0; i < count; ++i)
        if (!kids[i].IsDeleted() && RegFoldKey(RegKeyOfEntry(kids[i].name)) == folded) return &kids[i];
    return nullptr;
}

// The common lookup behind getters and setters; null arguments, a value in place of a directory,
// or a bad range all give null. It also decides when to build the index: with 800 entries and the
// counter starting at zero, the limit is 16 + 50, so the 67th lookup builds it.
RegEntry* CRegistry::FindLiveChild(RegEntry* directory, const char* name) {
    if (!directory || !name || !directory->IsLiveDirectory()) return nullptr;
    uint32_t first = directory->first, count = directory->count;
    if (count == 0 || first > entries_.size() || count > entries_.size() - first) return nullptr;
    const bool sorted = directory->flags & kRegSorted;
    // The sorted flag also decides how names match: sorted directories compare plain keys,
    // unsorted ones folded keys. The key must therefore be made after the flag is read.
    const RegNameKey key = sorted ? RegKeyOfText(name) : RegFoldKey(RegKeyOfText(name));
    // A store read over and over pays for its index once; one being filled
    // (each new key an edit) never builds it.
    if (liveIndex_.empty() && !liveIndexRefused_ && ++plainLookups_ > 16 + entries_.size() / 16) BuildLiveIndex();
    // Only the root and its direct children are in the index. The subtraction is unsigned on
    // purpose: with root_.first 10 and count 5, entry 12 gives 2 and passes, while entry 7 wraps
    // to a huge number and fails. Deeper directories take the plain searches.
    const bool indexed = directory == &root_ || (directory >= entries_.data() &&
                                                 uint32_t(directory - entries_.data()) - root_.first < root_.count);
    if (!liveIndex_.empty() && indexed) return IndexFindIn(liveIndex_, *directory, key, sorted);
    RegEntry* kids = entries_.data() + first;
    return sorted ? SortedLiveChild(kids, count, key) : UnsortedLiveChild(kids, count, key);
}

// FindLiveChild's answer for every name the root and its live sections
// hold; none when a child range leaves the table or two indexed ranges
// share an entry (a damaged tree keeps the plain searches).
bool CRegistry::BuildLiveIndex() {
    const size_t n = entries_.size();
    std::vector<RegEntry*> dirs{&root_};
    // Shared by the claims below, so an overlap between two sections, or between a section and the
    // root's own children, is noticed.
    std::vector<uint8_t> reached(n, 0);
    // Takes a directory's range for itself, or returns false when the range leaves the table or an
    // entry was claimed before.
    auto claim = [&](const RegEntry& dir) {
        if (dir.count == 0) return true;
        if (dir.first > n || dir.count > n - dir.first) return false;
        for (uint32_t i = dir.first; i < dir.first + dir.count; ++i)
            if (reached[i]++) return false;
        return true;
    };
    // The root is claimed first because the loop below reads entries_ through its range, which is
    // known to be good only after this.
    bool sound = claim(root_);
    for (uint32_t k = 0; sound && k < root_.count; ++k) {
        RegEntry& e = entries_[root_.first + k];
        if (e.IsLiveDirectory()) {
            sound = claim(e);
            dirs.push_back(&e);
        }
    }
    if (!sound) {
        // Remembered so that later lookups do not repeat a build that would fail again.
        liveIndexRefused_ = true;
        return false;
    }
    liveIndex_.assign(RegIndexSlots(n), IndexSlot{0, kRegIndexEmpty});
    for (RegEntry* dir : dirs) {
        if (dir->count == 0) continue;
        RegEntry* kids = entries_.data() + dir->first;
        const bool sorted = dir->flags & kRegSorted;
        // One slot table serves all the indexed directories; hashing the id together with the name
        // keeps equal keys in different sections apart.
        const uint32_t id = IndexId(*dir);
        // The sorted flag is not taken at its word: a loaded file may carry it over names that are
        // out of order. Such a directory takes the slower branch below, which asks the real search
        // for its answer.
        bool ordered = sorted;
        for (uint32_t i = 1; ordered && i < dir->count; ++i)
            ordered = !RegKeyLess(RegKeyOfEntry(kids[i].name), RegKeyOfEntry(kids[i - 1].name));
        for (uint32_t i = 0; i < dir->count; ++i) {
            const RegNameKey exact = RegKeyOfEntry(kids[i].name);
            RegEntry* found;
            if (ordered) {
                // In order, the search lands on the first of a run of twins.
                if (i > 0 && RegKeyOfEntry(kids[i - 1].name) == exact) continue;
                found = nullptr;
                // Picks the first live entry of the run. If the whole run is deleted, found stays
                // null and the name is left out, so the index misses it just as the search does.
                for (uint32_t j = i; j < dir->count && RegKeyOfEntry(kids[j].name) == exact; ++j)
                    if (!kids[j].IsDeleted()) {
                        found = &kids[j];
                        break;
                    }
            } else {
                // In an unsorted directory a deleted entry can be passed over, because a live twin
                // gets its own turn. In a flagged one the search must be asked for this name too.
                if (kids[i].IsDeleted() && !sorted) continue;
                const RegNameKey key = sorted ? exact : RegFoldKey(exact);
                // A name already indexed keeps its first answer, which is the one the plain search
                // returns.
                if (IndexFindIn(liveIndex_, *dir, key, sorted)) continue;
                // Out of order, the halving may miss a name that is present or land on a different
                // twin. Its result is stored as it is, so lookups do not change their answers once
                // the index exists.
                found = sorted ? SortedLiveChild(kids, dir->count, exact) : &kids[i];
            }
            if (found)
                IndexInsert(liveIndex_, RegIndexHash(sorted ? exact : RegFoldKey(exact), id),
                            uint32_t(found - entries_.data()));
        }
    }
    return true;
}

// Returns null when the name belongs to a value, so callers may use the result as a directory
// without a further check.
RegEntry* CRegistry::FindSection(const char* section) {
    RegEntry* s = FindLiveChild(&root_, section);
    return s && s->IsLiveDirectory() ? s : nullptr;
}

// An unknown section reaches FindLiveChild as null and comes back as null. The entry found may
// itself be a directory, which is why the getters test KeyType before using it.
RegEntry* CRegistry::FindValue(const char* section, const char* key) { return FindLiveChild(FindSection(section), key); }

const uint8_t* CRegistry::ValueBytes(const RegEntry& e) const {
    // Loaded files are checked and the setters keep values inside; this
    // only guards against a caller editing entries by hand.
    if (uint64_t{e.first} + e.count > data_.size()) throw CRegException("value lies outside the data block");
    return data_.data() + e.first;
}

// The view ends at the first NUL and points into data_, so it must be used before an edit that
// could move or grow the block.
std::string_view CRegistry::TextOf(const RegEntry& e) const {
    if (e.count == 0) return {};
    const char* s = reinterpret_cast<const char*>(ValueBytes(e));
    return std::string_view(s, strnlen(s, e.count));
}

// ------------------------------------------------------------- life cycle

void CRegistry::Open(const char* fileName) {
    CResFile file;
    CFileException error;
    if (!file.Open(fileName, CFile::modeRead, &error))
        throw CRegException(StringPrintf(" Could`t create registry file :%s", FileExceptionText(error)));
    memo_ = nullptr;
    Read(file, 0);
    // Read keeps the name the root already had, so the name taken from the file is set afterwards,
    // and only if the read succeeded.
    SetName(root_, BaseName(fileName).c_str());
    file.Close();
}

void CRegistry::Read(CFile& file, int64_t offset) {
    const std::string where = file.GetFilePath();
    // An offset of -1 means to read from where the file stands.
    if (offset != -1) file.Seek(offset, CFile::begin);

    // Six 32-bit words: the signature, the root's first, count and flags, the entry count, and the
    // wasted byte count.
    uint8_t head[24];
    ReadExact(file, head, sizeof head, where, "header");
    if (platform::LoadLE32(head) != kRegMagic) throw CRegException("bad signature");
    // Starts from the present root because the header carries no name. The changes go into a local
    // copy, so a damaged file leaves root_ as it was.
    RegEntry root = root_;
    root.reserved = platform::LoadLE32(head);
    root.first = platform::LoadLE32(head + 4);
    root.count = platform::LoadLE32(head + 8);
    root.flags = platform::LoadLE32(head + 12);
    const uint32_t n = platform::LoadLE32(head + 16);
    const uint32_t wasted = platform::LoadLE32(head + 20);

    // Tested before the table is allocated, so a damaged count cannot ask for a huge amount of
    // memory. The extra 4 bytes are the data size word that follows the table.
    if (uint64_t{n} * sizeof(RegEntry) + 4 > BytesLeft(file))
        Damaged(where, "the entry count " + std::to_string(n) + " is more than the file holds");
    std::vector<RegEntry> table;
    table.reserve(std::max<uint32_t>(n, 1));
    table.resize(n);
    ReadExact(file, table.data(), uint64_t{n} * sizeof(RegEntry), where, "entry table");

    uint8_t sizeWord[4];
    ReadExact(file, sizeWord, 4, where, "data size");
    const uint32_t d = platform::LoadLE32(sizeWord);
    if (d > BytesLeft(file)) Damaged(where, "the data size " + std::to_string(d) + " is more than the file holds");
    std::vector<uint8_t> data(d);
    ReadExact(file, data.data(), d, where, "data block");

    // Runs on the local copies while the old store is still whole; a throw here or earlier leaves
    // the old entries and data in place.
    CheckLoadedStore(root, table, data, where);

    // Only a whole, checked store replaces the one held.
    DropIndex();
    root_ = root;
    entries_ = std::move(table);
    capacity_ = n;
    data_ = std::move(data);
    dataUsed_ = d;
    wasted_ = wasted;
    memo_ = nullptr;  // the old memo points into the old table
    tracked_ = nullptr;
}

// The 16-byte name is read at the current position, before Read moves to offset. With -1 the store
// follows the name directly.
void CRegistry::ReadNamed(CFile& file, int64_t offset) {
    char name[16];
    ReadExact(file, name, sizeof name, file.GetFilePath(), "store name");
    // The last byte is forced to NUL, so a name filling the field is cut to 15 characters.
    name[15] = 0;
    memo_ = nullptr;
    Read(file, offset);
    // Read leaves the root's name alone, so the new name goes in last and is not applied when the
    // read throws.
    std::memcpy(root_.name, name, sizeof name);
}

void CRegistry::Write(CFile& file, int64_t offset) {
    // A stored file carries no deleted entries and no holes.
    CompactData();
    // Must come after CompactData, whose rebuild clears the sorted flags. Both steps change the
    // store itself, so writing invalidates entry pointers held by a caller.
    SortChildren(&root_);
    std::vector<uint8_t> out;
    // 28 is the six header words plus the data size word, 7 * 4 bytes.
    out.reserve(28 + entries_.size() * sizeof(RegEntry) + dataUsed_);
    PutU32(out, root_.reserved);
    PutU32(out, root_.first);
    PutU32(out, root_.count);
    PutU32(out, root_.flags);
    PutU32(out, EntryCount());
    PutU32(out, wasted_);
    const auto* table = reinterpret_cast<const uint8_t*>(entries_.data());
    out.insert(out.end(), table, table + entries_.size() * sizeof(RegEntry));
    PutU32(out, dataUsed_);
    // Stops at dataUsed_, since data_ usually has spare room at its end.
    out.insert(out.end(), data_.begin(), data_.begin() + dataUsed_);
    if (offset != -1) file.Seek(offset, CFile::begin);
    // The file is touched only once the whole image is built, and it goes out in a single call.
    file.Write(out.data(), static_cast<uint32_t>(out.size()));
}

// ------------------------------------------------------------------ getters

int32_t CRegistry::GetInt(const char* section, const char* key, int32_t def) {
    RegEntry* e = FindValue(section, key);
    if (!e) return def;
    if (KeyType(*e) != kRegInt) throw CRegException("not an int associated with specified key");
    // The int's 32 bits are kept in first, so the cast restores negative values.
    return static_cast<int32_t>(e->first);
}

double CRegistry::GetDouble(const char* section, const char* key, double def) {
    RegEntry* e = FindValue(section, key);
    if (!e) return def;
    if (KeyType(*e) != kRegDouble) throw CRegException("not an double associated with specified key");
    // The low half lies in first and the high half in count: 1.0 is 0x3FF0000000000000, kept as
    // count 0x3FF00000 and first 0.
    uint64_t bits = (uint64_t{e->count} << 32) | e->first;
    return std::bit_cast<double>(bits);
}

// Turns a value of any stored type into text and returns the length without the NUL. Text that
// does not fit is cut, not refused. A missing key yields def, or empty text when def is null; a
// directory throws even if no buffer is given.
int CRegistry::GetAsString(const char* section, const char* key, const char* def, char* buffer, int size) {
    RegEntry* e = FindValue(section, key);
    const unsigned type = e ? KeyType(*e) : kRegString;
    if (e && type > kRegDoubleArray) throw CRegException("UNKNOWN TYPE. CANT CONVERT");
    if (!buffer || size <= 0) return 0;
    // Leaves room for the NUL: with size 5, "sword!" becomes "swor" and 4 is returned.
    auto copyCut = [&](const char* text, size_t length) {
        size_t n = std::min(length, static_cast<size_t>(size - 1));
        if (n) std::memcpy(buffer, text, n);
        buffer[n] = 0;
        return static_cast<int>(n);
    };
    if (!e) return copyCut(def ? def : "", def ? std::strlen(def) : 0);
    switch (type) {
        case kRegString: {
            std::string_view s = TextOf(*e);
            return copyCut(s.data(), s.size());
        }
        case kRegInt: {
            std::string s = std::to_string(static_cast<int32_t>(e->first));
            return copyCut(s.data(), s.size());
        }
        case kRegDouble: {
            std::string s = FormatDouble(std::bit_cast<double>((uint64_t{e->count} << 32) | e->first));
            return copyCut(s.data(), s.size());
        }
        case kRegIntArray:
            return JoinValues<int32_t>(ValueBytes(*e), e->count / 4, buffer, size,
                                       [](int32_t v) { return std::to_string(v); });
        case kRegDoubleArray:
            return JoinValues<double>(ValueBytes(*e), e->count / 8, buffer, size, FormatDouble);
        case kRegStringArray: {
            // The strings one after another; the last two bytes end the list.
            std::memset(buffer, 0, static_cast<size_t>(size));
            if (size < 2) return 0;
            const uint8_t* p = ValueBytes(*e);
            // Skips the leading 32-bit count and keeps two bytes of the zeroed buffer free. "a"
            // and "bc" give a, NUL, b, c, NUL, NUL.
            size_t n = std::min<size_t>(e->count > 4 ? e->count - 4 : 0, static_cast<size_t>(size - 2));
            std::memcpy(buffer, p + 4, n);
            // The length of the first string only; the others lie behind its NUL, so a caller must
            // walk the buffer to reach them.
            return static_cast<int>(std::strlen(buffer));
        }
    }
    return 0;
}

std::string CRegistry::GetString(const char* section, const char* key, const char* def) {
    // Text longer than 2047 characters is cut here. For a string array the result is the first
    // string alone, because n stops at its NUL.
    char buffer[2048];
    int n = GetAsString(section, key, def, buffer, sizeof buffer);
    return std::string(buffer, static_cast<size_t>(n));
}

// Shared body of the four GetIntArray overloads. Returns 1 when the key was read and 0 when it is
// absent, in which case out keeps its old content. A single int is accepted as a list of one;
// other types throw before out is changed.
template <class T>
int CRegistry::GetIntArrayAs(const char* section, const char* key, std::vector<T>& out, bool emptyStringAllowed) {
    RegEntry* e = FindValue(section, key);
    if (!e) return 0;
    switch (KeyType(*e)) {
        case kRegIntArray: {
            const uint8_t* p = ValueBytes(*e);
            out.resize(e->count / 4);
            // Narrowing keeps the low bits: 300 read into bytes becomes 44.
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<T>(static_cast<int32_t>(platform::LoadLE32(p + 4 * i)));
            return 1;
        }
        case kRegInt:
            out.assign(1, static_cast<T>(static_cast<int32_t>(e->first)));
            return 1;
        case kRegString:
            // A count below 2 is a string with no text, at most its NUL. It stands for an empty
            // list, but only for the 32-bit overloads.
            if (emptyStringAllowed && e->count < 2) {
                out.clear();
                return 1;
            }
            break;
    }
    throw CRegException("not an int array associated with specified key");
}

// The byte and word overloads pass false, so an empty string under the key throws here.
int CRegistry::GetIntArray(const char* section, const char* key, std::vector<uint8_t>& out) {
    return GetIntArrayAs(section, key, out, false);
}
int CRegistry::GetIntArray(const char* section, const char* key, std::vector<uint16_t>& out) {
    return GetIntArrayAs(section, key, out, false);
}
int CRegistry::GetIntArray(const char* section, const char* key, std::vector<uint32_t>& out) {
    return GetIntArrayAs(section, key, out, true);
}
int CRegistry::GetIntArray(const char* section, const char* key, std::vector<int32_t>& out) {
    return GetIntArrayAs(section, key, out, true);
}

// Unlike the int version, a single double is not taken as a list of one; it throws.
int CRegistry::GetDoubleArray(const char* section, const char* key, std::vector<double>& out) {
    RegEntry* e = FindValue(section, key);
    if (!e) return 0;
    if (KeyType(*e) != kRegDoubleArray) throw CRegException("not an double array associated with specified key");
    const uint8_t* p = ValueBytes(*e);
    out.resize(e->count / 8);
    // The elements are copied bytewise because the source may be unaligned. An empty list skips
    // the copy, as its pointers may be null.
    if (!out.empty()) std::memcpy(out.data(), p, out.size() * 8);
    return 1;
}

// A single string is accepted as a list of one. An absent key returns 0 and leaves out untouched.
int CRegistry::GetStringArray(const char* section, const char* key, std::vector<std::string>& out) {
    RegEntry* e = FindValue(section, key);
    if (!e) return 0;
    const unsigned type = KeyType(*e);
    if (type == kRegString) {
        out.assign(1, std::string(TextOf(*e)));
        return 1;
    }
    if (type != kRegStringArray || e->count < 4)
        throw CRegException("not an string array or single string associated with specified key");
    const uint8_t* p = ValueBytes(*e);
    const uint32_t strings = platform::LoadLE32(p);
    out.clear();
    // Bounded by the value's bytes as well as its count.
    for (uint32_t at = 4, k = 0; k < strings && at < e->count; ++k) {
        const char* s = reinterpret_cast<const char*>(p + at);
        size_t len = strnlen(s, e->count - at);
        out.emplace_back(s, len);
        // Steps over the text and its NUL to the start of the next string.
        at += static_cast<uint32_t>(len) + 1;
    }
    return 1;
}

int CRegistry::GetRect(const char* section, const char* key, RegRect& out) {
    RegEntry* e = FindValue(section, key);
    if (!e) return 0;
    // Sixteen bytes are exactly four 32-bit ints.
    if (KeyType(*e) != kRegIntArray || e->count != 16)
        throw CRegException("not an int array with size 4 associated with specified key, cant make CRect from it");
    const uint8_t* p = ValueBytes(*e);
    auto v = [&](int i) { return static_cast<int32_t>(platform::LoadLE32(p + 4 * i)); };
    out.left = v(0);
    out.top = v(1);
    // The stored ints are left, top, width and height: {10, 20, 30, 40} gives right 40 and bottom
    // 60. The sums are made unsigned, so extreme values wrap where signed addition would be
    // undefined.
    out.right = static_cast<int32_t>(static_cast<uint32_t>(v(0)) + static_cast<uint32_t>(v(2)));
    out.bottom = static_cast<int32_t>(static_cast<uint32_t>(v(1)) + static_cast<uint32_t>(v(3)));
    return 1;
}

// ------------------------------------------------------------------ setters

RegEntry* CRegistry::PrepareKey(const char* section, const char* key, unsigned type, const char* message) {
    // Finds the entry a setter writes to, creating the section and the key when they are missing.
    // An existing key keeps its type: asking for another one throws message and leaves the value
    // alone. The pointer returned holds until the next edit.
    RegEntry* sec = FindSection(section);
    if (!sec) sec = AddSectionIn(&root_, section);
    RegEntry* e = FindLiveChild(sec, key);
    if (!e) {
        // Puts the section's children at the end of the table, the one place where AddChild can
        // extend them. The old pointer is dead after this, hence the assignment.
        sec = Rebuild(sec);
        e = AddChild(sec, key);
        // The type is kept in the bits from bit 1 up. The name-cut flag is preserved because it is
        // part of the entry's name, set before this point.
        e->flags = (e->flags & kRegNameCut) | (type << 1);
        // A new string or array starts as an empty range at the end of the used bytes, which is
        // valid even if StoreBlock has nothing to write.
        e->first = InDataBlock(type) ? dataUsed_ : 0;
        e->count = 0;
    }
    if (KeyType(*e) != type) throw CRegException(message);
    return e;
}

// Writes a value's bytes, in place when they fit in the old size and in new space otherwise.
// Growing from 6 to 10 bytes wastes the old 6; shrinking from 10 to 6 wastes 4. The source must
// not lie in data_, because AllocData may move or reallocate that block.
void CRegistry::StoreBlock(RegEntry* e, const void* bytes, uint32_t needed) {
    if (e->count < needed) {
        // Size 0 while the space is found, so a compaction on the way does
        // not move the old value under its new size.
        wasted_ += e->count;
        e->count = 0;
        // Rebuild follows this pointer to the entry's new position; e itself would be left
        // pointing into the old table.
        tracked_ = e;
        uint8_t* place;
        try {
            place = AllocData(needed);
        } catch (...) {
            // Cleared on failure too, so a later rebuild does not follow an entry nobody is
            // waiting for. The value is left empty in that case.
            tracked_ = nullptr;
            throw;
        }
        e = tracked_;
        tracked_ = nullptr;
        if (!e) throw CRegException("the value's entry was lost while the data block was compacted");
        e->first = static_cast<uint32_t>(place - data_.data());
        e->count = needed;
        std::memcpy(place, bytes, needed);
        return;
    }
    // The bytes given up behind the shorter value are reclaimed by the next compaction.
    wasted_ += e->count - needed;
    e->count = needed;
    if (needed) std::memcpy(data_.data() + e->first, bytes, needed);
}

// Ints and doubles live in the entry, so these setters use no data block space beyond what
// creating the key may move.
void CRegistry::SetInt(const char* section, const char* key, int32_t value) {
    RegEntry* e = PrepareKey(section, key, kRegInt, "not an int associated with specified key");
    e->first = static_cast<uint32_t>(value);
    e->count = 0;
}

void CRegistry::SetDouble(const char* section, const char* key, double value) {
    RegEntry* e = PrepareKey(section, key, kRegDouble, "not an double associated with specified key");
    auto bits = std::bit_cast<uint64_t>(value);
    // Split as GetDouble joins it: low half in first, high half in count.
    e->first = static_cast<uint32_t>(bits);
    e->count = static_cast<uint32_t>(bits >> 32);
}

void CRegistry::SetString(const char* section, const char* key, const char* value) {
    RegEntry* e = PrepareKey(section, key, kRegString, "not a string associated with specified key");
    const char* text = value ? value : "";
    // The size includes the NUL, so "abc" takes 4 bytes and an empty or null value takes 1.
    StoreBlock(e, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

namespace {
// Spends four bytes per element whatever T is, so the stored form does not depend on the overload.
// Three bytes take 12 in the block.
template <class T>
std::vector<uint8_t> IntArrayBytes(const std::vector<T>& v) {
    std::vector<uint8_t> out;
    out.reserve(v.size() * 4);
    for (T x : v) PutU32(out, static_cast<uint32_t>(x));  // bytes and words widen without sign
    return out;
}
}  // namespace

void CRegistry::SetIntArray(const char* section, const char* key, const std::vector<uint8_t>& v) {
    RegEntry* e = PrepareKey(section, key, kRegIntArray, "not an int array associated with specified key");
    // Converted into a separate vector, which leaves the registry alone, so e is still valid when
    // StoreBlock gets it.
    auto bytes = IntArrayBytes(v);
    StoreBlock(e, bytes.data(), static_cast<uint32_t>(bytes.size()));
}
void CRegistry::SetIntArray(const char* section, const char* key, const std::vector<uint16_t>& v) {
    RegEntry* e = PrepareKey(section, key, kRegIntArray, "not an int array associated with specified key");
    auto bytes = IntArrayBytes(v);
    StoreBlock(e, bytes.data(), static_cast<uint32_t>(bytes.size()));
}
void CRegistry::SetIntArray(const char* section, const char* key, const std::vector<uint32_t>& v) {
    RegEntry* e = PrepareKey(section, key, kRegIntArray, "not an int array associated with specified key");
    auto bytes = IntArrayBytes(v);
    StoreBlock(e, bytes.data(), static_cast<uint32_t>(bytes.size()));
}
void CRegistry::SetIntArray(const char* section, const char* key, const std::vector<int32_t>& v) {
    RegEntry* e = PrepareKey(section, key, kRegIntArray, "not an int array associated with specified key");
    auto bytes = IntArrayBytes(v);
    StoreBlock(e, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void CRegistry::SetStringArray(const char* section, const char* key, const std::vector<std::string>& v) {
    RegEntry* e = PrepareKey(section, key, kRegStringArray, "not a string associated with specified key");
    std::vector<uint8_t> bytes;
    // The count goes first, as CheckLoadedStore and GetStringArray expect. An empty list is
    // therefore four zero bytes and not an empty value.
    PutU32(bytes, static_cast<uint32_t>(v.size()));
    for (const auto& s : v) {
        // A string is stored up to its first NUL, as it would be read back.
        bytes.insert(bytes.end(), s.c_str(), s.c_str() + std::strlen(s.c_str()));
        bytes.push_back(0);
    }
    StoreBlock(e, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void CRegistry::SetDoubleArray(const char* section, const char* key, const std::vector<double>& v) {
    RegEntry* e = PrepareKey(section, key, kRegDoubleArray, "not an double array associated with specified key");
    // The doubles are copied as they lie in memory. For an empty vector the size is 0 and
    // StoreBlock does not touch the pointer.
    StoreBlock(e, v.data(), static_cast<uint32_t>(v.size() * 8));
}

// ---------------------------------------------------------------- sections

int CRegistry::GetChildNames(char* buffer, int size) {
    // Fills the buffer with names that each end in a NUL, then one more NUL. The result counts the
    // names' own NULs but not the last: "ab" and "cde" in 16 bytes give 7.
    if (!buffer || size <= 0) return 0;
    std::vector<std::string> names;
    GetChildNames(names);
    size_t pos = 0;
    const auto room = static_cast<size_t>(size);
    for (const auto& name : names) {
        if (pos + name.size() + 1 + 1 > room) {
            // Cut the last name; the list still ends in two NULs.
            if (room < 2) {
                buffer[0] = 0;
                return 0;
            }
            // With size 6, "ab" and "cde" leave room for one letter, so the buffer holds ab, NUL,
            // c, NUL, NUL and 4 is returned. The inner min covers pos at room - 1, where the
            // subtraction would wrap; nothing is copied then.
            size_t n = std::min(name.size(), room - 2 - std::min(pos, room - 2));
            std::memcpy(buffer + pos, name.data(), n);
            std::memset(buffer + pos + n, 0, room - pos - n);
            return size - 2;
        }
        std::memcpy(buffer + pos, name.c_str(), name.size() + 1);
        pos += name.size() + 1;
    }
    buffer[pos] = 0;
    return static_cast<int>(pos);
}

// Lists values as well as sections directly under the root, in table order.
void CRegistry::GetChildNames(std::vector<std::string>& out) {
    out.clear();
    uint32_t first = root_.first, count = root_.count;
    if (count == 0 || first > entries_.size() || count > entries_.size() - first) return;
    for (uint32_t i = first; i < first + count; ++i)
        if (!entries_[i].IsDeleted()) out.push_back(EntryName(entries_[i]));
}

RegEntry* CRegistry::AddSection(const char* path, const char* name) {
    return AddSectionIn(FindPath(path), name);
}

// Does not look for an existing section: AddChild marks a live child of the same name deleted,
// along with its contents. Callers who want to keep one must search first, as PrepareKey does.
RegEntry* CRegistry::AddSectionIn(RegEntry* directory, const char* name) {
    if (!directory || !directory->IsLiveDirectory()) return nullptr;
    directory = Rebuild(directory);
    if (!directory) return nullptr;
    RegEntry* e = AddChild(directory, name);
    e->flags = (e->flags & kRegNameCut) | kRegDirectory;
    // The index just past the table, where the section's first child would be appended.
    e->first = EntryCount();
    e->count = 0;
    return e;
}

// Appends a child and returns it with its name set; the caller fills in type and value. The
// directory is passed by reference because rebuilding or growing the table moves it, and the
// caller's pointer has to follow.
RegEntry* CRegistry::AddChild(RegEntry*& directory, const char* name) {
    DropIndex();
    // Turns pointers into indices that survive a reallocation. The root is not in the table, so it
    // gets -1.
    auto indexOf = [this](const RegEntry* e) -> int64_t { return e == &root_ ? -1 : e - entries_.data(); };
    auto at = [this](int64_t i) { return i < 0 ? &root_ : &entries_[static_cast<size_t>(i)]; };
    if (!directory) throw CRegException("no directory to add a child to");
    const size_t n = entries_.size();
    // Children must stay contiguous, so a non-empty directory can grow only if its range ends the
    // table. First 4 and count 3 fit a table of 7; in a table of 9 the directory has to be moved
    // to the end.
    if (directory->count > 0 && uint64_t{directory->first} + directory->count != n) {
        directory = Rebuild(directory);
        if (!directory) throw CRegException("the directory to add a child to is not part of the tree");
    }

    int64_t dirIndex = indexOf(directory);
    if (EntryCount() + 1 >= capacity_) {
        // Grows by a quarter plus one, so 100 becomes 126 and adding many keys does not reallocate
        // for each.
        Reserve(capacity_ + capacity_ / 4 + 1);
        directory = at(dirIndex);
    }
    // The new entry replaces a live one of the same name. The old one keeps its slot until a
    // rebuild, so the indices here stay valid.
    if (RegEntry* twin = FindLiveChild(directory, name)) MarkDeleted(twin);
    // An empty directory may hold an outdated first; its range starts with the entry about to be
    // added.
    if (directory->count == 0) directory->first = EntryCount();
    entries_.push_back(RegEntry{});  // within the reserved capacity: no pointer moves
    directory = at(dirIndex);
    directory->count += 1;
    // The new name goes at the end whatever its order, so searching by halving is no longer valid
    // here.
    directory->flags &= ~kRegSorted;
    RegEntry& e = entries_.back();
    SetName(e, name);
    return &e;
}

void CRegistry::MarkDeleted(RegEntry* entry) {
    DropIndex();
    // Stopping at an already deleted entry keeps its bytes from being counted as wasted twice, and
    // it ends the recursion should a directory lead back to itself.
    if (!entry || entry->IsDeleted()) return;
    entry->flags |= kRegDeleted;
    if (entry->IsDirectory()) {
        uint32_t first = entry->first, count = entry->count;
        if (first > entries_.size() || count > entries_.size() - first) return;
        for (uint32_t i = first; i < first + count; ++i) MarkDeleted(&entries_[i]);
        return;
    }
    // Ints and doubles own no bytes in the block; for a double, count is half of the value and
    // adding it would spoil the total.
    if (InDataBlock(entry->ValueType())) wasted_ += entry->count;
}

// ----------------------------------------------------------------- rebuild

RegEntry* CRegistry::Rebuild(RegEntry* directory) {
    // Copies the live tree into a new table, leaving out deleted entries and placing the children
    // of the given directory last so they can grow. Returns the directory's new address, or null
    // if the walk from the root does not reach it. Other entry pointers are dead afterwards.
    DropIndex();
    const size_t n = entries_.size();
    // If the last rebuild was for the root and its children still end the table, there is nothing
    // to move. Deleted entries stay in that case.
    if (directory == &root_ && memo_ == &root_ && (root_.count == 0 || uint64_t{root_.first} + root_.count == n))
        return &root_;

    std::vector<RegEntry> table;
    // Reserved in full up front because place keeps references into the table while it appends.
    table.reserve(std::max<size_t>({capacity_, n, 1}));
    RegEntry newRoot = root_;
    RegEntry* result = nullptr;
    RegEntry* tracked = nullptr;
    std::vector<RegEntry> deferred;  // the children of the directory asked for, placed last
    RegEntry* deferredDir = nullptr;

    // Copies the children of oldDir as one block, records the range in newDir, then goes down into
    // the subdirectories. The whole block is laid before the descent, which keeps siblings
    // contiguous.
    std::function<void(const RegEntry&, RegEntry&)> place = [&](const RegEntry& oldDir, RegEntry& newDir) {
        std::vector<uint32_t> kids;
        uint32_t first = oldDir.first, count = oldDir.count;
        // A range that leaves the table is treated as empty, and the directory comes out with no
        // children.
        if (count > 0 && first <= n && count <= n - first) {
            // Two passes: values go before directories within the block.
            for (uint32_t i = first; i < first + count; ++i)
                if (!entries_[i].IsDeleted() && !entries_[i].IsDirectory()) kids.push_back(i);
            for (uint32_t i = first; i < first + count; ++i)
                if (entries_[i].IsLiveDirectory()) kids.push_back(i);
        }
        const bool isAsked = &oldDir == directory;
        if (isAsked) result = &newDir;
        newDir.flags &= ~kRegSorted;
        newDir.count = static_cast<uint32_t>(kids.size());
        RegEntry* block;
        if (isAsked) {
            // Sized once, so block and the references passed down into it stay valid while the
            // deeper levels are placed.
            deferred.reserve(kids.size());
            for (uint32_t i : kids) deferred.push_back(entries_[i]);
            block = deferred.data();
            deferredDir = &newDir;
        } else {
            // Each entry is kept once at most, so the reserved table never moves.
            if (table.size() + kids.size() > table.capacity()) throw CRegException("registry table is damaged");
            newDir.first = static_cast<uint32_t>(table.size());
            for (uint32_t i : kids) table.push_back(entries_[i]);
            block = table.data() + newDir.first;
        }
        for (size_t j = 0; j < kids.size(); ++j)
            if (&entries_[kids[j]] == tracked_) tracked = &block[j];
        for (size_t j = 0; j < kids.size(); ++j)
            if (block[j].IsDirectory()) place(entries_[kids[j]], block[j]);
    };
    place(root_, newRoot);

    // With root children A and B and A asked for, the table becomes A, B, then B's children, then
    // A's. Appending waits until place has returned, because the descent still writes first and
    // count into the deferred copies.
    if (deferredDir) {
        const size_t base = table.size();
        deferredDir->first = static_cast<uint32_t>(base);
        table.insert(table.end(), deferred.begin(), deferred.end());
        // A tracked entry among the deferred children is moved on to its final place in the table.
        if (tracked >= deferred.data() && tracked < deferred.data() + deferred.size())
            tracked = table.data() + base + (tracked - deferred.data());
    }
    // newRoot is a local copy, so its address must be exchanged for that of root_ before it is
    // handed out.
    if (result == &newRoot) result = &root_;
    if (tracked == &newRoot) tracked = &root_;
    root_ = newRoot;
    entries_ = std::move(table);  // the buffer moves with its pointers
    tracked_ = tracked;
    // Remembers whose children were placed last, for the shortcut at the top.
    memo_ = result;
    return result;
}

// Sorts a directory and the live directories below it. Entries move within their range, so a
// pointer into it may afterwards show a different entry; the subdirectories keep their contents,
// as first and count travel with them.
void CRegistry::SortChildren(RegEntry* directory) {
    DropIndex();
    if (!directory) return;
    uint32_t first = directory->first, count = directory->count;
    if (count == 0 || first > entries_.size() || count > entries_.size() - first) return;
    for (uint32_t i = first; i < first + count; ++i)
        if (entries_[i].IsLiveDirectory()) SortChildren(&entries_[i]);
    // Stable, so entries of equal name keep their order and the same twin is found first.
    std::stable_sort(entries_.begin() + first, entries_.begin() + first + count,
                     [](const RegEntry& a, const RegEntry& b) { return RegCompareNames(a.name, b.name) < 0; });
    directory->flags |= kRegSorted;
}

// -------------------------------------------------------------- data block

void CRegistry::CompactData() {
    DropIndex();
    // Cleared so that Rebuild cannot take its shortcut, which would leave deleted entries in the
    // table.
    memo_ = nullptr;
    wasted_ = 0;
    Rebuild(&root_);
    // Collected after the rebuild, as it replaces the table these pointers refer to.
    std::vector<RegEntry*> values;
    for (auto& e : entries_)
        if (!e.IsDeleted() && !e.IsDirectory() && InDataBlock(e.ValueType())) values.push_back(&e);
    // Working in offset order means a value only moves down, over bytes already moved or wasted.
    std::sort(values.begin(), values.end(), [](const RegEntry* a, const RegEntry* b) {
        return a->first != b->first ? a->first < b->first : a->count < b->count;
    });
    uint32_t end = 0;
    for (RegEntry* v : values) {
        // Values of 4 bytes at 0 and 6 bytes at 8 end up at 0 and 4, with end at 10. The second
        // move goes from 8..13 to 4..9, which overlap, so memmove is needed.
        if (v->count) std::memmove(data_.data() + end, data_.data() + v->first, v->count);
        v->first = end;
        end += v->count;
    }
    dataUsed_ = end;
    wasted_ = 0;
}

// Returns n fresh bytes at the end of the used part, trying spare room, then compaction, then
// growth. Compaction moves entries, so a caller holding one must set tracked_ first, as StoreBlock
// does.
uint8_t* CRegistry::AllocData(uint32_t n) {
    // Keeps dataUsed_ + n within 32 bits for the comparisons below.
    if (n > UINT32_MAX - dataUsed_) throw CMemoryException("registry data block is full");
    // Takes the address at the moment of the call, since compaction and resize change dataUsed_ or
    // the buffer.
    auto reserve = [&] {
        uint8_t* p = data_.data() + dataUsed_;
        dataUsed_ += n;
        return p;
    };
    if (dataUsed_ + n < data_.size()) return reserve();
    // Compacting pays only when more than an eighth of the used bytes is waste; below that the
    // block simply grows.
    if (wasted_ > dataUsed_ / 8) {
        CompactData();
        if (dataUsed_ + n < data_.size()) return reserve();
    }
    // Adds an eighth plus the request: 800 bytes and a request of 50 give 950. Offsets are 32-bit,
    // which sets the upper limit.
    uint64_t capacity = data_.size() + data_.size() / 8 + uint64_t{n};
    if (capacity > UINT32_MAX) throw CMemoryException("registry data block is full");
    try {
        data_.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
    return reserve();
}

namespace {

void WarnSettingPassedOver(const char* path, const char* section, const char* key, const CRegException& e,
                           const std::string& instead) {
    platform::LogWarning(std::string(path) + ": " + section + "\\" + key + ": " + e.what() + "; " + instead);
}

// Turns a value of the wrong type into a warning and a result of 0, the same as an absent key. In
// both cases out keeps what the caller put there, so defaults can be set beforehand.
template <class T>
int GetIntArraySettingAs(CRegistry& registry, const char* path, const char* section, const char* key,
                         std::vector<T>& out) {
    try {
        return registry.GetIntArray(section, key, out);
    } catch (const CRegException& e) {
        WarnSettingPassedOver(path, section, key, e, "read as absent");
        return 0;
    }
}

}  // namespace

// An absent key gives def silently; a key of the wrong type gives def with a warning. The path is
// used for the message only and opens nothing.
int32_t GetIntSetting(CRegistry& registry, const char* path, const char* section, const char* key, int32_t def) {
    try {
        return registry.GetInt(section, key, def);
    } catch (const CRegException& e) {
        WarnSettingPassedOver(path, section, key, e, std::to_string(def) + " is used");
        return def;
    }
}

// An empty string under the key counts as an empty list here: the result is 1 and out is cleared.
int GetIntArraySetting(CRegistry& registry, const char* path, const char* section, const char* key,
                       std::vector<int32_t>& out) {
    return GetIntArraySettingAs(registry, path, section, key, out);
}

// For words an empty string is not a list, so it is logged and read as absent.
int GetIntArraySetting(CRegistry& registry, const char* path, const char* section, const char* key,
                       std::vector<uint16_t>& out) {
    return GetIntArraySettingAs(registry, path, section, key, out);
}

std::string CRegistry::JoinKeyPath(const char* section, const char* key) const {
    // Cuts section and key to 15 characters, what a 16-byte name holds beside its NUL:
    // "GraphicsSettingsHigh" becomes "GraphicsSetting". Null gives an empty part, and the
    // separators stay.
    auto cut = [](const char* s) { return std::string(s ? s : "").substr(0, 15); };
    return EntryName(root_) + "\\" + cut(section) + "\\" + cut(key);
}

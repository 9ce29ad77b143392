// The archive form of the entry tree: a .res file's directory read into the
// table once, its members read later through the archive's one open file.
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "resources/reg_names.h"
#include "resources/registry.h"

namespace {
// Stands for "take this member from disk"; never dereferenced.
LocatedFile g_overriddenMarker{};

constexpr uint32_t kHeaderSize = 24;

// The first '\\' or '/' in [p, end), or end: eight bytes at a time, never
// reading past end. The lowest flagged byte of each test is exact.
const char* FindSeparator(const char* p, const char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto zeroBytes = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t hit = zeroBytes(w ^ (kOnes * '\\')) | zeroBytes(w ^ (kOnes * '/'));
        if (hit) return p + std::countr_zero(hit) / 8;
    }
    while (p < end && *p != '\\' && *p != '/') ++p;
    return p;
}

[[noreturn]] void Refuse(const std::string& file, const std::string& what) {
    throw CFileException(CFileException::generic, file, what);
}

// The characters after the last separator and before the extension.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool HasExtension(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Everything the lookups and readers later take on trust: every name ends
// within its 16 bytes, every live directory's children lie inside the table
// and no entry is anyone's child twice (so walks end), and every live file
// lies inside the archive.
void CheckDirectory(const std::string& file, const RegEntry& root, const std::vector<RegEntry>& table,
                    uint64_t fileSize) {
    const uint64_t n = table.size();
    for (uint64_t i = 0; i < n; ++i)
        if (!std::memchr(table[i].name, 0, sizeof table[i].name))
            Refuse(file, "entry " + std::to_string(i) + " has a name without its terminating NUL");

    std::vector<bool> reached(n, false);
    std::vector<const RegEntry*> pending{&root};
    while (!pending.empty()) {
        const RegEntry* dir = pending.back();
        pending.pop_back();
        if (!dir->IsLiveDirectory() || dir->count == 0) continue;
        const std::string which = dir == &root ? std::string("the root") : "directory '" + std::string(dir->name) + "'";
        if (uint64_t{dir->first} + dir->count > n)
            Refuse(file, which + " names children " + std::to_string(dir->first) + ".." +
                             std::to_string(uint64_t{dir->first} + dir->count - 1) + " beyond the " +
                             std::to_string(n) + " entries of the directory");
        for (uint32_t k = 0; k < dir->count; ++k) {
            const uint32_t i = dir->first + k;
            if (reached[i]) Refuse(file, "entry " + std::to_string(i) + " is reached twice in the directory tree");
            reached[i] = true;
            const RegEntry& e = table[i];
            if (e.IsDeleted()) continue;
            if (e.IsDirectory()) {
                pending.push_back(&e);
            } else if (uint64_t{e.first} + e.count > fileSize) {
                Refuse(file, "member '" + std::string(e.name) + "' (offset " + std::to_string(e.first) + ", size " +
                                 std::to_string(e.count) + ") runs past the end of the file (" +
                                 std::to_string(fileSize) + " bytes)");
            }
        }
    }
}
}  // namespace

LocatedFile* const CRegistry::kOverridden = &g_overriddenMarker;

void CRegistry::OpenArchive(const char* path) {
    std::string name = path ? path : "";
    if (!HasExtension(name)) name += ".res";

    // Build everything aside so a refused archive leaves this tree as it was.
    auto file = std::make_unique<CFile>(name.c_str(), CFile::modeRead | CFile::shareDenyNone);
    const uint64_t size = file->GetLength();

    uint8_t header[kHeaderSize];
    if (size < kHeaderSize || file->Read(header, kHeaderSize) != kHeaderSize)
        Refuse(name, "shorter than the 24-byte archive header");
    RegEntry root{};
    SetName(root, BaseName(name).c_str());
    root.reserved = platform::LoadLE32(header);
    root.first = platform::LoadLE32(header + 4);
    root.count = platform::LoadLE32(header + 8);
    root.flags = platform::LoadLE32(header + 12);
    const uint32_t dirOffset = platform::LoadLE32(header + 16);
    const uint32_t n = platform::LoadLE32(header + 20);
    if (root.reserved != kRegMagic) Refuse(name, "not a resource archive (wrong magic)");

    const uint64_t start = (root.flags & kRegDirectoryFollowsHeader) ? kHeaderSize : dirOffset;
    // The count comes from the file: check it against the file before allocating.
    if (start + uint64_t{n} * sizeof(RegEntry) > size)
        Refuse(name, "its directory of " + std::to_string(n) + " entries at offset " + std::to_string(start) +
                         " runs past the end of the file (" + std::to_string(size) + " bytes)");

    std::vector<RegEntry> table;
    try {
        table.resize(n);
    } catch (const std::bad_alloc&) {
        throw CMemoryException("no memory for the directory of " + name);
    }
    if (n) {
        file->Seek(static_cast<int64_t>(start), CFile::begin);
        const uint64_t bytes = uint64_t{n} * sizeof(RegEntry);
        if (bytes > UINT32_MAX || file->Read(table.data(), static_cast<uint32_t>(bytes)) != bytes)
            Refuse(name, "its directory could not be read whole");
    }
    CheckDirectory(name, root, table, size);

    CloseArchive();
    root_ = root;
    entries_ = std::move(table);
    capacity_ = n;
    dirOffset_ = dirOffset;
    archive_ = std::move(file);
    BuildIndex();
}

// The walk's answer for every name a lookup could bring to every live
// directory: for sorted ones the binary search's own result for each name
// they hold (twins and names out of order included; a name they do not hold
// it never finds), for the others the first child of that folded name.
void CRegistry::BuildIndex() {
    index_.assign(RegIndexSlots(entries_.size()), IndexSlot{0, kRegIndexEmpty});
    std::vector<RegEntry*> pending{&root_};
    while (!pending.empty()) {
        RegEntry* dir = pending.back();
        pending.pop_back();
        if (!dir->IsLiveDirectory() || dir->count == 0) continue;  // ranges were checked at open
        const bool sorted = dir->flags & kRegSorted;
        for (uint32_t k = 0; k < dir->count; ++k) {
            RegEntry& child = entries_[dir->first + k];
            if (child.IsLiveDirectory()) pending.push_back(&child);
            const RegNameKey exact = RegKeyOfEntry(child.name);
            const RegNameKey key = sorted ? exact : RegFoldKey(exact);
            if (IndexFind(*dir, key, sorted)) continue;
            RegEntry* found = sorted ? FindChild(dir, child.name) : &child;
            if (!found) continue;
            IndexInsert(index_, RegIndexHash(key, IndexId(*dir)), static_cast<uint32_t>(found - entries_.data()));
        }
    }
}

void CRegistry::IndexInsert(std::vector<IndexSlot>& table, uint64_t hash, uint32_t child) {
    const size_t mask = table.size() - 1;
    size_t i = hash & mask;
    while (table[i].child != kRegIndexEmpty) i = (i + 1) & mask;
    table[i] = {static_cast<uint32_t>(hash >> 32), child};
}

RegEntry* CRegistry::IndexFindIn(const std::vector<IndexSlot>& table, const RegEntry& directory,
                                 const RegNameKey& key, bool sorted) {
    const uint64_t h = RegIndexHash(key, IndexId(directory));
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = table.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const IndexSlot slot = table[i];
        if (slot.child == kRegIndexEmpty) return nullptr;
        // Each entry is the child of one indexed directory only (checked
        // when the index is built).
        if (slot.tag != tag || slot.child - directory.first >= directory.count) continue;
        RegEntry* e = &entries_[slot.child];
        const RegNameKey name = RegKeyOfEntry(e->name);
        if ((sorted ? name : RegFoldKey(name)) == key) return e;
    }
}

// The walk of FindPath over the index: the same components, each one probe.
RegEntry* CRegistry::IndexedWalk(const char* path, bool foldLetters) {
    const char* p = path;
    const char* const end = path + std::strlen(path);
    auto spelt = [foldLetters](const char* from, const char* to) {
        const RegNameKey k = RegKeyOfSpan(from, static_cast<size_t>(to - from));
        return foldLetters ? RegFoldKey(k) : k;
    };
    // The first component names the tree, compared exactly over 15 characters.
    const char* sep = FindSeparator(p, end);
    if (!(spelt(p, sep) == RegKeyOfEntry(root_.name))) return nullptr;
    p = sep < end ? sep + 1 : end;
    RegEntry* cur = &root_;
    while (p < end) {
        if (!cur->IsLiveDirectory()) return nullptr;
        sep = FindSeparator(p, end);
        const RegNameKey key = spelt(p, sep);
        p = sep < end ? sep + 1 : end;
        // FindChild searches a sorted directory only when it has children.
        const bool sorted = (cur->flags & kRegSorted) && cur->count > 0;
        cur = IndexFind(*cur, sorted ? key : RegFoldKey(key), sorted);
        if (!cur) return nullptr;
    }
    return cur;
}

void CRegistry::CloseArchive() {
    Free();
    archive_.reset();
    dirOffset_ = 0;
}

LocatedFile* CRegistry::LocateFile(const char* path) { return LocateFile(path, false); }

LocatedFile* CRegistry::LocateFile(const char* path, bool foldLetters) {
    RegEntry* e = FindFileIn(path, foldLetters);
    // A directory has no contents to read; its first/count are not an offset/size.
    if (!e || e->IsDirectory() || !archive_) return nullptr;
    if (e->flags & kRegOverridden) return kOverridden;
    return new LocatedFile{archive_.get(), e->first, e->count};
}

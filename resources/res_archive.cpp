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

// Where the separators of one path lie. A path of 8 to 64 bytes (most
// are) is swept once into a bit mask, a bit per byte; others are searched
// component by component.
class Separators {
public:
    Separators(const char* path, const char* end) : path_(path), end_(end) {
        const size_t n = static_cast<size_t>(end - path);
        if (n < 8 || n > 64) return;
        short_ = true;
        for (size_t i = 0; i + 8 <= n; i += 8) bits_ |= ByteBits(path + i) << i;
        if (n % 8) bits_ |= ByteBits(end - 8) << (n - 8);  // the last bytes, overlapping
    }
    // The first separator at or after p, or end.
    const char* Next(const char* p) const {
        if (!short_) return FindSeparator(p, end_);
        const uint64_t ahead = bits_ & (~0ull << (p - path_));
        return ahead ? path_ + std::countr_zero(ahead) : end_;
    }

private:
    // Bit k set where byte k of the eight at p is a separator.
    static uint64_t ByteBits(const char* p) {
        constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
        uint64_t w;
        std::memcpy(&w, p, 8);
        auto zero = [](uint64_t x) { return ~(((x & kLows) + kLows) | x | kLows); };  // exact in every byte
        const uint64_t hit = zero(w ^ 0x5C5C5C5C5C5C5C5Cull) | zero(w ^ 0x2F2F2F2F2F2F2F2Full);
        return ((hit >> 7) * 0x0102040810204080ull) >> 56;
    }
    const char* path_;
    const char* end_;
    uint64_t bits_ = 0;
    bool short_ = false;
};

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

namespace {
// The blocks a thread has given back, for its next located files; freed
// when the thread ends.
class LocatedBlocks {
public:
    ~LocatedBlocks() {
        while (head_) ::operator delete(Pop());
    }
    void* Pop() {
        Block* b = head_;
        head_ = b->next;
        --count_;
        return b;
    }
    bool Push(void* p) {
        if (count_ == kKept) return false;
        head_ = new (p) Block{head_};
        ++count_;
        return true;
    }
    bool Empty() const { return !head_; }

private:
    static constexpr int kKept = 8;
    struct Block {
        Block* next;
    };
    static_assert(sizeof(Block) <= sizeof(LocatedFile));
    Block* head_ = nullptr;
    int count_ = 0;
};
thread_local LocatedBlocks t_locatedBlocks;
}  // namespace

void* LocatedFile::operator new(size_t n) {
    if (n == sizeof(LocatedFile) && !t_locatedBlocks.Empty()) return t_locatedBlocks.Pop();
    return ::operator new(n);
}

void LocatedFile::operator delete(void* p, size_t n) noexcept {
    if (!p) return;
    if (n == sizeof(LocatedFile) && t_locatedBlocks.Push(p)) return;
    ::operator delete(p);
}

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

namespace {
// The hash of a path so far, one component (A-Z folded) more.
inline uint64_t PathHash(uint64_t h, const RegNameKey& folded) {
    h = (h ^ folded.hi) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ folded.lo) * 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}
constexpr uint64_t kRootPathHash = 0x243F6A8885A308D3ull;
// Deeper paths take the walk; no archive of ours comes near.
constexpr int kIndexedDepth = 16;
}  // namespace

// The walk's answer for every path a lookup could bring: in a sorted
// directory the binary search's own result for each name it holds (twins
// and names out of order included; a name it does not hold it never
// finds), in the others the first child of that folded name. Only the
// directories the walk can enter are gone into.
void CRegistry::BuildIndex() {
    index_.assign(RegIndexSlots(entries_.size()), IndexSlot{0, kRegIndexEmpty});
    pathNodes_.assign(entries_.size(), PathNode{{0, 0}, kRegIndexEmpty, 0});
    const size_t mask = index_.size() - 1;
    struct Pending {
        RegEntry* dir;
        uint64_t hash;
        int depth;
    };
    std::vector<Pending> pending{{&root_, kRootPathHash, 0}};
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        RegEntry* dir = at.dir;
        if (!dir->IsLiveDirectory() || dir->count == 0 || at.depth >= kIndexedDepth) continue;  // ranges were checked at open
        const bool sorted = dir->flags & kRegSorted;
        const uint32_t dirId = dir == &root_ ? kRegIndexEmpty : static_cast<uint32_t>(dir - entries_.data());
        for (uint32_t k = 0; k < dir->count; ++k) {
            const uint32_t i = dir->first + k;
            RegEntry& child = entries_[i];
            const RegNameKey exact = RegKeyOfEntry(child.name);
            const RegNameKey folded = RegFoldKey(exact);
            pathNodes_[i] = {sorted ? exact : folded, dirId, sorted ? 1u : 0u};
            const uint64_t h = PathHash(at.hash, folded);
            if (sorted) {
                if (FindChild(dir, child.name) != &child) continue;
            } else {
                // An earlier sibling of the same folded name is the one found.
                bool twin = false;
                for (size_t j = h & mask; index_[j].child != kRegIndexEmpty && !twin; j = (j + 1) & mask) {
                    const uint32_t e = index_[j].child;
                    twin = pathNodes_[e].parent == dirId && pathNodes_[e].name == folded;
                }
                if (twin) continue;
            }
            IndexInsert(index_, h, i);
            if (child.IsLiveDirectory()) pending.push_back({&child, h, at.depth + 1});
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

bool CRegistry::PathMatches(uint32_t entry, const RegNameKey* exact, const RegNameKey* folded, int n) const {
    uint32_t e = entry;
    for (int i = n - 1; i >= 0; --i) {
        if (e == kRegIndexEmpty) return false;  // the entry lies higher than the path goes
        const PathNode& node = pathNodes_[e];
        if (!(node.name == (node.sorted ? exact[i] : folded[i]))) return false;
        e = node.parent;
    }
    return e == kRegIndexEmpty;
}

// The walk of FindPath in one probe: the components' keys and the path's
// hash, then the entries under that hash confirmed.
RegEntry* CRegistry::IndexedWalk(const char* path, bool foldLetters) {
    const char* p = path;
    const char* const end = path + std::strlen(path);
    auto spelt = [foldLetters](const char* from, const char* to) {
        const RegNameKey k = RegKeyOfSpan(from, static_cast<size_t>(to - from));
        return foldLetters ? RegFoldKey(k) : k;
    };
    const Separators separators(path, end);
    // The first component names the tree, compared exactly over 15 characters.
    const char* sep = separators.Next(p);
    if (!(spelt(p, sep) == RegKeyOfEntry(root_.name))) return nullptr;
    p = sep < end ? sep + 1 : end;
    RegNameKey exact[kIndexedDepth], folded[kIndexedDepth];
    int n = 0;
    uint64_t h = kRootPathHash;
    while (p < end) {
        if (n == kIndexedDepth) return PlainWalk(path, foldLetters);
        sep = separators.Next(p);
        exact[n] = spelt(p, sep);
        folded[n] = RegFoldKey(exact[n]);
        h = PathHash(h, folded[n]);
        ++n;
        p = sep < end ? sep + 1 : end;
    }
    if (n == 0) return &root_;
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = index_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const IndexSlot slot = index_[i];
        if (slot.child == kRegIndexEmpty) return nullptr;
        if (slot.tag != tag) continue;
        // The caller reads the entry next: fetch it while the path is confirmed.
        __builtin_prefetch(&entries_[slot.child]);
        if (PathMatches(slot.child, exact, folded, n)) return &entries_[slot.child];
    }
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

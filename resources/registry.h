#pragma once
// The tree of named entries behind both the resource archives' directories
// and the registry files of settings: one table of 32-byte entries, the
// children of a directory lying together, and (for registry files) one data
// block for the values that do not fit in an entry.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "resources/reg_names.h"


struct RegEntry {
    uint32_t reserved;  // the root of a tree holds kRegMagic here
    uint32_t first;     // directory: first child; archive file: offset; value: see the store
    uint32_t count;     // directory: child count; archive file: size; value: see the store
    uint32_t flags;
    char name[16];      // NUL-terminated, at most 15 characters

    bool IsDirectory() const { return flags & 1u; }
    bool IsDeleted() const { return flags & 0x40000000u; }
    bool IsLiveDirectory() const { return (flags & 0x40000001u) == 1u; }
    unsigned ValueType() const { return (flags >> 1) & 7u; }
};
static_assert(sizeof(RegEntry) == 32, "RegEntry is a 32-byte file record");

constexpr uint32_t kRegMagic = 0x31415926;

enum RegEntryFlags : uint32_t {
    kRegDirectory = 0x00000001,
    kRegTypeMask = 0x0000000E,
    kRegSorted = 0x00000010,
    kRegNameCut = 0x10000000,
    kRegOverridden = 0x20000000,
    kRegDeleted = 0x40000000,
    kRegDirectoryFollowsHeader = 0x80000000,
};

enum RegValueType : unsigned {
    kRegString = 0,
    kRegInt = 1,
    kRegDouble = 2,
    kRegIntArray = 3,
    kRegStringArray = 4,
    kRegDoubleArray = 5,
};

// Errors of the registry store; the text is what the game shows.
class CRegException : public std::exception {
public:
    explicit CRegException(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Where an archive member lies: the archive's file, the offset and the size.
struct LocatedFile {
    CFile* file;
    uint32_t offset;
    uint32_t length;

    // One is made and dropped per resource opened: a few blocks kept per
    // thread spare the general allocator.
    static void* operator new(size_t n);
    static void operator delete(void* p, size_t n) noexcept;
};

struct RegRect {
    int32_t left, top, right, bottom;
};

class CRegistry {
public:
    CRegistry() { CreateEmpty(); }
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;
    CRegistry(CRegistry&&) noexcept;
    CRegistry& operator=(CRegistry&&) noexcept;
    ~CRegistry();

    // ---------------------------------------------------------------- tree
    // Stores a name, cutting it to 15 characters and flagging the cut.
    static void SetName(RegEntry& entry, const char* name);

    RegEntry* FindChild(RegEntry* directory, const char* name);
    // One path step: looks up the component at cursor, moving it past the separator.
    RegEntry* FindNext(RegEntry* current, const char*& cursor);
    RegEntry* FindPath(const char* path);
    // FindPath, except deleted entries and sorted directories.
    RegEntry* FindFile(const char* path);
    // FindPath; throws CFileException 2 when absent, 3 when not a directory.
    RegEntry* FindDirectory(const char* path);

    RegEntry& Root() { return root_; }
    const RegEntry& Root() const { return root_; }
    uint32_t EntryCount() const { return static_cast<uint32_t>(entries_.size()); }
    uint32_t EntryCapacity() const { return capacity_; }
    RegEntry* Entries() { return entries_.data(); }
    const RegEntry* Entries() const { return entries_.data(); }
    // The children of a directory entry (root or table entry).
    RegEntry* FirstChild(const RegEntry& dir) { return entries_.data() + dir.first; }

    // -------------------------------------------------------- archive form
    // Opens a .res archive and reads its directory; throws CFileException.
    // The directory is checked against the file: child ranges inside the
    // table, no directory reached twice, contents inside the file, names
    // terminated. A damaged archive is refused naming the file.
    // It also indexes every member by its whole path, so that FindPath takes
    // one hash probe a path and answers as the walk would. The entries of an
    // open archive change afterwards only in the overridden flag; any edit
    // through the tree's own operations drops the index.
    void OpenArchive(const char* path);
    void CloseArchive();
    // Null when absent; kOverridden when the member is to come from disk.
    // The result, when a member, is heap-allocated and owned by the caller.
    LocatedFile* LocateFile(const char* path);
    // As LocateFile of the path with A-Z lower-cased, without the copy.
    LocatedFile* LocateFile(const char* path, bool foldLetters);
    static LocatedFile* const kOverridden;
    CFile* ArchiveFile() { return archive_.get(); }

    // ------------------------------------------------------- registry form
    void CreateEmpty();
    // Throws CRegException " Could`t create registry file :%s".
    void Open(const char* fileName);
    // Reads the binary form, at offset unless -1. Every range, offset, size
    // and terminator is checked first: a damaged file throws CRegException
    // naming the file (when it has a name) and leaves the store as it was.
    void Read(CFile& file, int64_t offset = -1);
    // A 16-byte root name at the current position, then as Read.
    void ReadNamed(CFile& file, int64_t offset = -1);
    // Compacts (dropping deleted entries and holes) and sorts, then writes.
    void Write(CFile& file, int64_t offset = -1);
    void Free();

    // Getters and setters pass over deleted entries; an absent key is no error.
    // Once a store is read more than edited, they look names up in an index
    // that the store's own edits drop; entries edited by hand (names, flags,
    // child ranges) after lookups need EntriesEdited() before the next one.
    void EntriesEdited() { DropIndex(); }
    int32_t GetInt(const char* section, const char* key, int32_t def);
    double GetDouble(const char* section, const char* key, double def);
    // Length of the text left in the buffer; the buffer is always terminated.
    int GetAsString(const char* section, const char* key, const char* def, char* buffer, int size);
    std::string GetString(const char* section, const char* key, const char* def);
    int GetIntArray(const char* section, const char* key, std::vector<uint8_t>& out);
    int GetIntArray(const char* section, const char* key, std::vector<uint16_t>& out);
    int GetIntArray(const char* section, const char* key, std::vector<uint32_t>& out);
    int GetIntArray(const char* section, const char* key, std::vector<int32_t>& out);
    int GetDoubleArray(const char* section, const char* key, std::vector<double>& out);
    int GetStringArray(const char* section, const char* key, std::vector<std::string>& out);
    int GetRect(const char* section, const char* key, RegRect& out);

    void SetInt(const char* section, const char* key, int32_t value);
    void SetDouble(const char* section, const char* key, double value);
    void SetString(const char* section, const char* key, const char* value);
    void SetIntArray(const char* section, const char* key, const std::vector<uint8_t>& v);
    void SetIntArray(const char* section, const char* key, const std::vector<uint16_t>& v);
    void SetIntArray(const char* section, const char* key, const std::vector<uint32_t>& v);
    void SetIntArray(const char* section, const char* key, const std::vector<int32_t>& v);
    void SetStringArray(const char* section, const char* key, const std::vector<std::string>& v);
    void SetDoubleArray(const char* section, const char* key, const std::vector<double>& v);

    // The live sections' names, each terminated, then an empty string; the
    // result counts the names' bytes without that final empty string. When
    // they do not fit, the last name is cut, the buffer ends in two NULs and
    // the result is size - 2.
    int GetChildNames(char* buffer, int size);
    void GetChildNames(std::vector<std::string>& out);
    // Null when the path names no live directory.
    RegEntry* AddSection(const char* path, const char* name);
    // Keeps *directory valid when the table moves. A directory whose children
    // are not the last block of the table is rebuilt to be last first.
    RegEntry* AddChild(RegEntry*& directory, const char* name);
    void MarkDeleted(RegEntry* entry);
    // Every pointer into the table is invalid afterwards, except the result
    // (the directory's new entry; null when it is not a live part of the tree).
    RegEntry* Rebuild(RegEntry* directory);
    void SortChildren(RegEntry* directory);
    void CompactData();
    uint8_t* AllocData(uint32_t n);
    std::string JoinKeyPath(const char* section, const char* key) const;

    uint32_t WastedBytes() const { return wasted_; }
    uint32_t DataUsed() const { return dataUsed_; }
    uint32_t DataCapacity() const { return static_cast<uint32_t>(data_.size()); }
    const uint8_t* Data() const { return data_.data(); }

private:
    // Grows the table to the capacity sequence 4, 6, 8, 11, 14, ... keeping
    // pointers given by the caller valid.
    void Reserve(uint32_t capacity);

    // Lookups of values: deleted entries are never found.
    RegEntry* FindLiveChild(RegEntry* directory, const char* name);
    RegEntry* FindSection(const char* section);
    RegEntry* FindValue(const char* section, const char* key);
    RegEntry* AddSectionIn(RegEntry* directory, const char* name);
    // The key's entry, created with the type when missing; throws message
    // when it holds another type.
    RegEntry* PrepareKey(const char* section, const char* key, unsigned type, const char* message);
    void StoreBlock(RegEntry* entry, const void* bytes, uint32_t needed);
    // A data-block value's bytes.
    const uint8_t* ValueBytes(const RegEntry& entry) const;
    std::string_view TextOf(const RegEntry& entry) const;  // a string value up to its NUL
    template <class T>
    int GetIntArrayAs(const char* section, const char* key, std::vector<T>& out, bool emptyStringAllowed);

    RegEntry root_{};
    std::vector<RegEntry> entries_;  // size is the entry count N
    uint32_t capacity_ = 0;

    // archive form
    std::unique_ptr<CFile> archive_;
    uint32_t dirOffset_ = 0;
    // Open addressing over the whole path -> the entry the walk finds, built
    // by OpenArchive. The hash is of the path's components with A-Z folded,
    // whatever the directories compare, so one probe serves both; a slot
    // holds only the entry, confirmed by walking up its parents and
    // comparing each name as its directory does.
    struct IndexSlot {
        uint32_t tag;    // high bits of the hash
        uint32_t child;  // table index; kIndexEmpty for a free slot
    };
    std::vector<IndexSlot> index_;
    // By table index, what the confirmation reads of an indexed entry: its
    // name as its directory compares it, and that directory.
    struct PathNode {
        RegNameKey name;     // exact when the directory is sorted, A-Z folded otherwise
        uint32_t parent;     // table index; kRegIndexEmpty for the root
        uint32_t sorted;     // the directory is sorted
    };
    std::vector<PathNode> pathNodes_;
    // The same over (directory, name) -> the child the value lookups find:
    // the root's names and those of its live sections. Built once lookups
    // outnumber edits (see FindLiveChild); dropped with the other.
    std::vector<IndexSlot> liveIndex_;
    uint32_t plainLookups_ = 0;  // value lookups since the last edit
    bool liveIndexRefused_ = false;  // the tree is not one the index can answer for
    void BuildIndex();
    bool BuildLiveIndex();
    // The directory's number in the index: its table index, the root past them all.
    uint32_t IndexId(const RegEntry& directory) const {
        return &directory == &root_ ? 0xFFFFFFFFu : static_cast<uint32_t>(&directory - entries_.data());
    }
    void DropIndex() {
        index_ = std::vector<IndexSlot>();
        pathNodes_ = std::vector<PathNode>();
        liveIndex_.clear();
        plainLookups_ = 0;
        liveIndexRefused_ = false;
    }
    RegEntry* IndexFindIn(const std::vector<IndexSlot>& table, const RegEntry& directory, const RegNameKey& key,
                          bool sorted);
    static void IndexInsert(std::vector<IndexSlot>& table, uint64_t hash, uint32_t child);
    // The plain searches of FindLiveChild over a checked child range.
    RegEntry* SortedLiveChild(RegEntry* kids, uint32_t count, const RegNameKey& wanted);
    RegEntry* UnsortedLiveChild(RegEntry* kids, uint32_t count, const RegNameKey& folded);
    // FindPath, FindNext and FindFile, reading the path's A-Z as a-z when
    // foldLetters is set; through the index when there is one.
    RegEntry* Walk(const char* path, bool foldLetters);
    RegEntry* WalkStep(RegEntry* current, const char*& cursor, bool foldLetters);
    RegEntry* FindFileIn(const char* path, bool foldLetters);
    RegEntry* IndexedWalk(const char* path, bool foldLetters);
    RegEntry* PlainWalk(const char* path, bool foldLetters);
    // Whether entry is the one the walk finds for the n components.
    bool PathMatches(uint32_t entry, const RegNameKey* exact, const RegNameKey* folded, int n) const;

    // registry form
    RegEntry* memo_ = nullptr;  // last directory rebuilt to be the last block
    uint32_t wasted_ = 0;
    std::vector<uint8_t> data_;  // size is the data capacity
    uint32_t dataUsed_ = 0;
    // The entry a setter is filling, followed through a rebuild by AllocData.
    RegEntry* tracked_ = nullptr;
};

// GetInt for a value of a settings file (path names it in the warning): a
// key holding another type takes the default, as an absent one does.
int32_t GetIntSetting(CRegistry& registry, const char* path, const char* section, const char* key, int32_t def);
// GetIntArray likewise: a key holding another type is read as absent (out
// stays as it was) and the result is 0.
int GetIntArraySetting(CRegistry& registry, const char* path, const char* section, const char* key,
                       std::vector<int32_t>& out);
int GetIntArraySetting(CRegistry& registry, const char* path, const char* section, const char* key,
                       std::vector<uint16_t>& out);

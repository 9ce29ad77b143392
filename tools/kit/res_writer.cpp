/*
 * Lays out resource archives: a header, a table of entries and the files' bytes, with the table
 * either right after the header or at the end. Lay builds a tree from the member paths, numbers it
 * breadth first and fixes each file's offset before a byte of file data is written. The two
 * archive writers share that layout and put out its head, the files in its order, then its tail;
 * one takes the bytes from memory, the other copies them from disk. Offsets rest on the sizes
 * known at layout time, so the bytes that follow must have just those sizes.
 */
#include "tools/kit/res_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "platform/file.h"
#include "resources/registry.h"
#include "tools/kit/output.h"

namespace kit {
namespace {

// A node owns its children through pointers, so the raw pointers in the two maps and in Lay's
// lists stay valid when children is sorted or grows.
struct Node {
    std::string name;  // as given
    std::string path;  // '/'-joined from the root
    bool directory = false;
    size_t member = 0;  // a file's place in the members given
    uint64_t size = 0;
    std::vector<std::unique_ptr<Node>> children;  // in the order first named
    // The children by name and by stored name: a folder of thousands of
    // pictures was named over in a scan per member.
    std::unordered_map<std::string, Node*> byName, byStoredName;
    uint32_t index = 0;                           // in the entry table
};

// Both slashes separate and empty parts vanish: "/a//b\c/" gives a, b, c. Parts such as ".." are
// kept as plain names.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Brings a path from the options to the form of Node::path, so "a\b/" matches "a/b".
std::string NormalPath(const std::string& path) {
    std::string out;
    for (const auto& p : SplitPath(path)) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Cuts by bytes: "background_left1" and "background_left2" both become "background_left", a clash
// AddMember refuses.
std::string StoredName(const std::string& name) { return name.substr(0, 15); }

Node* Child(Node& dir, const std::string& name) {
    const auto it = dir.byName.find(name);
    return it == dir.byName.end() ? nullptr : it->second;
}

// Walks down from the root and creates the directories a path passes through, so members may come
// in any order and a directory need not be a member itself.
void AddMember(Node& root, const std::string& path, bool directory, size_t member, uint64_t size) {
    const auto parts = SplitPath(path);
    if (parts.empty()) throw std::invalid_argument("archive member with an empty path");
    Node* dir = &root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const bool wantDir = !last || directory;
        Node* c = Child(*dir, parts[i]);
        if (!c) {
            // Looked up only after the exact name was not found, so a hit here is a different name
            // with the same stored form.
            if (const auto same = dir->byStoredName.find(StoredName(parts[i])); same != dir->byStoredName.end())
                throw std::invalid_argument("'" + same->second->path + "' and '" + parts[i] +
                                            "' are the same name in their first 15 characters");
            auto node = std::make_unique<Node>();
            node->name = parts[i];
            node->path = dir->path.empty() ? parts[i] : dir->path + "/" + parts[i];
            node->directory = wantDir;
            if (!wantDir) node->member = member, node->size = size;
            c = node.get();
            dir->byName.emplace(c->name, c);
            dir->byStoredName.emplace(StoredName(c->name), c);
            dir->children.push_back(std::move(node));
        } else if (!c->directory || !wantDir) {
            // Meeting a node again is fine only when it is a directory and is wanted as one, as
            // "a" is for "a/x" and "a/y". A repeated file, or a file and a directory of one name,
            // ends here.
            throw std::invalid_argument("'" + c->path + "' is named twice in the archive");
        }
        dir = c;
    }
}

// Expects path in normal form already; only the list's entries are normalised.
bool Listed(const std::vector<std::string>& list, const std::string& path) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return NormalPath(p) == path; });
}

// Names are padded with zeros, so a shorter name sorts before a longer one that starts with it.
// Bytes compare as unsigned: "Z" comes before "a", and bytes above 127 after both.
bool ByStoredBytes(const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
    char x[16] = {}, y[16] = {};
    std::memcpy(x, a->name.data(), std::min<size_t>(15, a->name.size()));
    std::memcpy(y, b->name.data(), std::min<size_t>(15, b->name.size()));
    return std::memcmp(x, y, 16) < 0;
}

uint32_t Checked32(uint64_t v) {
    if (v > UINT32_MAX) throw std::invalid_argument("archive larger than 4 GiB");
    return static_cast<uint32_t>(v);
}

// The bytes put here must come to sizeof(RegEntry), the figure Lay uses for the table's size.
void Put(std::vector<uint8_t>& out, const RegEntry& e) {
    PutU32(out, e.reserved);
    PutU32(out, e.first);
    PutU32(out, e.count);
    PutU32(out, e.flags);
    out.insert(out.end(), e.name, e.name + sizeof e.name);
}

}  // namespace

namespace {

// An archive but for its files' bytes: what comes before them, the
// members whose bytes follow in order, and what comes after.
struct Layout {
    std::vector<uint8_t> head, tail;
    // Places in the members given, in the order of the offsets in the table.
    std::vector<size_t> files;
    uint64_t size = 0;  // of the whole archive
};

// Calls sizeOf for files only. All checks on names and sizes throw from here, before either writer
// starts its output.
template <class Member, class SizeOf>
Layout Lay(const std::vector<Member>& members, const ResWriteOptions& options, SizeOf sizeOf) {
    Node root;
    root.directory = true;
    for (size_t i = 0; i < members.size(); ++i)
        AddMember(root, members[i].path, members[i].directory, i, members[i].directory ? 0 : sizeOf(members[i]));

    // Breadth first, so each directory's children lie together.
    // Indices first: a directory's entry needs its first child's index.
    std::deque<Node*> dirs{&root};
    std::vector<Node*> byIndex;
    while (!dirs.empty()) {
        Node* d = dirs.front();
        dirs.pop_front();
        const bool sorted = options.sorted && !Listed(options.unsortedDirectories, d->path);
        // Has to happen before the numbering below, which fixes the table order for good.
        if (sorted) std::stable_sort(d->children.begin(), d->children.end(), ByStoredBytes);
        for (auto& c : d->children) {
            // With a root holding a.txt and a directory b, and b holding c and d, the indices are
            // a.txt 0, b 1, c 2, d 3; b's entry then says first 2, count 2. The root gets no
            // index, as its entry goes into the header.
            c->index = static_cast<uint32_t>(byIndex.size());
            byIndex.push_back(c.get());
            if (c->directory) dirs.push_back(c.get());
        }
    }

    const uint64_t dirBytes = uint64_t{byIndex.size()} * sizeof(RegEntry);
    uint64_t at = kResHeaderSize + (options.directoryAfterHeader ? dirBytes : 0);
    // Advances at for each file, so it must be called in index order, the order in which the bytes
    // are written later.
    auto entryFor = [&](const Node& n, RegEntry& e) {
        e = RegEntry{};
        CRegistry::SetName(e, n.name.c_str());
        if (n.directory) {
            // Must stay the same test as the one that ordered the children, or the flag would
            // promise an order that is not there.
            const bool sorted = options.sorted && !Listed(options.unsortedDirectories, n.path);
            e.flags |= kRegDirectory | (sorted ? kRegSorted : 0u);
            e.first = n.children.empty() ? 0 : n.children.front()->index;
            e.count = static_cast<uint32_t>(n.children.size());
        } else {
            e.first = Checked32(at);
            e.count = Checked32(n.size);
            // Files lie end to end without padding: sizes 5 and 7 put the second file 5 bytes
            // after the first.
            at += n.size;
        }
        // Only the flag is set; a deleted file keeps its entry and its bytes in the archive.
        if (Listed(options.deleted, n.path)) e.flags |= kRegDeleted;
    };
    std::vector<RegEntry> table(byIndex.size());
    RegEntry rootEntry{};
    for (size_t i = 0; i < byIndex.size(); ++i) entryFor(*byIndex[i], table[i]);
    entryFor(root, rootEntry);
    // With the table at the end, at is the table's offset only now that every file has been
    // counted.
    const uint32_t dirOffset = Checked32(options.directoryAfterHeader ? kResHeaderSize : at);
    // Called for its throw alone: the files may end below the limit and the table after them still
    // pass it.
    Checked32(at + (options.directoryAfterHeader ? 0 : dirBytes));

    Layout layout;
    layout.size = at + (options.directoryAfterHeader ? 0 : dirBytes);
    std::vector<uint8_t>& out = layout.head;
    PutU32(out, kRegMagic);
    PutU32(out, rootEntry.first);
    PutU32(out, rootEntry.count);
    // Only these two flags of the root go into the header; a deleted mark on it is dropped.
    PutU32(out, (rootEntry.flags & (kRegDirectory | kRegSorted)) |
                    (options.directoryAfterHeader ? uint32_t{kRegDirectoryFollowsHeader} : 0u));
    PutU32(out, dirOffset);
    PutU32(out, static_cast<uint32_t>(table.size()));
    if (options.directoryAfterHeader)
        for (const auto& e : table) Put(out, e);
    for (const Node* n : byIndex)
        if (!n->directory) layout.files.push_back(n->member);
    if (!options.directoryAfterHeader)
        for (const auto& e : table) Put(layout.tail, e);
    return layout;
}

}  // namespace

std::vector<uint8_t> BuildResArchive(const std::vector<ResMember>& members, const ResWriteOptions& options) {
    const Layout layout = Lay(members, options, [](const ResMember& m) { return uint64_t{m.bytes.size()}; });
    std::vector<uint8_t> out;
    out.reserve(size_t(layout.size));
    out.insert(out.end(), layout.head.begin(), layout.head.end());
    for (const size_t i : layout.files) out.insert(out.end(), members[i].bytes.begin(), members[i].bytes.end());
    out.insert(out.end(), layout.tail.begin(), layout.tail.end());
    return out;
}


// The archive is complete in memory before the output is touched, so a bad member list throws
// first.
void WriteResArchive(const std::string& outPath, const std::vector<ResMember>& members, const ResWriteOptions& options) {
    WriteOutputFile(outPath, BuildResArchive(members, options));
}

std::vector<ResFileMember> ListResTree(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw std::invalid_argument(dir + ": not a directory");
    std::vector<ResFileMember> members;
    // Named by their place under the folder as listed: resolving every
    // member's links on the disk (fs::relative) cost more than reading it.
    fs::path base = fs::path(dir).lexically_normal();
    // A folder given as "data/" has an empty last part; dropping it leaves "data" as the base.
    if (!base.has_filename()) base = base.parent_path();
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_normal().lexically_relative(base).generic_string();
        if (it->is_directory()) {
            // Other directories come with their files, named where their first file is.
            if (fs::is_empty(it->path(), ec)) members.push_back({rel, {}, 0, true});
        } else if (it->is_regular_file()) {
            const uint64_t size = it->file_size(ec);
            // Leaves at once, because the next increment would overwrite ec and lose the error.
            if (ec) break;
            members.push_back({rel, it->path().string(), size, false});
        }
    }
    if (ec) throw std::invalid_argument(dir + ": " + ec.message());
    // Directory listings come in no fixed order; sorting makes the same tree give the same
    // archive, also where directories are left unsorted.
    std::sort(members.begin(), members.end(),
              [](const ResFileMember& a, const ResFileMember& b) { return a.path < b.path; });
    return members;
}

void WriteResArchive(const std::string& outPath, const std::vector<ResFileMember>& members,
                     const ResWriteOptions& options) {
    // Comes before the output is opened, since modeCreate would empty an existing archive even if
    // the layout then failed.
    const Layout layout = Lay(members, options, [](const ResFileMember& m) { return m.size; });
    // The members' bytes go from file to file in the kernel: read into
    // memory and written out again, they cost more than all the rest.
    CFile out(outPath.c_str(), CFile::modeCreate | CFile::modeWrite);
    out.Write(layout.head.data(), static_cast<uint32_t>(layout.head.size()));
    // Passes the size the offsets were worked out from, not one asked of the disk again.
    for (const size_t i : layout.files) platform::CopyFileInto(out, members[i].file, members[i].size);
    if (!layout.tail.empty()) out.Write(layout.tail.data(), static_cast<uint32_t>(layout.tail.size()));
    out.Close();
}

void PackResDirectory(const std::string& dir, const std::string& outPath, const ResWriteOptions& options) {
    WriteResArchive(outPath, ListResTree(dir), options);
}

// Overwrites four bytes in place, lowest first: 0x01020304 becomes 04 03 02 01. The last offset
// accepted is the size less 4.
void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    if (offset + 4 > bytes.size()) throw std::out_of_range("patch beyond the archive bytes");
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace kit

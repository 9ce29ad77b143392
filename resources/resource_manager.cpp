// The mounted archives, the search directories and the open loose files.
#include "resources/resource_manager.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"

CResourceManager g_resourceManager;

namespace {
// directory + "/" + name. An absolute name stands for itself: Linux has no
// drive-relative names for a search directory to prefix.
std::string InDirectory(const std::string& dir, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + "/" + name;
}
}  // namespace

CResourceManager::CResourceManager() { searchDirs_.push_back(platform::CurrentDirectory()); }

CResourceManager::~CResourceManager() {
    archives_.clear();
    looseFiles_.clear();
}

int CResourceManager::MountArchive(const char* foldedName) {
    const std::string name = foldedName ? foldedName : "";
    std::string refusal;  // why a file that was there could not be mounted
    for (const auto& dir : searchDirs_) {
        const std::string path = InDirectory(dir, name);
        auto tree = std::make_unique<CRegistry>();
        try {
            tree->OpenArchive(path.c_str());
        } catch (const CFileException& e) {
            if (e.m_cause != CFileException::fileNotFound && e.m_cause != CFileException::badPath) {
                platform::LogWarning(std::string("archive skipped: ") + e.what());
                refusal = e.what();
            }
            if (name.empty() || name[0] == '/') break;  // the same path in every directory
            continue;
        }
        archives_.push_back(std::move(tree));
        return static_cast<int>(archives_.size() - 1);
    }
    throw CFileException(CFileException::fileNotFound, name, refusal);
}

void CResourceManager::AddSearchDirectory(const char* name) {
    if (ProbePath(name) != 2) throw CFileException(CFileException::badPath, name ? name : "");
    searchDirs_.push_back(FoldFileName(std::string(name)));
}

void CResourceManager::MarkOverridden(const char* path) {
    for (auto& archive : archives_) {
        if (RegEntry* e = archive->FindFile(path)) {
            e->flags |= kRegOverridden;
            return;
        }
    }
}

LocatedFile* CResourceManager::Locate(const char* name) {
    // The archives read the name folded as they go: copying it first would
    // cost more than an indexed lookup.
    if (!name) name = "";
    for (auto& archive : archives_) {
        LocatedFile* found = archive->LocateFile(name, g_foldFileNames != 0);
        if (found == CRegistry::kOverridden) break;
        if (found) return found;
    }
    if (!*name) return nullptr;

    const std::string folded = FoldFileName(std::string(name));
    for (const auto& dir : searchDirs_) {
        const std::string path = InDirectory(dir, folded);
        auto file = std::make_unique<CFile>();
        CFileException error;
        if (!file->Open(path.c_str(), CFile::modeRead | CFile::shareCompat, &error)) {
            if (error.m_cause == CFileException::fileNotFound || error.m_cause == CFileException::badPath) {
                if (folded[0] == '/') break;
                continue;
            }
            throw CFileException(error.m_cause, path);
        }
        const uint64_t length = file->GetLength();
        // Views keep 32-bit positions; a bigger file is no game data.
        if (length > UINT32_MAX) throw CFileException(CFileException::generic, path, "larger than 4 GiB");
        looseFiles_.push_back(std::move(file));
        return new LocatedFile{looseFiles_.back().get(), 0, static_cast<uint32_t>(length)};
    }
    return nullptr;
}

void CResourceManager::ReleaseFile(CFile* file) {
    auto it = std::find_if(looseFiles_.begin(), looseFiles_.end(), [file](const auto& f) { return f.get() == file; });
    if (it != looseFiles_.end()) looseFiles_.erase(it);
}

void CResourceManager::Reset() {
    archives_.clear();
    looseFiles_.clear();
    searchDirs_.assign(1, platform::CurrentDirectory());
}

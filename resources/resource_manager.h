#pragma once
// The mounted archives, the disk search directories and the loose files
// that CResFile views have open.
#include <memory>
#include <string>
#include <vector>

#include "resources/registry.h"

class CResourceManager {
public:
    CResourceManager();  // the current directory is the first search directory
    ~CResourceManager();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Throws CFileException cause 2 when no search directory holds a valid archive.
    int MountArchive(const char* foldedName);
    // Throws CFileException cause 3 when the name is not a directory.
    void AddSearchDirectory(const char* name);
    void MarkOverridden(const char* path);
    // Null when found nowhere; the caller owns the result (not its file).
    LocatedFile* Locate(const char* name);
    void ReleaseFile(CFile* file);

    const std::vector<std::unique_ptr<CRegistry>>& Archives() const { return archives_; }
    const std::vector<std::string>& SearchDirectories() const { return searchDirs_; }
    size_t OpenLooseFileCount() const { return looseFiles_.size(); }
    // Back to a fresh manager: no archives, the current directory only (tests).
    void Reset();

private:
    std::vector<std::unique_ptr<CRegistry>> archives_;
    std::vector<std::string> searchDirs_;
    std::vector<std::unique_ptr<CFile>> looseFiles_;
};

extern CResourceManager g_resourceManager;

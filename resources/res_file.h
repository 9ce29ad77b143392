#pragma once
// Every data file of the game is opened by a relative path through this
// layer: inside a mounted archive first, then as a loose file in the search
// directories.
#include <cstdint>
#include <string>

#include "platform/file.h"

// Non-zero while names given to the layer are lower-cased (A-Z only).
extern int g_foldFileNames;

void FoldFileName(const char* source, char* target);
std::string FoldFileName(const std::string& source);
int ToggleFileNameFolding();
int MountArchive(const char* name);
void AddSearchDirectory(const char* name);
void LoadUpdateList(const char* fileName);
// 1 existing file, 2 existing directory (or a drive root), 0 otherwise.
int ProbePath(const char* path);
const char* FileExceptionText(const CFileException& e);

// A read-only view on a member of an archive or on a loose file.
class CResFile : public CFile {
public:
    CResFile() = default;
    // Throws CFileException with the cause of the failure.
    CResFile(const char* name, unsigned mode);
    ~CResFile() override;

    uint64_t GetPosition() const override { return position_; }
    bool Open(const char* name, unsigned mode, CFileException* error = nullptr) override;
    CFile* Duplicate() const override;
    uint64_t Seek(int64_t offset, unsigned origin) override;
    void SetLength(uint64_t) override;
    uint64_t GetLength() const override { return length_; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void*, uint32_t) override;
    void LockRange(uint64_t, uint64_t) override;
    void UnlockRange(uint64_t, uint64_t) override;
    void Abort() override {}
    void Flush() override {}
    void Close() override;

private:
    CFile* underlying_ = nullptr;  // an archive's file or one of the manager's loose files
    uint32_t base_ = 0;
    uint32_t length_ = 0;
    uint32_t position_ = 0;
};

// Whether a member of an archive or a loose file of that name is there.
bool ResourceExists(const std::string& name);

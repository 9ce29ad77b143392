#pragma once
// Binary files: the disk file, the in-memory file and the text-line file.
// Paths may use '\' or '/'; each component is matched case-insensitively when
// the exact name does not exist, so data paths written for the game resolve.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };
    static constexpr intptr_t hFileNull = -1;

    CFile() = default;
    // Opens or throws CFileException with the real cause.
    CFile(const char* fileName, unsigned openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    virtual uint64_t GetPosition() const;
    virtual std::string GetFileName() const;   // last component
    virtual std::string GetFileTitle() const;  // last component without extension
    virtual std::string GetFilePath() const;   // as given to Open
    virtual void SetFilePath(const std::string& path) { m_strFileName = path; }

    // False on failure, with the cause in *error when given.
    virtual bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr);
    virtual CFile* Duplicate() const;
    virtual uint64_t Seek(int64_t offset, unsigned from);
    virtual void SetLength(uint64_t newLength);
    virtual uint64_t GetLength() const;
    virtual uint32_t Read(void* buffer, uint32_t count);
    virtual void Write(const void* buffer, uint32_t count);
    virtual void LockRange(uint64_t pos, uint64_t count);
    virtual void UnlockRange(uint64_t pos, uint64_t count);
    virtual void Abort();
    virtual void Flush();
    virtual void Close();

    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    bool IsOpen() const { return m_hFile != hFileNull; }

    // The OS handle (a descriptor here); hFileNull when closed.
    intptr_t m_hFile = hFileNull;

protected:
    [[noreturn]] void ThrowErrno(int err) const;
    std::string m_strFileName;
    bool m_closeOnDelete = false;
};

// A file held in memory, growing as it is written.
class CMemFile : public CFile {
public:
    CMemFile();
    explicit CMemFile(std::vector<uint8_t> data);
    ~CMemFile() override;

    uint64_t GetPosition() const override { return pos_; }
    bool Open(const char*, unsigned, CFileException* error = nullptr) override;
    CFile* Duplicate() const override;
    uint64_t Seek(int64_t offset, unsigned from) override;
    void SetLength(uint64_t newLength) override;
    uint64_t GetLength() const override { return data_.size(); }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    void LockRange(uint64_t, uint64_t) override {}
    void UnlockRange(uint64_t, uint64_t) override {}
    void Abort() override { Close(); }
    void Flush() override {}
    void Close() override;

    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t> Detach();

private:
    std::vector<uint8_t> data_;
    uint64_t pos_ = 0;
};

// A disk file read or written by text lines.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const char* fileName, unsigned openFlags);
    ~CStdioFile() override;

    bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    uint64_t Seek(int64_t offset, unsigned from) override;
    uint64_t GetPosition() const override;
    void Close() override;
    void Abort() override;
    void Flush() override;

    // Reads one line without its line end. False at the end of the file.
    bool ReadString(std::string& line);
    void WriteString(const std::string& text);

private:
    std::vector<char> buf_;  // read-ahead buffer
    size_t bufPos_ = 0;
    bool eof_ = false;
};

namespace platform {
// Resolves a game path ('\' separators, any letter case) to an existing Linux
// path where one matches; otherwise returns the path with '/' separators and
// the case of the components that matched.
std::string ResolvePath(const std::string& path);
// Reads a whole disk file; throws CFileException.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Writes a whole disk file, creating or truncating it; throws CFileException.
void WriteWholeFile(const std::string& path, const void* data, size_t size);
// Writes the size bytes of the disk file source at out's position, from file
// to file in the kernel where it can; throws CFileException, endOfFile when
// source is not of that size.
void CopyFileInto(CFile& out, const std::string& source, uint64_t size);
}  // namespace platform

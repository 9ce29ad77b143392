#pragma once
// Exceptions thrown by the file, archive and memory layers. Thrown by value,
// caught by reference; the cause numbers are part of what callers compare.
#include <exception>
#include <string>

class CException : public std::exception {
public:
    ~CException() override = default;
    const char* what() const noexcept override { return message_.c_str(); }

protected:
    std::string message_;
};

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        generic = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, std::string fileName = {}, std::string detail = {});

    int m_cause;
    std::string m_strFileName;

    // The standard text of a cause; unknown causes read as generic.
    static const char* CauseText(int cause);
    // Maps an errno value to the nearest cause.
    static int CauseFromErrno(int err);
};

class CArchiveException : public CException {
public:
    enum Cause {
        none = 0,
        generic = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    explicit CArchiveException(int cause = none, std::string fileName = {}, std::string detail = {});

    int m_cause;
    std::string m_strFileName;
};

class CMemoryException : public CException {
public:
    explicit CMemoryException(std::string detail = "out of memory") { message_ = std::move(detail); }
};

/*
 * Turns cause numbers and errno values into the message text that what() returns. CauseFromErrno
 * reduces a system error to a cause, the constructors look up that cause's sentence, and Compose
 * joins it with the file name and detail. The text is built once, at construction.
 */
#include "platform/exceptions.h"

#include <cerrno>

namespace {
// Indexed by CFileException::Cause, so the order must follow the enum. CauseText takes endOfFile
// as the last index; a cause added after it needs a new bound as well as a new line.
const char* const kFileCauseText[] = {
    "No error occurred.",
    "An unspecified error occurred.",
    "The file could not be located.",
    "All or part of the path is invalid.",
    "The permitted number of open files was exceeded.",
    "The file could not be accessed.",
    "There was an attempt to use an invalid file handle.",
    "The current working directory cannot be removed.",
    "There are no more directory entries.",
    "There was an error trying to set the file pointer.",
    "There was a hardware error.",
    "SHARE.EXE was not loaded, or a shared region was locked.",
    "There was an attempt to lock a region that was already locked.",
    "The disk is full.",
    "The end of file was reached.",
};

// Indexed by CArchiveException::Cause in the same way, with badSchema as the last entry.
const char* const kArchiveCauseText[] = {
    "no error", "unspecified archive error", "archive is read-only", "unexpected end of archive",
    "archive is write-only", "bad object index in archive", "unknown or mismatched class in archive",
    "unexpected class schema in archive",
};

// File "a.sav", the disk-full text and a detail give "a.sav: The disk is full. (No space left on
// device)"; an empty file name or detail is left out with its punctuation.
std::string Compose(const std::string& file, const char* text, const std::string& detail) {
    std::string m = file.empty() ? std::string() : file + ": ";
    m += text;
    if (!detail.empty()) m += " (" + detail + ")";
    return m;
}
}  // namespace

const char* CFileException::CauseText(int cause) {
    if (cause < 0 || cause > endOfFile) return kFileCauseText[generic];
    return kFileCauseText[cause];
}

int CFileException::CauseFromErrno(int err) {
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    // CFile::Open reports a directory with this same cause.
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return sharingViolation;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case EIO: return hardIO;
    case ESPIPE:
    case EINVAL: return badSeek;
    default: return generic;
    }
}

CFileException::CFileException(int cause, std::string fileName, std::string detail)
    : m_cause(cause), m_strFileName(std::move(fileName)) {
    // Uses the member because fileName has already been moved from. An unknown cause gets the
    // generic text, but m_cause keeps the number given.
    message_ = Compose(m_strFileName, CauseText(cause), detail);
}

CArchiveException::CArchiveException(int cause, std::string fileName, std::string detail)
    : m_cause(cause), m_strFileName(std::move(fileName)) {
    const char* text = (cause >= 0 && cause <= badSchema) ? kArchiveCauseText[cause] : kArchiveCauseText[generic];
    message_ = Compose(m_strFileName, text, detail);
}

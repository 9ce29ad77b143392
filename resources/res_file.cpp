// Name folding, the layer's free functions and the read-only member view.
#include "resources/res_file.h"

#include <algorithm>
#include <memory>

#include "platform/fs.h"
#include "platform/log.h"
#include "resources/resource_manager.h"

int g_foldFileNames = 1;

namespace {
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Printable in the C locale; a line starting otherwise ends the list.
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }
}  // namespace

void FoldFileName(const char* source, char* target) {
    if (!source) {
        *target = 0;
        return;
    }
    const bool fold = g_foldFileNames != 0;
    while ((*target++ = fold ? FoldChar(*source) : *source)) ++source;
}

std::string FoldFileName(const std::string& source) {
    std::string out = source;
    if (g_foldFileNames) std::transform(out.begin(), out.end(), out.begin(), FoldChar);
    return out;
}

int ToggleFileNameFolding() {
    g_foldFileNames = !g_foldFileNames;
    return g_foldFileNames;
}

// The manager expects a folded name, so folding happens here. The result is the archive's index in
// mounting order; a name that no search directory can supply throws.
int MountArchive(const char* name) { return g_resourceManager.MountArchive(FoldFileName(name ? name : "").c_str()); }

void AddSearchDirectory(const char* name) { g_resourceManager.AddSearchDirectory(FoldFileName(name ? name : "").c_str()); }

// Each line names an archive member to take from disk instead: MarkOverridden flags the first
// match, and Locate then leaves the archives for the search directories. Marks reach only archives
// that are already mounted, so mounting comes first. A missing list is normal and goes unlogged.
void LoadUpdateList(const char* fileName) {
    CStdioFile list;
    CFileException error;
    if (!list.Open(fileName, CFile::modeRead | CFile::typeText, &error)) {
        if (error.m_cause != CFileException::fileNotFound && error.m_cause != CFileException::badPath)
            platform::LogWarning(std::string("update list not read: ") + error.what());
        return;
    }
    std::string line;
    while (list.ReadString(line)) {
        // An empty line ends the list and is not skipped. So does a line holding just a CR, since
        // CR lies below 0x20.
        if (line.empty() || !IsPrintable(line[0])) break;
        // ReadString has cut the LF; a CR may still be anywhere in it.
        line = line.substr(0, line.find('\r'));
        g_resourceManager.MarkOverridden(line.c_str());
    }
    list.Close();
}

int ProbePath(const char* path) {
    // Linux has one root, "/", which Probe already reports as a directory;
    // drive letters name nothing here.
    switch (platform::Probe(path ? path : "")) {
    case platform::PathKind::File: return 1;
    case platform::PathKind::Directory: return 2;
    default: return 0;
    }
}

const char* FileExceptionText(const CFileException& e) { return CFileException::CauseText(e.m_cause); }

// ---------------------------------------------------------------- CResFile

CResFile::CResFile(const char* name, unsigned mode) {
    // A write mode leaves the record untouched: it then reports access denied.
    CFileException error(CFileException::accessDenied, FoldFileName(name ? name : ""));
    if (!Open(name, mode, &error)) throw CFileException(error.m_cause, FoldFileName(name ? name : ""));
}

CResFile::~CResFile() { Close(); }

bool CResFile::Open(const char* name, unsigned mode, CFileException* error) {
    const std::string folded = FoldFileName(name ? name : "");
    // Read-write is refused too: the view has nothing to write to.
    if (mode & (CFile::modeWrite | CFile::modeReadWrite)) return false;
    // The old view goes back first, so a failed lookup leaves this object closed, while a refused
    // write mode above leaves the old view open.
    Close();
    SetFilePath(folded);

    std::unique_ptr<LocatedFile> found;
    try {
        found.reset(g_resourceManager.Locate(folded.c_str()));
    } catch (const CFileException& e) {
        if (error) *error = CFileException(e.m_cause, e.m_strFileName.empty() ? folded : e.m_strFileName);
        return false;
    }
    if (!found) {
        if (error) *error = CFileException(CFileException::fileNotFound, folded);
        return false;
    }
    // Only the LocatedFile record is freed on return; the file belongs to its archive or to the
    // manager, and base_ is where the member starts in it.
    underlying_ = found->file;
    base_ = found->offset;
    length_ = found->length;
    position_ = 0;
    m_hFile = underlying_->m_hFile;
    if (error) *error = CFileException(CFileException::none, folded);
    return true;
}

CFile* CResFile::Duplicate() const { throw CFileException(CFileException::accessDenied, m_strFileName); }

uint64_t CResFile::Seek(int64_t offset, unsigned origin) {
    if (!underlying_) throw CFileException(CFileException::invalidFile, m_strFileName);
    int64_t target;
    switch (origin) {
    case CFile::begin: target = offset; break;
    case CFile::current: target = int64_t{position_} + offset; break;
    case CFile::end: target = int64_t{length_} + offset; break;
    default: throw CFileException(CFileException::badSeek, m_strFileName);
    }
    // The end itself is allowed, so a view of 100 bytes accepts 0 to 100: Seek(-10, end) gives 90,
    // while Seek(1, end) throws and leaves position_ alone.
    if (target < 0 || target > int64_t{length_}) throw CFileException(CFileException::badSeek, m_strFileName);
    position_ = static_cast<uint32_t>(target);
    return position_;
}

void CResFile::SetLength(uint64_t) { throw CFileException(CFileException::accessDenied, m_strFileName); }

uint32_t CResFile::Read(void* buffer, uint32_t count) {
    if (!underlying_) throw CFileException(CFileException::invalidFile, m_strFileName);
    // position_ stays at or below length_, so the subtraction cannot wrap. With 10 bytes left, a
    // request for 20 becomes 10 and the next one returns 0.
    count = std::min(count, length_ - position_);
    if (count == 0) return 0;
    // Views on one archive share its file, so the file's own position may have moved since the
    // last read and has to be set each time.
    underlying_->Seek(int64_t{base_} + position_, CFile::begin);
    // A loose file may have shrunk since it was opened: count what arrived.
    const uint32_t got = underlying_->Read(buffer, count);
    position_ += got;
    return got;
}

void CResFile::Write(const void*, uint32_t) { throw CFileException(CFileException::accessDenied, m_strFileName); }

void CResFile::LockRange(uint64_t, uint64_t) { throw CFileException(CFileException::accessDenied, m_strFileName); }

void CResFile::UnlockRange(uint64_t, uint64_t) { throw CFileException(CFileException::accessDenied, m_strFileName); }

void CResFile::Close() {
    // ReleaseFile drops loose files only; an archive's file is not in its list and stays open for
    // other views. Once underlying_ is null, a second Close has nothing to release.
    if (underlying_) g_resourceManager.ReleaseFile(underlying_);
    underlying_ = nullptr;
    base_ = length_ = position_ = 0;
    m_hFile = hFileNull;
}

bool ResourceExists(const std::string& name) {
    CResFile probe;
    // False also covers a file that is there but cannot be opened, because Open turns Locate's
    // file exceptions into false. The probe's destructor gives the file back.
    return probe.Open(name.c_str(), CFile::modeRead);
}

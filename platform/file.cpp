/*
 * Reads and writes files through three classes with one interface: CFile over a descriptor,
 * CMemFile over a byte vector, and CStdioFile, which adds a read-ahead buffer for lines. Opening a
 * file passes its name through ResolvePath, which accepts backslashes and names in the wrong case.
 * System failures during reading, writing and seeking become CFileException. The whole-file
 * helpers are built on CFile, and CStdioFile must take its unread buffer into account whenever it
 * reports or moves the position.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
bool Exists(const std::string& p) {
    struct stat st {};
    // Follows symbolic links, so a dangling link counts as missing, as does a path that may not be
    // searched.
    return ::stat(p.c_str(), &st) == 0;
}

// The entry of dir whose name equals comp ignoring ASCII case; empty if none.
std::string MatchCaseless(const std::string& dir, const std::string& comp) {
    // A folder that cannot be opened gives the same empty answer as one without a match.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, comp.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}
}  // namespace

// Converts separators, then walks the path one component at a time, taking the exact name where it
// exists and otherwise a match ignoring case. With "maps/foo.txt" on disk, "Maps\Foo.TXT" becomes
// first "maps", then "maps/foo.txt". A component without a match is kept as given, so a file about
// to be created keeps its name while the folders before it are still corrected.
std::string ResolvePath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    // The usual case, a path that is already right, costs one stat and no folder scan.
    if (p.empty() || Exists(p)) return p;

    auto join = [](const std::string& a, const std::string& b) {
        return a.empty() ? b : (a.back() == '/' ? a + b : a + "/" + b);
    };
    std::string out = p[0] == '/' ? "/" : "";
    bool matching = true;  // once a component is missing, the rest is kept as given
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        i = j + 1;
        // Doubled slashes and the leading one give empty components; the root is already in out.
        if (comp.empty()) continue;
        std::string next = comp;
        if (matching && comp != "." && comp != ".." && !Exists(join(out, comp))) {
            std::string m = MatchCaseless(out.empty() ? "." : out, comp);
            if (!m.empty())
                next = m;
            else
                matching = false;
        }
        out = join(out, next);
    }
    // The loop drops a trailing slash, so it is put back here.
    if (p.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    CFile f(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    uint64_t n = f.GetLength();
    std::vector<uint8_t> data(static_cast<size_t>(n));
    // Read returns less than asked only at the end of the file, so a mismatch means the file
    // shrank after its length was taken.
    if (n && f.Read(data.data(), static_cast<uint32_t>(n)) != n) throw CFileException(CFileException::endOfFile, path);
    return data;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    f.Write(data, static_cast<uint32_t>(size));
    // Closed explicitly so that an error reported by close is thrown; the destructor would drop
    // it.
    f.Close();
}

// Appends nothing but the source's bytes at out's current position. The kernel copies them
// directly where it can, and otherwise the loop changes to a memory buffer for the rest.
void CopyFileInto(CFile& out, const std::string& source, uint64_t size) {
    CFile in(source.c_str(), CFile::modeRead | CFile::shareDenyNone);
    // Checked before the first byte is written, so a mismatch leaves out untouched.
    if (in.GetLength() != size) throw CFileException(CFileException::endOfFile, source, "changed size");
    bool inKernel = out.m_hFile != CFile::hFileNull;
    std::vector<uint8_t> buffer;
    for (uint64_t left = size; left > 0;) {
        if (inKernel) {
            // Null offsets make the call use and advance both descriptors' own positions, so Read
            // and Write can take over midway at the right byte. Each request is at most 1 GiB: 2.5
            // GiB takes at least three calls.
            const ssize_t n = ::copy_file_range(static_cast<int>(in.m_hFile), nullptr, static_cast<int>(out.m_hFile),
                                                nullptr, static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)), 0);
            if (n > 0) {
                left -= uint64_t(n);
                continue;
            }
            // No bytes although some are still due: the source was cut short during the copy.
            if (n == 0) throw CFileException(CFileException::endOfFile, source);
            if (errno == EINTR) continue;
            // Not between these two files (another file system, an old
            // kernel): through memory.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                throw CFileException(CFileException::CauseFromErrno(errno), out.GetFilePath(), std::strerror(errno));
            inKernel = false;
        }
        // At most 1 MiB is held in memory at a time, and the last block is only as large as what
        // is left.
        buffer.resize(static_cast<size_t>(std::min<uint64_t>(left, 1u << 20)));
        const uint32_t got = in.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (got == 0) throw CFileException(CFileException::endOfFile, source);
        out.Write(buffer.data(), got);
        left -= got;
    }
}

}  // namespace platform

// ---------------------------------------------------------------- CFile

CFile::CFile(const char* fileName, unsigned openFlags) {
    CFileException e;
    // A constructor cannot return false, so the error Open filled in is thrown.
    if (!Open(fileName, openFlags, &e)) throw e;
}

// Errors from close are ignored here, since a destructor must not throw; call Close to learn of
// them.
CFile::~CFile() {
    if (m_hFile != hFileNull && m_closeOnDelete) {
        ::close(static_cast<int>(m_hFile));
        m_hFile = hFileNull;
    }
}

// Takes the error as a value, so that later calls which change errno cannot alter what is
// reported.
void CFile::ThrowErrno(int err) const { throw CFileException(CFileException::CauseFromErrno(err), m_strFileName, std::strerror(err)); }

bool CFile::Open(const char* fileName, unsigned openFlags, CFileException* error) {
    // An object can be reused: the old file is closed first, and if the new open fails the object
    // is left closed.
    if (m_hFile != hFileNull) Close();
    m_strFileName = fileName ? fileName : "";
    int flags = O_CLOEXEC;
    switch (openFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    // Only the open uses the resolved path; m_strFileName keeps the caller's spelling for messages
    // and GetFilePath.
    const std::string path = platform::ResolvePath(m_strFileName);
    struct stat st {};
    // open succeeds on a directory for reading and only later reads fail, so it is refused here.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error) *error = CFileException(CFileException::accessDenied, m_strFileName, "is a directory");
        return false;
    }
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // Saved at once, because building the exception's strings may change errno.
        int err = errno;
        if (error) *error = CFileException(CFileException::CauseFromErrno(err), m_strFileName, std::strerror(err));
        return false;
    }
    m_hFile = fd;
    m_closeOnDelete = true;
    if (error) *error = CFileException(CFileException::none, m_strFileName);
    return true;
}

uint64_t CFile::GetPosition() const {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    off_t p = ::lseek(static_cast<int>(m_hFile), 0, SEEK_CUR);
    if (p < 0) ThrowErrno(errno);
    return static_cast<uint64_t>(p);
}

std::string CFile::GetFileName() const {
    // Both separators count, since the stored name may still have its backslashes.
    auto s = m_strFileName.find_last_of("/\\");
    return s == std::string::npos ? m_strFileName : m_strFileName.substr(s + 1);
}

std::string CFile::GetFileTitle() const {
    std::string n = GetFileName();
    auto dot = n.rfind('.');
    // Only the last extension goes: "a.b.txt" gives "a.b".
    return dot == std::string::npos ? n : n.substr(0, dot);
}

std::string CFile::GetFilePath() const { return m_strFileName; }

CFile* CFile::Duplicate() const {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    // A duplicated descriptor shares its file offset, so reading or seeking through either object
    // moves both. Each closes its own descriptor, and the caller must delete the returned object.
    int fd = ::dup(static_cast<int>(m_hFile));
    if (fd < 0) ThrowErrno(errno);
    auto* f = new CFile;
    f->m_hFile = fd;
    f->m_closeOnDelete = true;
    f->m_strFileName = m_strFileName;
    return f;
}

uint64_t CFile::Seek(int64_t offset, unsigned from) {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    // A from value other than begin or current counts from the end.
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t p = ::lseek(static_cast<int>(m_hFile), offset, whence);
    if (p < 0) throw CFileException(CFileException::badSeek, m_strFileName);
    return static_cast<uint64_t>(p);
}

void CFile::SetLength(uint64_t newLength) {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    // The position does not move, even when the file becomes shorter than it; CMemFile pulls its
    // position back instead.
    if (::ftruncate(static_cast<int>(m_hFile), static_cast<off_t>(newLength)) != 0) ThrowErrno(errno);
}

uint64_t CFile::GetLength() const {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    struct stat st {};
    if (::fstat(static_cast<int>(m_hFile), &st) != 0) ThrowErrno(errno);
    return static_cast<uint64_t>(st.st_size);
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    uint32_t done = 0;
    auto* out = static_cast<char*>(buffer);
    // One read may return less than asked, so the loop goes on until the count is reached or the
    // file ends. A short result therefore means end of file, not an error.
    while (done < count) {
        ssize_t n = ::read(static_cast<int>(m_hFile), out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, m_strFileName);
    uint32_t done = 0;
    auto* in = static_cast<const char*>(buffer);
    // Repeats after partial writes, so a normal return means that all count bytes were accepted.
    while (done < count) {
        ssize_t n = ::write(static_cast<int>(m_hFile), in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        done += static_cast<uint32_t>(n);
    }
}

void CFile::LockRange(uint64_t, uint64_t) {}
void CFile::UnlockRange(uint64_t, uint64_t) {}

void CFile::Abort() {
    // Unlike Close, drops the result of close and does not throw.
    if (m_hFile != hFileNull && m_closeOnDelete) ::close(static_cast<int>(m_hFile));
    m_hFile = hFileNull;
}

void CFile::Flush() {
    // Write has no buffer of its own, so what is left is asking the kernel to put the data on the
    // device.
    if (m_hFile != hFileNull) ::fsync(static_cast<int>(m_hFile));
}

void CFile::Close() {
    if (m_hFile != hFileNull && m_closeOnDelete) {
        if (::close(static_cast<int>(m_hFile)) != 0) {
            // Cleared before throwing: Linux releases the descriptor even when close reports an
            // error, and the destructor must not close a number that may since have been reused.
            m_hFile = hFileNull;
            ThrowErrno(errno);
        }
    }
    m_hFile = hFileNull;
    m_closeOnDelete = false;
}

// ---------------------------------------------------------------- CMemFile

CMemFile::CMemFile() { m_hFile = 0; }
CMemFile::CMemFile(std::vector<uint8_t> data) : data_(std::move(data)) { m_hFile = 0; }
// Runs before the CFile destructor, which then finds no handle and does not close descriptor 0.
CMemFile::~CMemFile() { m_hFile = hFileNull; }

bool CMemFile::Open(const char*, unsigned, CFileException* error) {
    if (error) *error = CFileException(CFileException::accessDenied, "memory file");
    return false;
}

CFile* CMemFile::Duplicate() const { throw CFileException(CFileException::accessDenied, "memory file"); }

uint64_t CMemFile::Seek(int64_t offset, unsigned from) {
    // The position may be set past the end: Read then returns 0, and a later Write fills the gap
    // with zeros.
    int64_t base = from == begin ? 0 : from == current ? static_cast<int64_t>(pos_) : static_cast<int64_t>(data_.size());
    int64_t target = base + offset;
    if (target < 0) throw CFileException(CFileException::badSeek, "memory file");
    pos_ = static_cast<uint64_t>(target);
    return pos_;
}

void CMemFile::SetLength(uint64_t newLength) {
    data_.resize(static_cast<size_t>(newLength));
    if (pos_ > newLength) pos_ = newLength;
}

uint32_t CMemFile::Read(void* buffer, uint32_t count) {
    if (pos_ >= data_.size()) return 0;
    uint64_t n = std::min<uint64_t>(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<uint32_t>(n);
}

void CMemFile::Write(const void* buffer, uint32_t count) {
    if (!count) return;
    // Appending, the common case, is done without zeroing first.
    if (pos_ == data_.size()) {
        const auto* p = static_cast<const uint8_t*>(buffer);
        data_.insert(data_.end(), p, p + count);
        pos_ += count;
        return;
    }
    // Overwrites in place and grows only when the end is passed. With 10 bytes held and the
    // position at 15, writing 4 resizes to 19 and leaves bytes 10 to 14 zero.
    if (pos_ + count > data_.size()) data_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
}

// Only rewinds; the bytes stay and can be read again or detached.
void CMemFile::Close() { pos_ = 0; }

std::vector<uint8_t> CMemFile::Detach() {
    // The vector is left empty by the move, so the position returns to 0 and the object can be
    // filled anew.
    pos_ = 0;
    return std::move(data_);
}

// ---------------------------------------------------------------- CStdioFile

CStdioFile::CStdioFile(const char* fileName, unsigned openFlags) {
    CFileException e;
    if (!Open(fileName, openFlags, &e)) throw e;
}

CStdioFile::~CStdioFile() = default;

bool CStdioFile::Open(const char* fileName, unsigned openFlags, CFileException* error) {
    // Bytes buffered from an earlier file must not be served as part of the new one.
    buf_.clear();
    bufPos_ = 0;
    eof_ = false;
    return CFile::Open(fileName, openFlags, error);
}

uint32_t CStdioFile::Read(void* buffer, uint32_t count) {
    // Serve what the line reader has buffered first.
    uint32_t done = 0;
    if (bufPos_ < buf_.size()) {
        done = static_cast<uint32_t>(std::min<size_t>(count, buf_.size() - bufPos_));
        std::memcpy(buffer, buf_.data() + bufPos_, done);
        bufPos_ += done;
    }
    // The buffer is empty by now if more is wanted, so the rest is read from the descriptor, which
    // stands just after the buffered bytes.
    if (done < count) done += CFile::Read(static_cast<char*>(buffer) + done, count - done);
    return done;
}

void CStdioFile::Write(const void* buffer, uint32_t count) { CFile::Write(buffer, count); }

uint64_t CStdioFile::Seek(int64_t offset, unsigned from) {
    // The descriptor is ahead of the caller by the unread bytes. With 4096 buffered and 100 used,
    // moving 10 forward becomes -3986 from 4096, which is 110.
    if (from == current) offset -= static_cast<int64_t>(buf_.size() - bufPos_);
    buf_.clear();
    bufPos_ = 0;
    eof_ = false;
    return CFile::Seek(offset, from);
}

// The same correction: 4096 less 3996 unread bytes reports 100.
uint64_t CStdioFile::GetPosition() const { return CFile::GetPosition() - (buf_.size() - bufPos_); }

void CStdioFile::Close() {
    buf_.clear();
    bufPos_ = 0;
    CFile::Close();
}
void CStdioFile::Abort() {
    buf_.clear();
    bufPos_ = 0;
    CFile::Abort();
}
void CStdioFile::Flush() { CFile::Flush(); }

// Returns false only when no byte was left to read, so an empty line gives true with empty text,
// and a last line without a newline is still delivered.
bool CStdioFile::ReadString(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (bufPos_ >= buf_.size()) {
            // Once the end has been seen the file is not read again until Seek or Open clears the
            // flag.
            if (eof_) return any;
            buf_.resize(4096);
            uint32_t n = CFile::Read(buf_.data(), static_cast<uint32_t>(buf_.size()));
            buf_.resize(n);
            bufPos_ = 0;
            if (n == 0) {
                eof_ = true;
                return any;
            }
        }
        any = true;
        char c = buf_[bufPos_++];
        if (c == '\n') {
            // The carriage return is looked for in line, not in the buffer, so a "\r\n" split
            // between two 4096-byte blocks is handled too.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line.push_back(c);
    }
}

void CStdioFile::WriteString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(c);
    // The bytes go out as given, with no newline added and no "\n" turned into "\r\n".
    CFile::Write(out.data(), static_cast<uint32_t>(out.size()));
}

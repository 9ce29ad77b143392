/*
 * Moves typed values and object graphs through one byte buffer in front of a CFile, in one
 * direction per archive. Writers end in Write and typed readers in Get, so a short read surfaces
 * as an endOfFile exception. WriteObject and WriteClass number classes and objects from one shared
 * counter as they are first met; ReadObject and ReadClass rebuild that numbering by appending to
 * loadArray_ in the same order. If either side hands out an index at a different moment, later
 * references in the stream point at the wrong entry.
 */
#include "platform/archive.h"

#include <cstring>
#include <memory>

namespace {
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint32_t kBigClassTag = 0x80000000;
// Escape for indexes from 0x7FFF up: the full 32-bit tag follows it. A short class tag could not
// hold 0x7FFF anyway, since 0x8000 | 0x7FFF is 0xFFFF, the new-class tag.
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kMaxMapCount = 0x3FFFFFFE;
constexpr uint16_t kMaxClassNameLength = 64;
}  // namespace

// The comparison is made on the signed value, so a negative size becomes 128 instead of a huge
// size_t.
CArchive::CArchive(CFile* file, unsigned mode, int bufferSize)
    : file_(file), mode_(mode), buf_(static_cast<size_t>(bufferSize < 128 ? 128 : bufferSize)) {}

CArchive::~CArchive() {
    if (file_ && IsStoring()) {
        // An exception leaving a destructor would end the program, so a failed last write is lost
        // here. Call Close first when the caller has to learn of it.
        try {
            Flush();
        } catch (...) {
        }
    }
}

void CArchive::Flush() {
    if (IsStoring() && bufEnd_ && file_) {
        size_t n = bufEnd_;
        // Reset before writing, so that if Write throws, the destructor does not send the same
        // bytes a second time.
        bufEnd_ = 0;
        file_->Write(buf_.data(), static_cast<uint32_t>(n));
    }
}

void CArchive::Close() {
    Flush();
    // With no file left, the destructor skips its own flush.
    file_ = nullptr;
}

void CArchive::WriteThrough(const void* buffer, uint32_t count) {
    if (IsLoading()) throw CArchiveException(CArchiveException::readOnly, FileName());
    auto* p = static_cast<const uint8_t*>(buffer);
    if (count >= buf_.size()) {
        // Buffered bytes are older than this block and must reach the file first. A block as large
        // as the buffer then goes straight out, without a copy.
        Flush();
        file_->Write(p, count);
        return;
    }
    if (bufEnd_ + count > buf_.size()) Flush();
    std::memcpy(buf_.data() + bufEnd_, p, count);
    bufEnd_ += count;
}

void CArchive::FillBuffer() {
    bufPos_ = 0;
    bufEnd_ = file_->Read(buf_.data(), static_cast<uint32_t>(buf_.size()));
}

uint32_t CArchive::Read(void* buffer, uint32_t count) {
    if (IsStoring()) throw CArchiveException(CArchiveException::writeOnly, FileName());
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (bufPos_ == bufEnd_) {
            // Runs only with the buffer drained, so order is kept. With a 4096-byte buffer holding
            // 100 bytes, a request for 5000 copies those 100 and reads the other 4900 directly
            // into the caller's memory.
            if (count - done >= buf_.size()) {
                uint32_t n = file_->Read(out + done, count - done);
                done += n;
                break;
            }
            FillBuffer();
            if (bufEnd_ == 0) break;
        }
        size_t n = std::min<size_t>(count - done, bufEnd_ - bufPos_);
        std::memcpy(out + done, buf_.data() + bufPos_, n);
        bufPos_ += n;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

CArchive& CArchive::Get(void* p, uint32_t n) {
    if (Read(p, n) != n) throw CArchiveException(CArchiveException::endOfFile, FileName());
    return *this;
}

CArchive& CArchive::operator<<(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return *this << u;
}

CArchive& CArchive::operator<<(double v) {
    uint64_t u;
    // Copies the bit pattern, so the value survives exactly; the low 32 bits go out first, as the
    // matching reader expects.
    std::memcpy(&u, &v, 8);
    *this << static_cast<uint32_t>(u);
    return *this << static_cast<uint32_t>(u >> 32);
}

CArchive& CArchive::operator>>(uint16_t& v) {
    uint8_t b[2];
    Get(b, 2);
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return *this;
}

CArchive& CArchive::operator>>(int16_t& v) {
    uint16_t u;
    *this >> u;
    v = static_cast<int16_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(uint32_t& v) {
    uint8_t b[4];
    Get(b, 4);
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // does not fit a signed int.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return *this;
}

CArchive& CArchive::operator>>(int32_t& v) {
    uint32_t u;
    *this >> u;
    v = static_cast<int32_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(float& v) {
    uint32_t u;
    *this >> u;
    std::memcpy(&v, &u, 4);
    return *this;
}

CArchive& CArchive::operator>>(double& v) {
    uint32_t lo, hi;
    *this >> lo >> hi;
    uint64_t u = lo | (static_cast<uint64_t>(hi) << 32);
    std::memcpy(&v, &u, 8);
    return *this;
}

void CArchive::WriteString(const std::string& s) {
    size_t n = s.size();
    // A length of 254 takes one byte; 255 becomes FF FF 00. Length 0xFFFE already uses the 4-byte
    // form, since ReadString takes that 16-bit value for the wide-string marker.
    if (n < 255) {
        *this << static_cast<uint8_t>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(n);
    } else {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF) << static_cast<uint32_t>(n);
    }
    if (n) Write(s.data(), static_cast<uint32_t>(n));
}

std::string CArchive::ReadString() {
    uint8_t b;
    *this >> b;
    uint32_t n = b;
    if (b == 0xFF) {
        uint16_t w;
        *this >> w;
        n = w;
        if (w == 0xFFFE)  // wide-string marker: not written by this game
            throw CArchiveException(CArchiveException::generic, FileName(), "wide string");
        if (w == 0xFFFF) *this >> n;
    }
    std::string s;
    // Read in pieces so a damaged length cannot make us allocate gigabytes up front.
    while (s.size() < n) {
        char chunk[4096];
        uint32_t want = std::min<uint32_t>(n - static_cast<uint32_t>(s.size()), sizeof chunk);
        Get(chunk, want);
        s.append(chunk, want);
    }
    return s;
}

void CArchive::WriteCount(uint32_t n) {
    if (n < 0xFFFF) {
        *this << static_cast<uint16_t>(n);
    } else {
        *this << static_cast<uint16_t>(0xFFFF) << n;
    }
}

uint32_t CArchive::ReadCount() {
    uint16_t w;
    *this >> w;
    // No limit check is needed on this path: a 2-byte count is far below kMaxCount.
    if (w != 0xFFFF) return w;
    uint32_t n;
    *this >> n;
    if (n > kMaxCount) throw CArchiveException(CArchiveException::generic, FileName(), "count too large");
    return n;
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
    if (cls->m_wSchema == 0xFFFF) throw CArchiveException(CArchiveException::badClass, FileName(), cls->m_lpszClassName);
    // Find yields 0 for an address not yet numbered, which is why numbering starts at 1. A known
    // class with index 5 is written as 0x8005.
    if (const uint32_t idx = storeMap_.Find(cls)) {
        if (idx < kBigObjectTag) {
            *this << static_cast<uint16_t>(kClassTag | idx);
        } else {
            *this << kBigObjectTag << (kBigClassTag | idx);
        }
        return;
    }
    *this << kNewClassTag;
    uint16_t len = static_cast<uint16_t>(std::strlen(cls->m_lpszClassName));
    *this << static_cast<uint16_t>(cls->m_wSchema) << len;
    Write(cls->m_lpszClassName, len);
    if (mapCount_ >= kMaxMapCount) throw CArchiveException(CArchiveException::generic, FileName(), "too many objects");
    storeMap_.Add(cls, mapCount_++);
}

void CArchive::WriteObject(const CObject* obj) {
    if (IsLoading()) throw CArchiveException(CArchiveException::readOnly, FileName());
    if (!obj) {
        *this << kNullTag;
        return;
    }
    // An object met before is written as its index alone, which keeps shared references shared
    // after loading.
    if (const uint32_t idx = storeMap_.Find(obj)) {
        if (idx < kBigObjectTag) {
            *this << static_cast<uint16_t>(idx);
        } else {
            *this << kBigObjectTag << idx;
        }
        return;
    }
    WriteClass(obj->GetRuntimeClass());
    if (mapCount_ >= kMaxMapCount) throw CArchiveException(CArchiveException::generic, FileName(), "too many objects");
    // Numbered after its class and before its body, so a cycle leading back here writes an index
    // instead of recursing forever. The first object stored gets 2, its class 1; a second of that
    // class gets 3.
    storeMap_.Add(obj, mapCount_++);
    const_cast<CObject*>(obj)->Serialize(*this);
}

const CRuntimeClass* CArchive::LoadClassBody(unsigned* schema) {
    uint16_t wSchema, len;
    *this >> wSchema >> len;
    if (len == 0 || len > kMaxClassNameLength)
        throw CArchiveException(CArchiveException::badClass, FileName(), "class name length");
    char name[kMaxClassNameLength + 1];
    Get(name, len);
    name[len] = 0;
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    if (!cls) throw CArchiveException(CArchiveException::badClass, FileName(), std::string("unknown class ") + name);
    // The schema must match exactly; older and newer ones are both refused.
    if (cls->m_wSchema != wSchema)
        throw CArchiveException(CArchiveException::badSchema, FileName(), std::string("schema of ") + name);
    if (schema) *schema = wSchema;
    // Takes the index WriteClass gave this class, so it must come before the object's own entry.
    loadArray_.push_back({cls, nullptr});
    return cls;
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* required, unsigned* schema) {
    if (IsStoring()) throw CArchiveException(CArchiveException::writeOnly, FileName());
    // Fills slot 0, the null object, so the first class read lands at index 1 as it did when
    // stored.
    if (loadArray_.empty()) loadArray_.push_back({nullptr, nullptr});
    uint16_t tag;
    *this >> tag;
    uint32_t obTag;
    if (tag == kBigObjectTag) {
        *this >> obTag;
    } else {
        // Brings a short tag to the 32-bit layout: 0x8005 becomes 0x80000005, while object tag
        // 0x0005 stays 5.
        obTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag & 0xFFFF);
    }
    const CRuntimeClass* cls = nullptr;
    if (tag == kNewClassTag) {
        cls = LoadClassBody(schema);
    } else {
        if (!(obTag & kBigClassTag)) throw CArchiveException(CArchiveException::badIndex, FileName(), "expected a class");
        uint32_t idx = obTag & ~kBigClassTag;
        // Classes and objects share one index space, so an index in range may still name an
        // object, whose entry has no class.
        if (idx == 0 || idx >= loadArray_.size() || !loadArray_[idx].cls || loadArray_[idx].obj)
            throw CArchiveException(CArchiveException::badIndex, FileName());
        cls = loadArray_[idx].cls;
        if (schema) *schema = cls->m_wSchema;
    }
    if (required && !cls->IsDerivedFrom(required))
        throw CArchiveException(CArchiveException::badClass, FileName(), cls->m_lpszClassName);
    return cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* required) {
    if (IsStoring()) throw CArchiveException(CArchiveException::writeOnly, FileName());
    if (loadArray_.empty()) loadArray_.push_back({nullptr, nullptr});
    uint16_t tag;
    *this >> tag;
    uint32_t obTag;
    if (tag == kBigObjectTag) {
        *this >> obTag;
    } else {
        obTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag & 0xFFFF);
    }

    const CRuntimeClass* cls = nullptr;
    unsigned schema = 0;
    if (tag == kNewClassTag) {
        cls = LoadClassBody(&schema);
    } else if (obTag & kBigClassTag) {
        uint32_t idx = obTag & ~kBigClassTag;
        if (idx == 0 || idx >= loadArray_.size() || !loadArray_[idx].cls || loadArray_[idx].obj)
            throw CArchiveException(CArchiveException::badIndex, FileName());
        cls = loadArray_[idx].cls;
        schema = cls->m_wSchema;
    } else {
        if (obTag == 0) return nullptr;
        if (obTag >= loadArray_.size() || !loadArray_[obTag].obj)
            throw CArchiveException(CArchiveException::badIndex, FileName());
        // The same pointer goes to each reference, so the caller may not be its only holder. The
        // object may also still be in the middle of its own Serialize when the graph has a cycle.
        CObject* obj = loadArray_[obTag].obj;
        if (required && !obj->IsKindOf(required))
            throw CArchiveException(CArchiveException::badClass, FileName(), obj->GetRuntimeClass()->m_lpszClassName);
        return obj;
    }

    if (required && !cls->IsDerivedFrom(required))
        throw CArchiveException(CArchiveException::badClass, FileName(), cls->m_lpszClassName);
    std::unique_ptr<CObject> obj(cls->CreateObject());
    if (!obj) throw CArchiveException(CArchiveException::badClass, FileName(), cls->m_lpszClassName);
    // Entered before Serialize, so the body can refer back to this object and nested objects get
    // the indexes they were stored under.
    loadArray_.push_back({nullptr, obj.get()});
    // Serialize may call ReadObject again, which replaces the schema; restoring it lets the outer
    // object go on reading with its own.
    unsigned saved = objectSchema_;
    objectSchema_ = schema;
    // A damaged body frees the half-read object; objects it references were
    // handed to their owners already.
    obj->Serialize(*this);
    objectSchema_ = saved;
    return obj.release();
}

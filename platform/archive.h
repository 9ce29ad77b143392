#pragma once
// Serialization of numbers, strings and objects over a CFile, in the byte
// form of the game's saved files: little-endian values, strings with a
// length prefix of 1, 3 or 7 bytes, objects tagged with their class the first
// time a class is seen and by index afterwards.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/object.h"
#include "platform/pointer_numbers.h"

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* file, unsigned mode, int bufferSize = 4096);
    ~CArchive();  // flushes a storing archive; never throws
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return (mode_ & load) != 0; }
    bool IsStoring() const { return !IsLoading(); }
    CFile* GetFile() const { return file_; }

    uint32_t Read(void* buffer, uint32_t count);  // may return fewer at the end
    // A save is hundreds of thousands of small values: those that fit the
    // buffer are copied in place, without a call.
    void Write(const void* buffer, uint32_t count) {
        if (!(mode_ & load) && count <= buf_.size() - bufEnd_) {
            std::memcpy(buf_.data() + bufEnd_, buffer, count);
            bufEnd_ += count;
            return;
        }
        WriteThrough(buffer, count);
    }
    void Flush();
    void Close();

    // Schema of the object being loaded (set by ReadObject before Serialize).
    unsigned GetObjectSchema() const { return objectSchema_; }

    CArchive& operator<<(uint8_t v) { return Put(&v, 1); }
    CArchive& operator<<(int8_t v) { return Put(&v, 1); }
    CArchive& operator<<(char v) { return Put(&v, 1); }
    CArchive& operator<<(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        return Put(b, 2);
    }
    CArchive& operator<<(int16_t v) { return *this << static_cast<uint16_t>(v); }
    CArchive& operator<<(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        return Put(b, 4);
    }
    CArchive& operator<<(int32_t v) { return *this << static_cast<uint32_t>(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& s) { WriteString(s.str()); return *this; }
    CArchive& operator<<(const CObject* obj) { WriteObject(obj); return *this; }

    CArchive& operator>>(uint8_t& v) { return Get(&v, 1); }
    CArchive& operator>>(int8_t& v) { return Get(&v, 1); }
    CArchive& operator>>(char& v) { return Get(&v, 1); }
    CArchive& operator>>(uint16_t& v);
    CArchive& operator>>(int16_t& v);
    CArchive& operator>>(uint32_t& v);
    CArchive& operator>>(int32_t& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& s) { s = CString(ReadString()); return *this; }
    template <class T>
    CArchive& operator>>(T*& obj) {
        obj = static_cast<T*>(ReadObject(RUNTIME_CLASS(T)));
        return *this;
    }

    void WriteString(const std::string& s);
    std::string ReadString();
    // Element counts of collections: 2 bytes, or 0xFFFF and 4 bytes.
    void WriteCount(uint32_t n);
    uint32_t ReadCount();

    void WriteObject(const CObject* obj);
    // Throws CArchiveException badClass when the object is not of the required class.
    CObject* ReadObject(const CRuntimeClass* required);
    void WriteClass(const CRuntimeClass* cls);
    const CRuntimeClass* ReadClass(const CRuntimeClass* required = nullptr, unsigned* schema = nullptr);

    // Largest element count a reader accepts before allocating.
    static constexpr uint32_t kMaxCount = 1u << 26;

private:
    CArchive& Put(const void* p, uint32_t n) { Write(p, n); return *this; }
    CArchive& Get(void* p, uint32_t n);
    void WriteThrough(const void* buffer, uint32_t count);
    void FillBuffer();
    std::string FileName() const { return file_ ? file_->GetFilePath() : std::string(); }
    const CRuntimeClass* LoadClassBody(unsigned* schema);

    CFile* file_;
    unsigned mode_;
    std::vector<uint8_t> buf_;
    size_t bufPos_ = 0, bufEnd_ = 0;
    unsigned objectSchema_ = 0xFFFFFFFF;

    // Storing: class and object addresses to their map index.
    platform::PointerNumbers storeMap_;
    // Loading: index to class or object.
    struct LoadEntry {
        const CRuntimeClass* cls;
        CObject* obj;
    };
    std::vector<LoadEntry> loadArray_;
    uint32_t mapCount_ = 1;  // index 0 is the null object
};

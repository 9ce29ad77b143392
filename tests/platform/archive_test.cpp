// The byte form of archived values is what saved games and Data.bin hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace {

// Runs f against a storing archive over an empty memory file and returns the bytes written. The
// byte tests get their data from here, so they compare whole outputs and not fragments.
std::vector<uint8_t> Store(const std::function<void(CArchive&)>& f) {
    CMemFile mem;
    {
        // The inner scope destroys the archive before mem is read, so bytes it may still hold back
        // until its destruction are in the result too.
        CArchive ar(&mem, CArchive::store);
        f(ar);
    }
    return mem.Data();
}

using Bytes = std::vector<uint8_t>;

// One value and its complete byte form. Each case gets a fresh archive through Store, so expected
// starts at offset zero.
struct ValueCase {
    const char* name;
    std::function<void(CArchive&)> write;
    Bytes expected;
};

// Numbers are stored low byte first, whatever their width: 0x1234 becomes 34 12. A count takes two
// bytes while it fits; 0x12345 does not, so FF FF announces a 32-bit count, 45 23 01 00.
TEST(ArchiveByteForm, Values) {
    const ValueCase cases[] = {
        {"u8", [](CArchive& a) { a << uint8_t{0xAB}; }, {0xAB}},
        {"u16", [](CArchive& a) { a << uint16_t{0x1234}; }, {0x34, 0x12}},
        {"i16", [](CArchive& a) { a << int16_t{-2}; }, {0xFE, 0xFF}},
        {"u32", [](CArchive& a) { a << uint32_t{0x01020304}; }, {4, 3, 2, 1}},
        {"i32", [](CArchive& a) { a << int32_t{-1}; }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"float", [](CArchive& a) { a << 1.0f; }, {0, 0, 0x80, 0x3F}},
        {"double", [](CArchive& a) { a << 1.0; }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"empty string", [](CArchive& a) { a << CString(""); }, {0}},
        {"short string", [](CArchive& a) { a << CString("ab"); }, {2, 'a', 'b'}},
        {"count", [](CArchive& a) { a.WriteCount(5); }, {5, 0}},
        {"big count", [](CArchive& a) { a.WriteCount(0x12345); }, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(Store(c.write), c.expected) << c.name;
}

// Covers both sides of each step in the string length prefix. Up to 254 one byte is enough. 255
// would look like the escape byte, so it is written as FF and then the 16-bit value FF 00. From
// 0xFFFE on, the 16-bit field holds FF FF as a second escape and four length bytes follow.
TEST(ArchiveByteForm, StringLengthPrefixes) {
    struct {
        size_t length;
        Bytes prefix;
    } cases[] = {
        {254, {254}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        std::string s(c.length, 'x');
        Bytes b = Store([&](CArchive& a) { a.WriteString(s); });
        // Prefix plus text must be the whole output, so no terminator is stored. This has to be an
        // ASSERT, because the next check builds a range from the prefix size and would run past a
        // shorter result.
        ASSERT_EQ(b.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.length;
        CMemFile in(b);
        CArchive ar(&in, CArchive::load);
        EXPECT_EQ(ar.ReadString(), s) << c.length;
    }
}

// Nothing in the bytes tells the type of a value, so the reads must repeat the writes in the same
// order and with the same widths. The negative numbers and 0xDEADBEEF, which exceeds the signed
// 32-bit range, show that signedness survives.
TEST(ArchiveByteForm, ValuesReadBack) {
    Bytes b = Store([](CArchive& a) {
        a << uint8_t{7} << int16_t{-300} << uint32_t{0xDEADBEEF} << int32_t{-5} << 2.5f << -0.125 << CString("text");
    });
    CMemFile in(b);
    CArchive ar(&in, CArchive::load);
    uint8_t u8;
    int16_t i16;
    uint32_t u32;
    int32_t i32;
    float f;
    double d;
    CString s;
    ar >> u8 >> i16 >> u32 >> i32 >> f >> d >> s;
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, -0.125);
    EXPECT_EQ(s, "text");
}

TEST(ArchiveByteForm, ReadPastEndThrows) {
    CMemFile in(Bytes{1, 2, 3});
    CArchive ar(&in, CArchive::load);
    uint32_t v;
    // A 32-bit read needs four bytes and the file holds three, so a partial value must end in an
    // exception.
    EXPECT_THROW(ar >> v, CArchiveException);
}

TEST(ArchiveByteForm, DamagedStringLengthDoesNotAllocateIt) {
    // Claims 4 GiB of text but holds three bytes.
    CMemFile in(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
    CArchive ar(&in, CArchive::load);
    // After the two escapes the four length bytes give 0xFFFFFFFF. The failure must arrive as
    // CArchiveException; running out of memory on the claimed length would raise another type and
    // fail the test.
    EXPECT_THROW(ar.ReadString(), CArchiveException);
}

// A serializable node with one link, enough to build cycles. It does not own other, so whoever
// reads a graph deletes each node once.
class Sample : public CObject {
    DECLARE_RUNTIME_CLASS(Sample)
public:
    int32_t value = 0;
    Sample* other = nullptr;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value;
            ar.WriteObject(other);
        } else {
            ar >> value;
            // The cast is unchecked and relies on ReadObject refusing objects of another class,
            // which DamagedTagsAreRefused covers.
            other = static_cast<Sample*>(ar.ReadObject(RUNTIME_CLASS(Sample)));
        }
    }
};
IMPLEMENT_RUNTIME_CLASS(Sample, CObject, 1)

class Unrelated : public CObject {
    // A registered class outside Sample's line of descent, used where a class check has to say no.
    DECLARE_RUNTIME_CLASS(Unrelated)
};
IMPLEMENT_RUNTIME_CLASS(Unrelated, CObject, 1)

TEST(ArchiveObjects, ClassTagThenIndexes) {
    Sample a, b;
    a.value = 1;
    b.value = 2;
    a.other = &b;
    b.other = &a;  // a cycle: the second reference to a is by index
    // Writing a also writes b from inside a's Serialize, so b's body lies nested in a's. The later
    // top-level write of b then needs just its index.
    Bytes bytes = Store([&](CArchive& ar) {
        ar.WriteObject(&a);
        ar.WriteObject(&b);
        ar.WriteObject(nullptr);
    });
    // Classes and objects share one numbering in order of appearance, with 0 kept for null: Sample
    // is 1, a is 2, b is 3. A set high bit marks a class index, so 0x8001 means a new object of
    // class 1.
    const Bytes expected = {
        0xFF, 0xFF, 1, 0, 6, 0, 'S', 'a', 'm', 'p', 'l', 'e',  // new class (index 1), schema 1
        1, 0, 0, 0,                                             // a (index 2): value
        0x01, 0x80,                                             // b: known class 1 (index 3)
        2, 0, 0, 0,                                             // b.value
        2, 0,                                                   // b.other = a by index
        3, 0,                                                   // the top-level b by index
        0, 0,                                                   // null
    };
    EXPECT_EQ(bytes, expected);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    // Reading a pulls in b, whose link points back to index 2 while a is still being read. An
    // object must therefore be numbered before its Serialize runs.
    auto* ra = static_cast<Sample*>(ar.ReadObject(RUNTIME_CLASS(Sample)));
    auto* rb = static_cast<Sample*>(ar.ReadObject(RUNTIME_CLASS(Sample)));
    EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->value, 1);
    // The second read finds an index and returns the object already made, not a copy.
    EXPECT_EQ(rb, ra->other);
    EXPECT_EQ(rb->other, ra);
    EXPECT_EQ(rb->value, 2);
    delete ra;
    delete rb;
}

// Each case breaks one step of reading a tag, and the cause tells which step refused it. The index
// cases ask for object 7 and class 5 from a fresh archive, and the cut body has one of the four
// bytes of value.
TEST(ArchiveObjects, DamagedTagsAreRefused) {
    struct {
        const char* what;
        Bytes bytes;
        int cause;
    } cases[] = {
        {"unknown class", {0xFF, 0xFF, 1, 0, 3, 0, 'N', 'o', 'p'}, CArchiveException::badClass},
        {"wrong schema", {0xFF, 0xFF, 9, 0, 6, 0, 'S', 'a', 'm', 'p', 'l', 'e'}, CArchiveException::badSchema},
        {"object index never seen", {7, 0}, CArchiveException::badIndex},
        {"class index never seen", {0x05, 0x80}, CArchiveException::badIndex},
        {"class name too long", {0xFF, 0xFF, 1, 0, 0xFF, 0x7F}, CArchiveException::badClass},
        {"other class than asked", {0xFF, 0xFF, 1, 0, 9, 0, 'U', 'n', 'r', 'e', 'l', 'a', 't', 'e', 'd'},
         CArchiveException::badClass},
        {"cut body", {0xFF, 0xFF, 1, 0, 6, 0, 'S', 'a', 'm', 'p', 'l', 'e', 1}, CArchiveException::endOfFile},
    };
    for (const auto& c : cases) {
        CMemFile in(c.bytes);
        CArchive ar(&in, CArchive::load);
        try {
            // The delete matters only if a damaged tag is accepted; then the object is freed and
            // the next line records the failure. A throwing ReadObject skips both.
            delete ar.ReadObject(RUNTIME_CLASS(Sample));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.what;
        }
    }
}

TEST(RuntimeClasses, CreatedByNameAndKindOf) {
    CObject* o = CRuntimeClass::CreateObject("Sample");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(Sample)));
    // The kind check must walk up the base classes, since o was created as a Sample.
    EXPECT_TRUE(o->IsKindOf(&CObject::classCObject));
    EXPECT_FALSE(o->IsKindOf(RUNTIME_CLASS(Unrelated)));
    delete o;
    // An unknown name gives null and no exception, so callers have to test the result.
    EXPECT_EQ(CRuntimeClass::CreateObject("NoSuchClass"), nullptr);
}

}  // namespace

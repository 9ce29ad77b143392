// The session layer's readers of untrusted input: serial frames (damaged
// ones dropped, the next one still found), session answers and dial strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/session_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps the text in one serial frame, as a sender would put it on the line.
Bytes Frame(const std::string& text) {
    Bytes out;
    platform::EncodeSerialFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &out);
    return out;
}

// What the reader gave back. Frames are kept one by one, while junk is joined into one string,
// since it may be handed over in pieces cut at any place.
struct Collected {
    std::vector<std::string> frames;
    std::string junk;
};

// Feeds the stream to a single reader, so a frame split between two calls must be put together
// from what the reader remembers. The last piece is cut to what is left: 10 bytes in pieces of 3
// go in as 3, 3, 3 and 1. A piece of 0 would never advance, so it must be at least 1.
Collected FeedInPieces(const Bytes& stream, size_t piece) {
    platform::SerialFrameReader reader;
    Collected c;
    for (size_t at = 0; at < stream.size(); at += piece)
        reader.Feed(
            stream.data() + at, std::min(piece, stream.size() - at),
            [&](const uint8_t* f, size_t n) { c.frames.emplace_back(reinterpret_cast<const char*>(f), n); },
            [&](const uint8_t* j, size_t n) { c.junk.append(reinterpret_cast<const char*>(j), n); });
    return c;
}

TEST(SerialFrames, DamagedFramesAreDroppedAndTheNextOneIsStillFound) {
    struct Case {
        const char* what;
        std::function<Bytes()> stream;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"two whole frames", [] {
             Bytes s = Frame("one");
             Bytes t = Frame("two");
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }, {"one", "two"}},
        {"a flipped payload bit", [] {
             Bytes s = Frame("one");
             // One changed bit must cost this frame alone; the whole frame right behind it still
             // has to come out.
             s[5] ^= 0x10;
             Bytes t = Frame("two");
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }, {"two"}},
        // Found out once as many bytes as it announced have come.
        {"a cut frame", [] {
             Bytes s = Frame("a longer frame");
             s.resize(9);
             // The nine bytes kept still announce a text of 14, so the reader at first takes the
             // start of the next frames for the missing rest. Both followers must come out all the
             // same, which means bytes claimed by a broken frame have to be searched again.
             for (const char* next : {"two", "three"}) {
                 Bytes t = Frame(next);
                 s.insert(s.end(), t.begin(), t.end());
             }
             return s;
         }, {"two", "three"}},
        {"a length beyond any frame", [] {
             // The two bytes after the sync pair announce 65535. The reader has to refuse that at
             // once, because waiting for so many bytes would swallow the good frame behind it.
             Bytes s = {platform::kSerialSync0, platform::kSerialSync1, 0xFF, 0xFF, 1, 2, 3};
             Bytes t = Frame("two");
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }, {"two"}},
        {"noise with sync bytes in it", [] {
             // The last noise byte stands directly before the real frame, so a false start must
             // not make the reader miss the true one.
             Bytes s = {0x7E, 0x7E, 0xA5, 0x00, 0x7E};
             Bytes t = Frame("two");
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }, {"two"}},
    };
    // Every stream is read byte by byte, in threes and in one go, and the frames must be the same
    // each time: where the line happens to cut the data must not matter.
    for (const Case& c : cases)
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(FeedInPieces(c.stream(), piece).frames, c.frames);
        }
}

TEST(SerialFrames, TextBetweenFramesIsPassedOnAsJunk) {
    Bytes s = Frame("one");
    // No frame follows this text, so the reader has to pass it on without waiting for one. Pieces
    // of 2 also split it, and the joined junk must equal the whole line.
    const std::string line = "\r\nNO CARRIER\r\n";
    s.insert(s.end(), line.begin(), line.end());
    Collected c = FeedInPieces(s, 2);
    EXPECT_EQ(c.frames, std::vector<std::string>{"one"});
    EXPECT_EQ(c.junk, line);
}

TEST(SessionAnswers, OnlyWholeAnswersOfOurApplicationAreRead) {
    const platform::Guid app = {1, 2, 3};
    platform::SessionAnswer a;
    a.desc.application = app;
    a.desc.instance = {7, 7, 7};
    a.desc.name = "Hall";
    a.desc.maxPlayers = 8;
    a.desc.currentPlayers = 2;
    a.nonce = 42;
    a.port = 5000;
    const Bytes good = platform::EncodeSessionAnswer(a);
    // Each case builds its own bytes when it is run, from a copy of the good answer or of the
    // structure behind it, so no damage carries over to the next case.
    struct Case {
        const char* what;
        std::function<Bytes()> bytes;
        bool ok;
    };
    const Case cases[] = {
        {"as written", [&] { return good; }, true},
        {"cut by one", [&] { return Bytes(good.begin(), good.end() - 1); }, false},
        {"a byte more", [&] { Bytes b = good; b.push_back(0); return b; }, false},
        {"another application", [&] { Bytes b = good; b[10] ^= 1; return b; }, false},
        {"no instance", [&] {
             platform::SessionAnswer x = a;
             // The encoder is used to write this answer, so it is the reader that has to turn down
             // an empty instance.
             x.desc.instance = {};
             return platform::EncodeSessionAnswer(x);
         }, false},
        {"a control character in the name", [&] {
             platform::SessionAnswer x = a;
             x.desc.name = "Ha\nll";
             return platform::EncodeSessionAnswer(x);
         }, false},
        {"more players than room", [&] {
             platform::SessionAnswer x = a;
             // Nine players in a session with room for eight.
             x.desc.currentPlayers = 9;
             return platform::EncodeSessionAnswer(x);
         }, false},
        {"another kind", [&] { Bytes b = good; b[0] = 'F'; return b; }, false},
        {"empty", [] { return Bytes{}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes b = c.bytes();
        platform::SessionAnswer out;
        // Printed when a case goes the wrong way, and itself checked below: every refusal must
        // give a reason.
        std::string why;
        EXPECT_EQ(platform::ReadSessionAnswer(b.data(), b.size(), app, &out, &why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(out.desc.name, "Hall");
            EXPECT_EQ(out.desc.instance, a.desc.instance);
            EXPECT_EQ(out.port, 5000);
            EXPECT_EQ(out.nonce, 42u);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(ModemDialing, OnlyDigitsAndDialMarksGoAfterTheDialCommand) {
    for (const char* ok : {"5551234", "9,555-1234", "*70 (555) 123", "+441234#"}) EXPECT_TRUE(platform::IsValidPhoneNumber(ok)) << ok;
    // A carriage return, a line feed or a semicolon could end the dial command and let the rest of
    // the text act as another one. The last entry has only digits, but 41 of them, which is too
    // long.
    for (const char* bad : {"", "555\rATH", "555;ATZ", "555\nOK", "12345678901234567890123456789012345678901"})
        EXPECT_FALSE(platform::IsValidPhoneNumber(bad)) << bad;
}

TEST(SerialLineSpeeds, SpeedsLinuxLacksTakeTheNearestOne) {
    // 14400 lies 4800 from both 9600 and 19200 and takes the faster one. 56000 is 1600 from 57600,
    // and 256000 is nearer to 230400 than to 460800. Zero is not rounded to the slowest speed but
    // stands for 57600, while 1 and 4000000000 end at the two limits, 1200 and 921600.
    const struct {
        uint32_t asked, used;
    } kCases[] = {{14400, 19200}, {56000, 57600}, {128000, 115200}, {256000, 230400},
                  {57600, 57600}, {115200, 115200}, {0, 57600},     {1, 1200},
                  {4000000000u, 921600}};
    for (const auto& c : kCases) EXPECT_EQ(platform::LineSpeedFor(c.asked), c.used) << c.asked;
}

}  // namespace

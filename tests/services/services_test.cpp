// The object-id bitmap behind ObjectIdAllocate/Free/Mark, and the
// recording stand-in that world tests read reports from.
#include <gtest/gtest.h>

#include "services/recording_services.h"

namespace {

TEST(ObjectIds, LowestFreeIdFirstAndZeroNever) {
    ObjectIdBitmap ids;
    EXPECT_EQ(ids.Allocate(), 1u);
    EXPECT_EQ(ids.Allocate(), 2u);
    ids.Mark(3);
    EXPECT_EQ(ids.Allocate(), 4u);
    ids.Free(2);
    EXPECT_EQ(ids.Allocate(), 2u);  // a freed id is handed out again first
    ids.Free(0);                    // id 0 stays used
    ids.Free(0x6000);               // map-file ids are not tracked
    ids.Mark(0x7000);
    EXPECT_FALSE(ids.IsUsed(0x7000));
    EXPECT_EQ(ids.Allocate(), 5u);
    ids.Clear();
    EXPECT_EQ(ids.Allocate(), 1u);
}

TEST(ObjectIds, FullBitmapGivesZero) {
    ObjectIdBitmap ids;
    for (uint32_t i = 1; i < ObjectIdBitmap::kLimit; ++i) ASSERT_EQ(ids.Allocate(), i);
    EXPECT_EQ(ids.Allocate(), 0u);
    ids.Free(0x1234);
    EXPECT_EQ(ids.Allocate(), 0x1234u);
}

TEST(RecordingServices, InstallsItselfAndKeepsCalls) {
    {
        RecordingServices rec;
        ServerFields().segment = 7;
        int unit = 0;
        ReportUnitMove(reinterpret_cast<Unit*>(&unit), 3, 5);
        ServerLogString("hello");
        ASSERT_EQ(rec.Calls().size(), 2u);
        EXPECT_EQ(rec.Calls()[0].name, "ReportUnitMove");
        EXPECT_EQ(rec.Calls()[0].ints, (std::vector<int64_t>{RecordingServices::Address(&unit), 3, 5, 0}));
        EXPECT_EQ(rec.LogLines(), std::vector<std::string>{"hello"});
        EXPECT_EQ(ObjectIdAllocate(), 1u);
    }
    // Back to the null implementation: calls go nowhere, fields are its own.
    ServerLogString("dropped");
    EXPECT_EQ(ServerFields().difficulty, 2);
}

}  // namespace

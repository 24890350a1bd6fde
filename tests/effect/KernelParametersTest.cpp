// Kernel argument records: the byte layout device code reads, zero-fill and source slots.
#include "cuda/KernelParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

template <typename T>
bool allBytesZero(const T& record) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (b[i] != 0) return false;
    return true;
}

template <typename T>
void expectWireFormat() {
    // Passed by value into kernels and copied with memcpy by the buffer layer.
    EXPECT_TRUE(std::is_trivially_copyable<T>::value);
    EXPECT_TRUE(std::is_standard_layout<T>::value);
}

}  // namespace

TEST(KernelParameters, RecordsAreTriviallyCopyableStandardLayout) {
    expectWireFormat<SystemParameters>();
    expectWireFormat<PipelineParameters>();
    expectWireFormat<SourceConnections>();
    expectWireFormat<AnimatedParameters>();
    expectWireFormat<BundledResources>();
    expectWireFormat<DeviceBuffers>();
}

TEST(KernelParameters, ZeroRecordClearsEveryByteIncludingPadding) {
    SystemParameters sys;
    std::memset(&sys, 0xAB, sizeof sys);
    zeroFillRecord(sys);
    EXPECT_TRUE(allBytesZero(sys));
    EXPECT_TRUE(allBytesZero(zeroRecord<SourceConnections>()));
    EXPECT_TRUE(allBytesZero(zeroRecord<AnimatedParameters>()));
    EXPECT_TRUE(allBytesZero(zeroRecord<DeviceBuffers>()));
}

// Vector kinds are plain float arrays: slot 1 of vec2 starts 8 bytes after slot 0 and the
// colour triples are packed at 12 bytes, as the device side indexes them.
TEST(KernelParameters, VectorSlotsArePackedAtTheirWireOffsets) {
    AnimatedParameters a = zeroRecord<AnimatedParameters>();
    a.vec2Values[1][1] = 2.5f;
    a.colorValues[2][0] = 0.25f;
    a.colorRGBAValues[15][3] = 0.75f;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&a);
    float v = 0.0f;
    std::memcpy(&v, base + 416 + 8 + 4, 4);
    EXPECT_EQ(v, 2.5f);
    std::memcpy(&v, base + 736 + 24, 4);
    EXPECT_EQ(v, 0.25f);
    std::memcpy(&v, base + 928 + 15 * 16 + 12, 4);
    EXPECT_EQ(v, 0.75f);
}

TEST(SourceConnections, AddExternalInputFillsTheNextSlot) {
    SourceConnections s = zeroRecord<SourceConnections>();
    s.addExternalInput(0x1234ull, true, "Source", 2, 1, 0, 0, 4);
    s.addExternalInput(0ull, false, "Matte", 0, 3, 0, 0, 4);

    ASSERT_EQ(s.sourceCount, 2);
    const SourceConnection& first = s.sources[0];
    EXPECT_EQ(first.texture, 0x1234ull);
    EXPECT_EQ(first.isConnected, 1);
    EXPECT_STREQ(first.name, "Source");
    EXPECT_EQ(first.borderMode, 2);
    EXPECT_EQ(first.noInputMode, 1);
    EXPECT_EQ(first.reservedFlag, 0);
    EXPECT_EQ(first.reservedIndex, -1);
    EXPECT_EQ(first.reservedC, 4);
    EXPECT_EQ(s.sources[1].isConnected, 0);
    EXPECT_EQ(s.sources[1].noInputMode, 3);
    // Untouched slots stay zero.
    EXPECT_TRUE(allBytesZero(s.sources[2]));
}

TEST(SourceConnections, SeventeenthSourceIsDropped) {
    SourceConnections s = zeroRecord<SourceConnections>();
    for (int i = 0; i < kMaxSourceConnections; ++i)
        s.addExternalInput(static_cast<unsigned long long>(i + 1), true, "in", 0, 0, 0, 0, 4);
    SourceConnections before = s;
    s.addExternalInput(99ull, true, "extra", 0, 0, 0, 0, 4);
    EXPECT_EQ(s.sourceCount, 16);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

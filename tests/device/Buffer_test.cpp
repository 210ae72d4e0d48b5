#include "device/Buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(KBuffer, NewBufferIsEmpty)
{
    KBuffer buffer;
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(KBuffer, AllocSetsSizeAndData)
{
    KBuffer buffer;
    u8* p = buffer.Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(buffer.GetData(), p);
    EXPECT_EQ(buffer.GetSize(), 100);
    EXPECT_EQ(buffer.At(10), p + 10);
    buffer.SetByte(99, 0xAB);
    EXPECT_EQ(p[99], 0xAB);
}

TEST(KBuffer, SetByteOutOfRangeDoesNothing)
{
    KBuffer buffer;
    u8* p = buffer.Alloc(4);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; ++i)
        p[i] = 0;
    struct Case { int nPos; bool bStored; };
    const Case cases[] = {{-1, false}, {0, true}, {3, true}, {4, false}, {1000, false}};
    for (const Case& c : cases)
    {
        buffer.SetByte(c.nPos, 0x55);
        if (c.bStored)
        {
            EXPECT_EQ(p[c.nPos], 0x55) << c.nPos;
        }
    }
    EXPECT_EQ(buffer.GetSize(), 4);
}

TEST(KBuffer, RefusedSizesLeaveTheBufferEmpty)
{
    const int sizes[] = {0, -1, -1000, KBUFFER_MAX_SIZE + 1, 0x7FFFFFFF};
    for (int nSize : sizes)
    {
        KBuffer buffer;
        ASSERT_NE(buffer.Alloc(16), nullptr);
        EXPECT_EQ(buffer.Alloc(nSize), nullptr) << nSize;
        EXPECT_EQ(buffer.GetData(), nullptr) << nSize;
        EXPECT_EQ(buffer.GetSize(), 0) << nSize;
    }
}

TEST(KBuffer, FreeEmpties)
{
    KBuffer buffer;
    ASSERT_NE(buffer.Alloc(8), nullptr);
    buffer.Free();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
    buffer.Free();
}

TEST(KBuffer, DeletedThroughTheVirtualDestructor)
{
    KBuffer* p = new KBuffer;
    ASSERT_NE(p->Alloc(32), nullptr);
    delete p;  // ASan would see a leak or a double free
}

TEST(KBuffer, LargeBuffersArePageAligned)
{
    // Reads from the page cache into a buffer that starts off a page boundary
    // run at half speed; every buffer of a page or more starts on one.
    const int sizes[] = {KBUFFER_PAGE_BYTES, 64 * 1024, 1 << 20, (4 << 20) + 3, 16 << 20};
    for (int nSize : sizes)
    {
        KBuffer buffer;
        u8* p = buffer.Alloc(nSize);
        ASSERT_NE(p, nullptr) << nSize;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % KBUFFER_PAGE_BYTES, 0u) << nSize;
        p[0] = 1;
        p[nSize - 1] = 2;  // the whole size is usable
        // Reallocating, smaller or larger, keeps the alignment and frees the old bytes.
        ASSERT_NE(buffer.Alloc(nSize / 2 + KBUFFER_PAGE_BYTES), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % KBUFFER_PAGE_BYTES, 0u) << nSize;
    }
    // Small buffers mix with large ones in one object.
    KBuffer buffer;
    ASSERT_NE(buffer.Alloc(16), nullptr);
    ASSERT_NE(buffer.Alloc(1 << 20), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % KBUFFER_PAGE_BYTES, 0u);
    ASSERT_NE(buffer.Alloc(16), nullptr);
}

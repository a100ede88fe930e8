// The one handle-table type: each kind of handle in a range of its own, values given out again only
// once the range is used up, addresses taken as they are.
#include "WinHandleTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Four values: 0x10, 0x14, 0x18, 0x1C.
struct FourHandles {
    static constexpr uintptr_t first = 0x10, last = 0x1F, step = 4;
    static constexpr bool addresses = false;
};

using wpx::HandleTable;
using KernelTable = HandleTable<int, wpx::KernelHandles>;
using InternetTable = HandleTable<int, wpx::InternetHandles>;
using CryptTable = HandleTable<int, wpx::CryptHandles>;

TEST(HandleTable, EachKindGivesValuesOfItsOwnRangeOnly) {
    KernelTable kernel;
    InternetTable internet;
    CryptTable crypt;
    EXPECT_EQ(0x100u, kernel.add(1));
    EXPECT_EQ(0x104u, kernel.add(2));
    EXPECT_EQ(0xCC0004u, internet.add(1));
    EXPECT_EQ(0xD00004u, crypt.add(1));

    // No value of one kind is a value of another; pseudo-handles, INVALID_HANDLE_VALUE and the
    // predefined registry roots are values of none.
    struct Case {
        uintptr_t value;
        bool kernel, internet, crypt;
    };
    const Case cases[] = {
        {0x100, true, false, false},          {0x102, false, false, false},
        {0xCBFFFC, true, false, false},       {0xCC0004, false, true, false},
        {0xCFFFFC, false, true, false},       {0xD00004, false, false, true},
        {0xDFFFFC, false, false, true},       {0, false, false, false},
        {~uintptr_t{0}, false, false, false}, {~uintptr_t{1}, false, false, false},
        {0x80000002u, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.kernel, KernelTable::inRange(c.value));
        EXPECT_EQ(c.internet, InternetTable::inRange(c.value));
        EXPECT_EQ(c.crypt, CryptTable::inRange(c.value));
    }
}

TEST(HandleTable, AClosedValueComesBackOnlyOnceTheRangeIsUsedUp) {
    HandleTable<std::string, FourHandles> table;
    EXPECT_EQ(0x10u, table.add("a"));
    EXPECT_EQ(0x14u, table.add("b"));
    std::string removed;
    ASSERT_TRUE(table.remove(0x10, &removed));
    EXPECT_EQ("a", removed);
    EXPECT_FALSE(table.remove(0x10)) << "closed twice";
    EXPECT_EQ(nullptr, table.find(0x10));

    EXPECT_EQ(0x18u, table.add("c")) << "the closed value is not given out while others are left";
    EXPECT_EQ(0x1Cu, table.add("d"));
    EXPECT_EQ(0x10u, table.add("e")) << "after the last value: the first free one";
    EXPECT_EQ(0u, table.add("f")) << "every value in use";
    ASSERT_TRUE(table.remove(0x18));
    EXPECT_EQ(0x18u, table.add("g"));
    ASSERT_NE(nullptr, table.find(0x14));
    EXPECT_EQ("b", *table.find(0x14));
    EXPECT_EQ(4u, table.size());
}

TEST(HandleTable, AddressesAreTheCallersAndTakenOnce) {
    HandleTable<int, wpx::ModuleHandles> modules;
    int record = 0;
    const auto address = reinterpret_cast<uintptr_t>(&record);
    EXPECT_TRUE(modules.insert(address, 7));
    EXPECT_FALSE(modules.insert(address, 8));
    EXPECT_FALSE(modules.insert(0, 9)) << "null is no module";
    ASSERT_NE(nullptr, modules.find(address));
    EXPECT_EQ(7, *modules.find(address));
}

} // namespace

/*
 * Checks the text that names a unit: the product's name, or its ID as four hex digits when it has
 * none, then the serial number as eight upper-case hex digits, with [Boot] added in boot loader
 * mode.
 */
#include "protocol/DeviceEntry.h"

#include <gtest/gtest.h>

TEST (DeviceNaming, namesInAndOutsideTheProductTable)
{
    struct Case
    {
        int productId;
        uint32_t serial;
        InterfaceMode mode;
        const char* name;
    };

    // 2 and 13 have names while their neighbours 1 and 14 do not, so 14 is printed as 000E.
    const Case cases[] = {
        { 6, 0x12345678, InterfaceMode::bootLoader, "Harlune SN: 12345678 [Boot]" },
        { 0x20, 0xabcd, InterfaceMode::application, "Product ID: 0020 SN: 0000ABCD" },
        { 13, 1, InterfaceMode::bootLoader, "Culvast SN: 00000001 [Boot]" },
        { 14, 0xffffffff, InterfaceMode::application, "Product ID: 000E SN: FFFFFFFF" },
        { 2, 0, InterfaceMode::application, "Ostrel SN: 00000000" },
        { 1, 5, InterfaceMode::application, "Product ID: 0001 SN: 00000005" },
        { 0x3fff, 0x80000000, InterfaceMode::bootLoader, "Product ID: 3FFF SN: 80000000 [Boot]" },
    };

    for (auto& c : cases)
        EXPECT_EQ (DeviceNaming::displayName (c.productId, c.serial, c.mode), c.name);
}

TEST (DeviceNaming, serialNumbersAreListedAsASentenceReadsThem)
{
    struct Case
    {
        std::vector<uint32_t> serials;
        const char* text;
    };

    // Two numbers are joined by "and" alone; a comma comes in with the third.
    const Case cases[] = {
        { { 0xc0ffee }, "serial number 00C0FFEE" },
        { { 1, 2 }, "serial numbers 00000001 and 00000002" },
        { { 1, 2, 0xffffffff }, "serial numbers 00000001, 00000002 and FFFFFFFF" },
    };

    for (auto& c : cases)
        EXPECT_EQ (DeviceNaming::serialNumbersText (c.serials), c.text);
}

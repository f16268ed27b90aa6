/*
 * Checks the JSON text an interface is written as: five keys in a fixed order, added after
 * whatever the object already holds. The tests build an entry, add it to an object and compare the
 * whole one-line text, so a change of spacing, key order or escaping fails as well.
 */
#include "log/DeviceJson.h"
#include "log/JsonText.h"

#include <gtest/gtest.h>

namespace
{
juce::String written (const DeviceEntry& d)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    DeviceJson::addInterface (*o, d);
    return JsonText::write (juce::var (o.get()), JsonText::Layout::oneLine);
}

// The names are read as UTF-8, so a case can spell a port name by its bytes: c3 9c is one
// character, U+00DC, and is written as a single escape.
DeviceEntry entry (int productId, uint32_t serial, const char* input, const char* output)
{
    DeviceEntry d;
    d.productId = productId;
    d.serialNumber = serial;
    d.inputName = juce::String::fromUTF8 (input);
    d.outputName = juce::String::fromUTF8 (output);
    return d;
}
} // namespace

TEST (DeviceJson, anInterfaceIsWrittenWithTheSameKeysInTheSameOrder)
{
    // Serials are padded to eight hex digits and product IDs to four, in capitals: 0x12AB becomes
    // 000012AB and 13 becomes 0x000D.
    const std::pair<DeviceEntry, const char*> cases[] = {
        { entry (6, 0x12AB, "In \"1\"", "Out 1"),
          R"({"serial": "000012AB", "productId": "0x0006", "product": "Harlune", "input": "In \"1\"", "output": "Out 1"})" },
        // Outside the family: the product is the text the table shows, never an empty name.
        { entry (0x20, 0xFFFFFFFF, "a", "b"),
          R"({"serial": "FFFFFFFF", "productId": "0x0020", "product": "Product ID 0x0020", "input": "a", "output": "b"})" },
        { entry (0, 0, "", ""),
          R"({"serial": "00000000", "productId": "0x0000", "product": "Product ID 0x0000", "input": "", "output": ""})" },
        // A port's name is whole and escaped, whatever its USB descriptor put in it.
        { entry (13, 1, "bell\x07", "\xc3\x9cnit"),
          R"({"serial": "00000001", "productId": "0x000D", "product": "Culvast", "input": "bell\u0007", "output": "\u00dcnit"})" },
    };

    for (auto& [device, want] : cases)
        EXPECT_EQ (written (device), want);
}

TEST (DeviceJson, keysSetBeforeKeepTheirPlace)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    // One key goes in before the interface and one after, so the text shows the interface's keys
    // landing between them, neither sorted nor moved.
    o->setProperty ("time", "t");
    DeviceJson::addInterface (*o, entry (6, 1, "i", "o"));
    o->setProperty ("mode", "boot");
    EXPECT_EQ (JsonText::write (juce::var (o.get()), JsonText::Layout::oneLine),
               R"({"time": "t", "serial": "00000001", "productId": "0x0006", "product": "Harlune", "input": "i", "output": "o", "mode": "boot"})");
}

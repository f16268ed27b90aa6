/*
 * Checks the wording of the log: what a message is described as, how its time is written, how
 * number, time, direction and description make up a line, and what the notices about ports say.
 * Most expected texts are spelled out in full, so a change of wording has to be made here too. The
 * InterfaceLink serves only to build a real request frame for one of the lines.
 */
#include "log/MidiLogText.h"
#include "protocol/Transaction.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

TEST (MidiLogText, describesEachKindOfMessage)
{
    const auto validFrame = withHeader (
        { 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23, 0x00, 0x0f, 0x00, 0x03, 0x40, 0x10, 0x00, 0x6c, 0xf7 });
    auto badChecksum = validFrame;
    // The last byte is F7 and the one before it 0x6c. Flipping its lowest bit gives 0x6d, still a
    // data byte below 0x80, so the SysEx stays well formed and only its checksum is wrong.
    badChecksum[badChecksum.size() - 2] ^= 1;

    std::string badDump;
    // Builds the expected dump of the whole message, header and F7 included, as two hex digits a
    // byte. The first byte gets no space before it because the text is still empty then.
    for (auto b : badChecksum)
        badDump += (badDump.empty() ? "" : " ") + juce::String::toHexString (b).paddedLeft ('0', 2).toStdString();

    // Note 60 (0x3c) is C3 here, so the octave is the number divided by 12, less 2: note 0 is C-2
    // and 127 is G8. A note on with velocity 0 reads as a note off. The pitch wheel has its low
    // seven bits first: 00 40 is 0x40 * 128 = 8192.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        { { 0x90, 0x3c, 0x64 }, "Note on C3" },
        { { 0x91, 0x3d, 0x01 }, "Note on C#3" },
        { { 0x90, 0x3c, 0x00 }, "Note off C3" },
        { { 0x80, 0x00, 0x40 }, "Note off C-2" },
        { { 0x8f, 0x7f, 0x00 }, "Note off G8" },
        { { 0xc3, 0x05 }, "Program change 5" },
        { { 0xe0, 0x00, 0x40 }, "Pitch wheel 8192" },
        { { 0xe0, 0x7f, 0x7f }, "Pitch wheel 16383" },
        { { 0xa0, 0x3c, 0x21 }, "After touch C3: 33" },
        { { 0xd2, 0x44 }, "Channel pressure 68" },
        { { 0xb0, 123, 0x05 }, "All notes off" },
        { { 0xb5, 120, 0x00 }, "All sound off" },
        { { 0xb0, 7, 100 }, "Controller Volume (coarse): 100" },
        { { 0xb0, 3, 5 }, "Controller [3]: 5" },
        { { 0xf8 }, "f8" },
        { { 0xff }, "Meta event" },
        { { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }, "f0 7e 7f 06 01 f7" },
        { validFrame, "ACK: 00 06 01 11 51 2c 78 02 23 00 0f 00 03 40 10 00 6c" },
        { badChecksum, badDump },
    };

    for (auto& [bytes, text] : cases)
        EXPECT_EQ (MidiLogText::describeMidiMessage (messageOf (bytes)), juce::String (text)) << text;
}

TEST (MidiLogText, formatsTimeStampsFoldingHoursInto24)
{
    // 90061.25 s is 25 h 1 min 1.25 s, so the hour reads 01. 4294967.5 s is 1193 h 2 min 47.5 s,
    // and 1193 less 49 whole days leaves 17.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "00:00:00.000" },       { 3723.5, "01:02:03.500" },    { 3723.75, "01:02:03.750" }, { 90061.25, "01:01:01.250" },
        { 86399.999, "23:59:59.999" }, { 4294967.5, "17:02:47.500" }, // past 2^31 ms: the counter after 25 days
    };

    for (auto& [seconds, text] : cases)
        EXPECT_EQ (MidiLogText::formatTime (seconds), text) << seconds;
}

TEST (MidiLogText, aLineHasNumberTimeDirectionAndDescription)
{
    EXPECT_EQ (MidiLogText::formatLine (7, messageOf ({ 0x90, 0x3c, 0x64 }, 3723.5), false), "7 - 01:02:03.500 R Note on C3");

    InterfaceLink link;
    // The transaction ID becomes part of the frame, where it shows as 05, so it is set before the
    // request to make the expected bytes predictable.
    link.setNextTransactionId (5);
    auto getDevice = link.request ({}, Protocol::getDevice, AwaitedReply::deviceReplies, 0).frame;
    getDevice.setTimeStamp (3723.75);

    EXPECT_EQ (MidiLogText::formatLine (8, getDevice, true),
               "8 - 01:02:03.750 S GetDevice: 00 00 00 00 00 00 00 00 05 40 01 00 00 3a");
}

TEST (MidiLogText, theLinesThatAreNoMessageSayWhatHappenedToWhichPort)
{
    // The flag picks the word: true is an input, false an output. The last two notices take no
    // flag, since sending concerns an output and a dropped SysEx an input.
    EXPECT_EQ (MidiLogText::portNotOpened ("Harlune MIDI 1", true), "could not open input \"Harlune MIDI 1\": it may be in use by another program");
    EXPECT_EQ (MidiLogText::portGone ("Harlune MIDI 1", false),
               "output \"Harlune MIDI 1\" is no longer there: it was unplugged or switched off, or its interface left the bus");
    EXPECT_EQ (MidiLogText::messageNotSent ("Harlune MIDI 1", "the device was removed"),
               "could not send to output \"Harlune MIDI 1\": the device was removed");
    EXPECT_EQ (MidiLogText::sysexDropped ("Harlune MIDI 1"), "a SysEx longer than 65536 bytes on input \"Harlune MIDI 1\" was dropped");
}

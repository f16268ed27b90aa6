// Files from the outside world through the real load path (the session reads
// the file the chooser gave): each with its outcome, and the two large ones
// with the memory they may take.

#include "firmware/FirmwareFile.h"
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#if JUCE_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
using Mode = InterfaceMode;

/** Product 6 in its boot loader, Get Settings answered: a file may be loaded. */
struct LoadRig : SessionRig
{
    LoadRig()
    {
        addInterface (6, 0x12345678, Mode::bootLoader);
        openUpdateGroupFor (0);
    }
};

std::vector<uint8_t> bytesOfBlock (const juce::MemoryBlock& b)
{
    const auto* p = static_cast<const uint8_t*> (b.getData());
    // The two pointers pick the vector's range constructor, since pointers cannot become uint8_t
    // elements. The result is a copy and does not depend on the block afterwards.
    return { p, p + b.getSize() };
}

juce::MemoryBlock blockOf (const std::vector<uint8_t>& bytes)
{
    return { bytes.data(), bytes.size() };
}

/** The release wrapped as RIFF MIDI: "RIFF", size, "RMID", a "data" chunk holding the SMF. */
juce::MemoryBlock rmid (const juce::MemoryBlock& smf)
{
    // RIFF stores its sizes low byte first: 0x00012345 becomes 45 23 01 00. The lengths inside the
    // MIDI file itself run the other way.
    auto le32 = [] (uint32_t v) {
        return std::vector<uint8_t> { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) };
    };
    const auto size = (uint32_t) smf.getSize();
    std::vector<uint8_t> out { 'R', 'I', 'F', 'F' };
    // The RIFF size counts what follows the size field: 4 bytes for "RMID", 8 for the data chunk's
    // name and size, then the SMF. An SMF of 1000 bytes gives 1012 here and 1000 in the data
    // chunk.
    auto riffSize = le32 (4 + 8 + size);
    out.insert (out.end(), riffSize.begin(), riffSize.end());
    out.insert (out.end(), { 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a' });
    auto dataSize = le32 (size);
    out.insert (out.end(), dataSize.begin(), dataSize.end());
    const auto smfBytes = bytesOfBlock (smf);
    out.insert (out.end(), smfBytes.begin(), smfBytes.end());
    return blockOf (out);
}

/** Each frame as an F0 packet with its first half, then an F7 continuation packet with the rest. */
juce::MemoryBlock splitSysex (int frames)
{
    std::vector<std::vector<uint8_t>> events;

    for (int i = 0; i < frames; ++i)
    {
        const auto frame = FirmwareFiles::frame (6, i);
        const auto half = frame.size() / 2;
        // The F0 status byte stands for the frame's own first byte, so that byte is neither
        // repeated nor counted. A frame of 21 bytes has half = 10: this packet has length 9 and
        // carries bytes 1 to 9, and the F7 packet has length 11 and carries bytes 10 to 20. Both
        // lengths are written as one byte, which a MIDI file reads as a whole length only below
        // 128.
        std::vector<uint8_t> first { 0xf0, (uint8_t) (half - 1) };
        first.insert (first.end(), frame.begin() + 1, frame.begin() + (long) half);
        std::vector<uint8_t> rest { 0xf7, (uint8_t) (frame.size() - half) };
        rest.insert (rest.end(), frame.begin() + (long) half, frame.end());
        events.push_back (first);
        events.push_back (rest);
    }

    return FirmwareFiles::midiFile (events);
}

} // namespace

TEST (OutsideFiles, eachKindOfFileGetsItsOutcome)
{
    const auto release = FirmwareFiles::image (6, 1001);
    auto cutMidSysex = bytesOfBlock (release);
    // Only the tail goes. The lengths written further up keep their values and so promise 20 bytes
    // more than the file holds.
    cutMidSysex.resize (cutMidSysex.size() - 20); // inside the last frame's event

    struct Case
    {
        const char* what;
        // Runs when the case's turn comes, because the folder does not exist before. The lambdas
        // that capture by reference rely on release and cutMidSysex outliving the loop.
        std::function<juce::File (const juce::File& folder)> make;
        int frames; // loaded; -1: refused
        // Compared only when frames is negative, so a case that loads can leave it as {}.
        SessionFailure failure;
    };

    const Case cases[] = {
        { "an empty file",
          [] (const juce::File& f)
          {
              // An empty file can be opened, so what is wrong is its content: fileNotUsable. The
              // folder and the missing file below cannot be read as files at all and get
              // fileNotOpened.
              auto file = f.getChildFile ("empty.mid");
              file.create();
              return file;
          },
          -1, SessionFailure::fileNotUsable },
        { "a folder",
          [] (const juce::File& f)
          {
              auto dir = f.getChildFile ("folder.mid");
              dir.createDirectory();
              return dir;
          },
          -1, SessionFailure::fileNotOpened },
        { "a file that is not there", [] (const juce::File& f) { return f.getChildFile ("gone.mid"); }, -1,
          SessionFailure::fileNotOpened },
        { "a release cut off inside a SysEx event",
          [&] (const juce::File& f)
          {
              auto file = f.getChildFile ("cut.mid");
              file.replaceWithData (cutMidSysex.data(), cutMidSysex.size());
              return file;
          },
          -1, SessionFailure::fileNotUsable },
        { "a release wrapped in a RIFF RMID chunk",
          [&] (const juce::File& f)
          {
              auto file = f.getChildFile ("wrapped.rmi");
              // rmid runs twice and gives equal bytes each time, so the pointer of one result fits
              // the size of the other. Both temporaries live until replaceWithData returns.
              file.replaceWithData (rmid (release).getData(), rmid (release).getSize());
              return file;
          },
          1001, {} },
        { "frames split into F0 and F7 continuation packets",
          [] (const juce::File& f)
          {
              auto file = f.getChildFile ("split.mid");
              // Joined together, the packets hold all the bytes of 1001 frames, the number that
              // loads from the RMID case. The refusal expected here therefore comes from the
              // splitting alone.
              const auto b = splitSysex (1001);
              file.replaceWithData (b.getData(), b.getSize());
              return file;
          },
          -1, SessionFailure::fileNotUsable },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case, so that neither a failure nor a loaded image carries over into
        // the next one's checks.
        LoadRig rig;
        // Wanted for its folder alone; the one-byte file in it is not loaded.
        TempFile scratch (juce::MemoryBlock (1));
        const auto file = c.make (scratch.folder);

        rig.session->loadFirmwareFile (file);

        if (c.frames < 0)
        {
            // An ASSERT, because the next line indexes the first failure and must not run on an
            // empty list.
            ASSERT_EQ (rig.listener.failures.size(), 1u);
            EXPECT_EQ (rig.listener.failures[0].kind, c.failure);
            EXPECT_FALSE (rig.probe().firmwareLoaded());
            EXPECT_EQ (rig.listener.fileName, "");

            // The transcript has entries from opening the update group, so the check compares its
            // length before and after the toggle instead of expecting it to be empty.
            const auto heard = rig.interfaces[0]->getTranscript().size();
            rig.session->toggleUpdate();
            EXPECT_EQ (rig.interfaces[0]->getTranscript().size(), heard) << "nothing of it is sent";
        }
        else
        {
            EXPECT_TRUE (rig.listener.failures.empty());
            EXPECT_TRUE (rig.probe().firmwareLoaded());
            EXPECT_EQ (rig.session->getFirmwareImage().size(), c.frames);
            EXPECT_EQ (rig.listener.fileName, file.getFileName());
        }
    }
}

#if JUCE_LINUX
TEST (OutsideFiles, aFileNobodyMayReadCannotBeOpened)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file; this case needs an ordinary user";

    LoadRig rig;
    TempFile file (FirmwareFiles::image (6, 1001));
    file.file.setReadOnly (true);
    // setReadOnly takes away write permission and leaves reading allowed. Mode 0 removes the
    // owner's read permission as well, which is what makes opening fail.
    chmod (file.file.getFullPathName().toRawUTF8(), 0);

    rig.session->loadFirmwareFile (file.file);

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotOpened);
    EXPECT_FALSE (rig.probe().firmwareLoaded());
}
#endif

#if JUCE_LINUX && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
namespace
{
constexpr juce::int64 largeFileBytes = 300ll * 1024 * 1024;

/** The process's peak resident memory in bytes, and a way to start it afresh. */
juce::int64 peakResidentBytes()
{
    // The kernel gives the peak as a line such as "VmHWM: 12345 kB". The number parser stops at
    // the unit, and the factor 1024 turns 12345 into 12641280 bytes. Without such a line the text
    // is empty and the result is 0.
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getLargeIntValue() * 1024;
}

void resetPeakResident()
{
    juce::File ("/proc/self/clear_refs").replaceWithText ("5");
}

/** Writes 300 MB to the file, block by block, from a generator of blocks. */
void writeLargeFile (const juce::File& file, const std::function<void (std::vector<uint8_t>& block)>& nextBlock)
{
    file.deleteFile(); // an output stream appends to a file that is there
    juce::FileOutputStream out (file);
    // An ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_TRUE (out.openedOk());
    std::vector<uint8_t> block;

    // The position is tested before each block, so the file may end up to one block past the mark;
    // blocks of 1 MB meet it exactly after 300. A generator that returned an empty block would
    // keep this loop running for ever.
    while (out.getPosition() < largeFileBytes)
    {
        nextBlock (block);
        out.write (block.data(), block.size());
    }
}

struct LoadFigures
{
    int frames;
    juce::int64 peakGrowth;
};

LoadFigures loadMeasured (LoadRig& rig, const juce::File& file)
{
    // The rig is used for several loads in a row. Clearing here lets the caller expect exactly one
    // failure, or none, from this load.
    rig.listener.failures.clear();
    const auto before = peakResidentBytes();
    resetPeakResident();
    const auto base = peakResidentBytes();
    rig.session->loadFirmwareFile (file);
    // Read as soon as the call returns, so the figures hold for files that are finished within it.
    // A FIFO, whose reading goes on after the call, cannot be measured this way.
    const auto growth = peakResidentBytes() - base;
    juce::ignoreUnused (before);
    return { rig.session->getFirmwareImage().size(), growth };
}
} // namespace

TEST (OutsideFiles, aFileLargerThanTheLimitIsRefusedWithoutHoldingMoreThanTheLimit)
{
    LoadRig rig;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fennick-large-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    const auto file = folder.getChildFile ("large.mid");
    const auto limit = FirmwareFile::sizeLimit;

    // 300 MB of random bytes: refused by its size, before a byte is read.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    writeLargeFile (file,
                    [&] (std::vector<uint8_t>& block)
                    {
                        block.resize (1 << 20);
                        for (size_t i = 0; i < block.size(); i += 8)
                        {
                            // A xorshift step: the commas run the three updates in order, and
                            // state carries on from block to block. It needs a seed other than
                            // zero, because zero would yield zeros for ever. The fixed seed gives
                            // the same bytes in each run.
                            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                            std::memcpy (block.data() + i, &state, 8);
                        }
                    });

    const auto random = loadMeasured (rig, file);
    EXPECT_FALSE (rig.probe().firmwareLoaded());
    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotUsable);
    EXPECT_LT (random.peakGrowth, 8ll << 20) << "a regular file too large is not read";
    std::cout << "300 MB of random bytes: refused, peak memory +" << (random.peakGrowth >> 20) << " MB\n";

    // An endless device: read up to the limit, then refused.
    const auto endless = loadMeasured (rig, juce::File ("/dev/zero"));
    EXPECT_FALSE (rig.probe().firmwareLoaded());
    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotUsable);
    EXPECT_LT (endless.peakGrowth, limit + (4ll << 20)) << "no more than the limit is held";
    std::cout << "/dev/zero: refused, peak memory +" << (endless.peakGrowth >> 20) << " MB\n";

    // Frames for the interface up to just below the limit: all of them are kept.
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 1000; ++i)
    {
        auto e = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i, 64));
        e.insert (e.begin(), 0x00); // delta time
        events.push_back (e);
    }

    // Taken from the first event and used for them all: the count, the track length and the writes
    // below need events of equal size.
    const auto eventBytes = (juce::int64) events[0].size();
    const auto header = std::vector<uint8_t> { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
    // Leaves room for the 18 header bytes and the 4 of the track length, then rounds down to whole
    // events. With a limit of 1000 and events of 80 bytes, 978 / 80 gives 12 events and a file of
    // 982 bytes.
    const auto eventCount = (limit - (juce::int64) header.size() - 4) / eventBytes;
    const auto trackLength = (uint32_t) (eventCount * eventBytes);

    {
        file.deleteFile();
        // The stream's scope ends before the size is checked and the file loaded, so that its
        // buffered bytes are on disk by then.
        juce::FileOutputStream out (file);
        out.write (header.data(), header.size());
        // MIDI files store lengths high byte first: 0x00012345 is written as 00 01 23 45.
        const char length[] = { (char) (trackLength >> 24), (char) (trackLength >> 16), (char) (trackLength >> 8),
                                (char) trackLength };
        out.write (length, 4);

        // The 1000 prepared events are repeated in turn. Repeats count as well: the load must give
        // eventCount frames.
        for (juce::int64 i = 0; i < eventCount; ++i)
            out.write (events[(size_t) (i % 1000)].data(), events[0].size());
    }

    ASSERT_LE (file.getSize(), limit);
    const auto frameBytes = (juce::int64) FirmwareFiles::frame (6, 0, 64).size();
    const auto valid = loadMeasured (rig, file);
    const auto needed = valid.frames * frameBytes;
    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_TRUE (rig.listener.failures.empty());
    EXPECT_EQ (valid.frames, (int) eventCount);
    EXPECT_LT (valid.peakGrowth, 3 * needed + limit) << "the frames, their bookkeeping and the file once";
    std::cout << (file.getSize() >> 20) << " MB of frames: " << valid.frames << " frames (" << (needed >> 20)
              << " MB of frames), peak memory +" << (valid.peakGrowth >> 20) << " MB\n";

    folder.deleteRecursively();
}

#endif

#if JUCE_LINUX
TEST (OutsideFiles, aPipeIsReadBetweenTheEnginesOtherWorkAndNeverHoldsItsThread)
{
    // The window reads on its message thread: a FIFO nobody writes to must
    // not freeze it, and one written late still loads.
    enum class Writer
    {
        writesAfterTheCall, // the whole release, once loadFirmwareFile has returned
        nobody,
        nobodyAndASearchFollows
    };

    struct Case
    {
        const char* what;
        Writer writer;
        bool loaded;
        // A reading dropped by a search is neither loaded nor reported, so both flags are false
        // there.
        bool notOpened;
    };

    const Case cases[] = {
        { "written after the call returned", Writer::writesAfterTheCall, true, false },
        { "nobody writes: given up", Writer::nobody, false, true },
        { "a search drops the reading", Writer::nobodyAndASearchFollows, false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoadRig rig;
        // An image is loaded first, so that the check after choosing the FIFO can show that it is
        // given up at once.
        TempFile earlier (FirmwareFiles::image (6, 1001));
        rig.session->loadFirmwareFile (earlier.file);
        ASSERT_TRUE (rig.probe().firmwareLoaded());

        const auto fifo = earlier.folder.getChildFile ("release.mid");
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        rig.session->loadFirmwareFile (fifo); // returns: a writer may come later
        EXPECT_TRUE (rig.session->isReadingFirmwareFile());
        EXPECT_FALSE (rig.probe().firmwareLoaded()) << "the earlier file is not the one chosen";
        EXPECT_TRUE (rig.listener.failures.empty());

        std::thread writer;
        // The writer thread reads this by reference, so it has to live until the join below.
        const auto release = FirmwareFiles::image (6, 1001);

        if (c.writer == Writer::writesAfterTheCall)
            writer = std::thread (
                [&]
                {
                    // Without waiting for a reader: one whose reading was given up leaves none.
                    const auto fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    ASSERT_GE (fd, 0) << "nobody reads the FIFO";
                    // Back to blocking writes: the release may be larger than the pipe's buffer,
                    // and a full pipe should make the writer wait instead of failing.
                    fcntl (fd, F_SETFL, 0);
                    for (size_t at = 0; at < release.getSize(); at += 4096)
                        EXPECT_GT (write (fd, static_cast<const char*> (release.getData()) + at,
                                          std::min<size_t> (4096, release.getSize() - at)), 0);
                    // Closing the last writing end gives the reader its end of file, which marks
                    // the release as complete.
                    close (fd);
                });

        if (c.writer == Writer::nobodyAndASearchFollows)
        {
            rig.searchAndList();
            EXPECT_FALSE (rig.session->isReadingFirmwareFile());
            // Gives a retry left over from the dropped reading three intervals to fire; the checks
            // below would then see a load or a failure.
            pumpMessages (FirmwareFile::retryMs * 3);
        }
        else
        {
            // Reading goes on in this thread's message loop, so the test has to pump. The time
            // allowed outlasts the silence limit by 3 seconds, enough for the case without a
            // writer to give up.
            EXPECT_TRUE (pumpUntil ([&] { return ! rig.session->isReadingFirmwareFile(); },
                                    FirmwareFile::pipeSilenceLimitMs + 3000));
        }

        // Only one case starts the thread. Destroying a std::thread that still runs and was not
        // joined would end the program.
        if (writer.joinable())
            writer.join();

        EXPECT_EQ (rig.probe().firmwareLoaded(), c.loaded);
        if (c.loaded)
        {
            EXPECT_EQ (rig.session->getFirmwareImage().size(), 1001);
        }
        EXPECT_EQ (! rig.listener.failures.empty() && rig.listener.failures[0].kind == SessionFailure::fileNotOpened, c.notOpened);
        EXPECT_EQ (rig.listener.failures.size(), c.notOpened ? 1u : 0u);
    }
}
#endif

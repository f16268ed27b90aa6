// The session's part of the update: "Get Settings" asks the interface for
// its command list, and a firmware file is read (in steps, if it is a pipe)
// and scanned for it. The image and its run are FirmwareUpdate's.

#include "InterfaceSession.h"

#include "../firmware/FirmwareInspection.h"

#include "../firmware/FirmwareFile.h"

void InterfaceSession::requestCommandList()
{
    if (update.isRunning())
        return;

    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return;

    if (entry->mode != InterfaceMode::bootLoader)
    {
        fail ({ SessionFailure::notInBootLoader });
        return;
    }

    if (! claimSelectedInterface())
        return;

    updatePeer = { entry->productId, entry->serialNumber };
    update.forgetFile();
    sendRequest (channel.getLink().request (updatePeer, Protocol::getCommandList, AwaitedReply::commandList, commandListTimeoutMs));
}

void InterfaceSession::refreshUpdateControls()
{
    dropFileReading(); // chosen for the interface, or the state, that was
    update.close();
}

void InterfaceSession::enableUpdateControls()
{
    channel.endWait();
    dropFileReading();
    update.open();
}

//==============================================================================
void InterfaceSession::loadFirmwareFile (const juce::File& file)
{
    if (! canChooseFirmwareFile())
        return;

    fileReading = std::make_unique<FirmwareFile::Reading> (file);
    fileReadingName = file.getFileName();
    fileReadingRetry.stop();
    continueFileReading();

    // A pipe still to give: the file before it is not the one chosen any more.
    if (isReadingFirmwareFile())
        update.forgetFile();
}

void InterfaceSession::continueFileReading()
{
    if (fileReading == nullptr)
        return;

    if (! fileReading->readAvailable (getScheduler().getMillisecondsNow()))
    {
        fileReadingRetry.start (FirmwareFile::retryMs);
        return;
    }

    const auto contents = fileReading->takeContents();
    const auto fileName = fileReadingName;
    dropFileReading();

    switch (contents.status)
    {
        case FirmwareFile::Status::notOpened: fail ({ SessionFailure::fileNotOpened }); return;

        case FirmwareFile::Status::tooLarge: refuseFirmwareTooLarge (fileName); return;

        case FirmwareFile::Status::read: break;
    }

    juce::MemoryInputStream stream (contents.bytes, false);
    loadFirmware (stream, fileName);
}

void InterfaceSession::dropFileReading()
{
    fileReadingRetry.stop();
    fileReading.reset();
}

void InterfaceSession::refuseFirmwareTooLarge (const juce::String& fileName)
{
    // Opened, and no firmware file: as one without a frame.
    fileFacts = { fileName, {}, 0 };
    loadFirmware (FirmwareImage {}, {}, fileName);
}

void InterfaceSession::loadFirmware (juce::InputStream& stream, const juce::String& fileName)
{
    if (! canChooseFirmwareFile())
        return;

    // Held whole (a chosen file is in memory already, up to its limit): its hash is what the history names.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    fileFacts = { fileName, FirmwareInspection::sha256Of (bytes), (juce::int64) bytes.getSize() };

    juce::MemoryInputStream whole (bytes, false);
    FirmwareImage image;
    const auto result = FirmwareScan::scan (whole, (uint16_t) updatePeer.productId, image);
    loadFirmware (image, result, fileName);
}

void InterfaceSession::loadFirmware (const FirmwareImage& image, const FirmwareScan::Result& result,
                                     const juce::String& fileName)
{
    if (! canChooseFirmwareFile())
        return;

    dropFileReading(); // this image is the one chosen now
    update.load (image, result, fileName, updatePeer);
}

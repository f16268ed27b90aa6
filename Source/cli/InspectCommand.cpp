// fennick-cli inspect: what a firmware file holds, product by product, read
// with the update's own scan, before it is used.

#include "../firmware/FirmwareInspection.h"
#include "../log/DeviceJson.h"
#include "../log/JsonText.h"
#include "CliRunner.h"
#include "Interruption.h"

using namespace CliSupport;

namespace
{
// Zero is worded apart from the others because it stands for any interface, not for one unit. An
// empty list reads "none", so the "addressed to" row is never left blank.
juce::String serialsText (const std::vector<uint32_t>& serials)
{
    juce::StringArray texts;

    for (auto s : serials)
        texts.add (s == 0 ? juce::String ("00000000 (any)") : serialText (s));

    return texts.isEmpty() ? juce::String ("none") : texts.joinIntoString (", ");
}

// A product's verdict depends on its own frame counts and on the shape of the whole file, which
// all products share. Both are put into one scan result because whyNotUsable takes them together.
juce::String verdictText (const FirmwareInspection::Product& p, const FirmwareScan::FileShape& shape)
{
    if (p.usable)
        return "usable";

    FirmwareScan::Result result;
    // Assigns only the base part of the result. The two counts must be set separately afterwards,
    // while the accepted count goes to whyNotUsable as its own argument.
    static_cast<FirmwareScan::FileShape&> (result) = shape;
    result.damagedFrames = p.framesDamaged;
    result.unsendableFrames = p.framesUnsendable;
    return "not usable: " + whyNotUsable (result, p.framesAccepted);
}
} // namespace

int CliRunner::inspect (const CliOptions& options)
{
    const auto bytes = readFirmwareFile (options);

    // A read that was interrupted ends with the code of the request (130 or 143), so a script can
    // tell it from a bad file.
    if (! bytes)
        return Interruption::requested() != 0 ? Interruption::requested() : CliExit::fileUnusable;

    const auto report = FirmwareInspection::inspect (*bytes);

    if (options.json)
    {
        juce::Array<juce::var> products;

        for (auto& p : report.products)
        {
            juce::Array<juce::var> serials;
            for (auto s : p.serials)
                serials.add (serialText (s));

            // A DynamicObject is reference counted: the var made from it below takes ownership, so
            // it is not deleted by hand.
            auto* o = new juce::DynamicObject();
            DeviceJson::addProduct (*o, p.productId);
            o->setProperty ("framesAccepted", p.framesAccepted);
            o->setProperty ("framesDamaged", p.framesDamaged);
            o->setProperty ("framesUnsendable", p.framesUnsendable);
            o->setProperty ("serials", serials);
            o->setProperty ("usable", p.usable);
            products.add (juce::var (o));
        }

        auto* file = new juce::DynamicObject();
        // The name goes in as given, whereas the text form escapes it for the terminal.
        file->setProperty ("file", options.firmwareName);
        file->setProperty ("size", (juce::int64) report.size);
        file->setProperty ("sha256", report.sha256);
        file->setProperty ("truncated", report.shape.truncated);
        file->setProperty ("chunkLengthWrong", report.shape.chunkLengthWrong);
        file->setProperty ("products", products);
        out << JsonText::write (juce::var (file), JsonText::Layout::indented) << "\n";
    }
    else
    {
        out << "file     " << escaped (options.firmwareName) << "\n"
            << "size     " << report.size << " bytes\n"
            << "sha256   " << report.sha256 << "\n";

        if (report.shape.truncated)
            out << "         the file ends before the MIDI tracks its header announces\n";

        if (report.shape.chunkLengthWrong)
            out << "         a MIDI track's length does not match its data\n";

        // Unsendable frames are worded as a part of the damaged ones: 3 damaged with 2 unsendable
        // gives "3 (2 in a form Fennick cannot send)". The bracket is dropped at zero.
        for (auto& p : report.products)
            out << "\n"
                << productText (p.productId) << " (product ID " << DeviceNaming::productIdText (p.productId) << ")\n"
                << "  frames accepted  " << p.framesAccepted << "\n"
                << "  frames damaged   " << p.framesDamaged
                << (p.framesUnsendable > 0 ? " (" + juce::String (p.framesUnsendable) + " in a form Fennick cannot send)" : juce::String())
                << "\n"
                << "  addressed to     " << serialsText (p.serials) << "\n"
                << "  " << verdictText (p, report.shape) << "\n";
    }

    // These go to err in both forms, which keeps the JSON on out parseable. The empty list is
    // tested first, to give the more exact message.
    if (report.products.empty())
        err << "fennick-cli: " << escaped (options.firmwareName) << " holds no firmware frame for any product\n";
    else if (! report.isUsableForAny())
        err << "fennick-cli: " << escaped (options.firmwareName) << " cannot be used to update any product\n";

    // One usable product is enough for success, even when others in the file are not usable.
    return report.isUsableForAny() ? CliExit::done : CliExit::fileUnusable;
}

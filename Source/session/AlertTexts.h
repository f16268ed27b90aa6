#pragma once

/** The alerts the engine raises: a title that names the kind of failure and
    one sentence. The window shows them in its warning box; each stands here once.
*/
namespace AlertTexts
{
inline constexpr const char* modeErrorTitle = "Mode Error";
inline constexpr const char* modeErrorMessage = "Device must be in Bootloader mode before you can update the firmware. "
                                                "Use the Restart Boot button to put device into Bootloader mode.";
inline constexpr const char* fileErrorTitle = "File Error";
inline constexpr const char* fileNotOpened = "This file could not be opened.";
inline constexpr const char* fileNotUsable = "This file cannot be used to update the selected interface.";
inline constexpr const char* ackErrorTitle = "Ack Error";
inline constexpr const char* updateFailed = "Update failed.";
inline constexpr const char* restartFailed = "Restart failed.";
inline constexpr const char* timeOutTitle = "Time Out Error";
inline constexpr const char* timeOutMessage =
    "Something went wrong, was expecting a message from interface but did not receive one.";
} // namespace AlertTexts

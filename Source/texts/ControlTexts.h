#pragma once

#include "Texts.h"

/** A control the window and the page both show, by the window's component ID:
    the text it shows (its accessible title where it shows no text of its own)
    and what a screen reader says after that, empty where the text says enough.
*/
struct ControlText
{
    const char* componentId;
    const char* text;
    const char* description;
};

/** The shared controls in the window's reading order, so that the page is read as the window is. */
inline constexpr ControlText sharedControls[] = {
    { "selectInterfaceLabel", Texts::selectInterface, "" },
    { "versionLabel", Texts::version, "" },
    { "searchButton", Texts::search, Texts::searchDescription },
    { "deviceListBox", Texts::selectInterface, Texts::deviceListDescription },
    { "getSettingsButton", Texts::getSettings, Texts::getSettingsDescription },
    { "restartBootButton", Texts::restartBoot, Texts::restartBootDescription },
    { "restartAppButton", Texts::restartApp, Texts::restartAppDescription },
    { "restartFirstToggle", Texts::restartFirst, Texts::restartFirstDescription },
    { "showMidiMessagesToggle", Texts::showMidiMessages, Texts::showMidiMessagesDescription },
    { "clearLogButton", Texts::clearLog, Texts::clearLogDescription },
    { "logEditor", Texts::logTitle, Texts::logDescription },
    { "updateGroup", Texts::update, "" },
    { "selectFileButton", Texts::selectFile, Texts::selectFileDescription },
    { "fileLabel", Texts::fileEmpty, "" },
    { "restartWhenFinishedToggle", Texts::restartWhenFinished, Texts::restartWhenFinishedDescription },
    { "startUpdateButton", Texts::startUpdate, Texts::startUpdateDescription },
    { "statusLabel", Texts::statusEmpty, "" },
};

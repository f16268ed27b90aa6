/*
 * Checks where the update history is kept and how lines get into its file. linuxPath() receives
 * the two base directories as arguments, so its rule is tested without changing the environment.
 * HistoryFile is run on temporary paths, which each test removes as its last step; its append()
 * makes missing folders when first needed and reports failure by its result and an error text.
 */
#include "history/UpdateHistory.h"

#include <gtest/gtest.h>

#if ! defined(_WIN32)
#include <sys/stat.h>
#endif

TEST (UpdateHistory, theLinuxPathFollowsTheBaseDirectoryRule)
{
    struct Case
    {
        const char* stateHome;
        const char* home;
        std::string expected;
        // Defaulted so that a case names a keeper only when it means the simulator.
        UpdateHistory::Keeper keeper = UpdateHistory::Keeper::fennick;
    };

    // The state directory is used as it stands, while the home directory gets .local/state added.
    // With neither of them absolute there is nothing to build on, and the path is empty.
    const Case cases[] = {
        { "/s", "/h", "/s/fennick/history.jsonl" },
        { nullptr, "/h", "/h/.local/state/fennick/history.jsonl" },
        { "", "/h", "/h/.local/state/fennick/history.jsonl" }, // set but empty: as unset
        { "relative/state", "/h", "/h/.local/state/fennick/history.jsonl" }, // not absolute: ignored
        { nullptr, nullptr, "" },
        { nullptr, "relative", "" },
        // The simulators' updates of emulated interfaces in a folder of their own.
        { "/s", "/h", "/s/fennick-simulator/history.jsonl", UpdateHistory::Keeper::simulator },
        { nullptr, "/h", "/h/.local/state/fennick-simulator/history.jsonl", UpdateHistory::Keeper::simulator },
    };

    for (auto& c : cases)
        EXPECT_EQ (UpdateHistory::linuxPath (c.stateHome, c.home, c.keeper), c.expected)
            << (c.stateHome != nullptr ? c.stateHome : "(unset)") << ", " << (c.home != nullptr ? c.home : "(unset)");
}

#if ! defined(_WIN32) // Windows gives the file its folder's rights, the user's own under the local application data
TEST (UpdateHistory, theFileAndTheFoldersItMakesAreTheUsersAlone)
{
    // This only picks an unused name; the folder itself is made on the next line.
    const auto root = juce::File::createTempFile ("history");
    ASSERT_TRUE (root.createDirectory());
    const auto path = root.getChildFile ("state/fennick/history.jsonl").getFullPathName().toStdString();

    HistoryFile history (path);
    ASSERT_FALSE (root.getChildFile ("state").exists()) << "nothing is made before the first line";

    juce::String error;
    ASSERT_TRUE (history.append ("{\"a\": 1}", error)) << error;
    // The second append finds the folder and file already there and has to add to them. The line
    // break after each entry comes from append(), not from the caller.
    ASSERT_TRUE (history.append ("{\"a\": 2}", error)) << error;

    struct stat folder {}, file {};
    ASSERT_EQ (::stat (root.getChildFile ("state/fennick").getFullPathName().toRawUTF8(), &folder), 0);
    ASSERT_EQ (::stat (path.c_str(), &file), 0);
    // st_mode also holds the file type, so the mask keeps the permission bits alone. Under a
    // common umask of 022, default rights would give 0755 and 0644, which others can read.
    EXPECT_EQ (folder.st_mode & 0777, 0700u);
    EXPECT_EQ (file.st_mode & 0777, 0600u);
    EXPECT_EQ (juce::File (path).loadFileAsString(), "{\"a\": 1}\n{\"a\": 2}\n");
    root.deleteRecursively();
}
#endif

TEST (UpdateHistory, aFolderThatCannotBeMadeIsSaid)
{
    // A regular file where a parent folder should be makes the creation fail whatever rights the
    // user has, so the test also holds for root.
    const auto blocker = juce::File::createTempFile ("history");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));

    HistoryFile history (blocker.getChildFile ("fennick/history.jsonl").getFullPathName().toStdString());
    juce::String error;
    EXPECT_FALSE (history.append ("{}", error));
    EXPECT_TRUE (error.isNotEmpty());
    blocker.deleteFile();
}

// A temporary per-user folder for one test: APPDATA points at it while the
// fixture lives, so platform::configDir() is <temp>/VelbrinStapix.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/settings.h"
#include "tests/kit/files.h"
#include "tests/kit/temp_folder.h"
#include "tests/line_ends.h"

class ConfigFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    std::filesystem::path settingsFile() const { return appData.gameFolder() / "settings.cfg"; }

    void writeSettingsFile(const std::string& text) const { kit::writeFile(settingsFile(), text); }
    // The file as saved, with the system's line ends turned into line feeds.
    std::string readSettingsFile() const { return withLineFeeds(rawSettingsFile()); }
    std::string rawSettingsFile() const { return kit::readFile(settingsFile()); }
    // Loads a fresh record from a file holding `text`.
    Settings loadFrom(const std::string& text) const {
        writeSettingsFile(text);
        Settings settings;
        settings.load();
        return settings;
    }

    kit::AppDataFolder appData{"stapix-settings"};
    std::filesystem::path root = appData.path;
};

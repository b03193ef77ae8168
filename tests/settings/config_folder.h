// A temporary per-user folder for one test: APPDATA points at it while the
// fixture lives, so platform::configDir() is <temp>/VelbrinStapix.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/settings.h"
#include "tests/line_ends.h"

class ConfigFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "stapix-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        setenv("APPDATA", root.string().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("APPDATA");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path settingsFile() const { return root / "VelbrinStapix" / "settings.cfg"; }

    void writeSettingsFile(const std::string& text) const {
        std::filesystem::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << text;
    }
    // The file as saved, with the system's line ends turned into line feeds.
    std::string readSettingsFile() const { return withLineFeeds(rawSettingsFile()); }
    std::string rawSettingsFile() const {
        std::ifstream in(settingsFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Loads a fresh record from a file holding `text`.
    Settings loadFrom(const std::string& text) const {
        writeSettingsFile(text);
        Settings settings;
        settings.load();
        return settings;
    }

    std::filesystem::path root;
};

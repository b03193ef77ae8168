// Replacing installed files with verified new ones, the running program file
// included, and the clean-up at the next start.
//
// Each replaced file is first set aside as <path>.alt, then the new file takes
// its name. The set-aside files may still be in use (the running program), so
// they are listed in "update-alt.txt" and deleted by cleanup() at the next start.
//
// An installation can be cut short anywhere by a crash, a kill or a power loss.
// So before the first move its plan, the journal, is on the disk: every target
// with whether an old file is set aside for it. While "update-journal.txt"
// exists the installation is unfinished, and cleanup() puts the previous files
// back. The journal is removed only after every new file and the list of
// set-aside files are on the disk: that removal is the moment the new release
// takes over. A roll-back at a start may find the new program running (it
// started because its file was already in place): it renames it aside first.
//
// Index of this file
// - Journal: entries, writing and reading
// - Roll back
// - Interface: installFiles, cleanup

#include "update/update.h"

#include <fstream>
#include <set>

#include "platform/files.h"

namespace update {

namespace fs = std::filesystem;

namespace {

const char* const STAGING_NAME = "update-neu";
const char* const ALT_LIST_NAME = "update-alt.txt";
const char* const JOURNAL_NAME = "update-journal.txt";
const char* const JOURNAL_TEMP_NAME = "update-journal.tmp";
const std::string_view HAD_OLD_TAG = "alt ";  // an old file is set aside for this target
const std::string_view NEW_TAG = "neu ";      // the target did not exist before

fs::path oldPath(const fs::path& target) {
    fs::path old = target;
    old += ALT_SUFFIX;  // "prog.exe" becomes "prog.exe.alt"
    return old;
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string replaceFailed(const std::string& path) { return "Die Datei " + path + " lässt sich nicht ersetzen."; }

//------------------------------------------------------------------------------
// Journal
//------------------------------------------------------------------------------

struct Entry {
    std::string path;  // relative to the installation folder, as in the manifest
    bool hadOld = false;
};

bool writeJournal(const fs::path& installDir, const std::vector<Entry>& entries) {
    fs::path temp = installDir / JOURNAL_TEMP_NAME;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const Entry& entry : entries) out << (entry.hadOld ? HAD_OLD_TAG : NEW_TAG) << entry.path << '\n';
        out.close();
        if (!out) return false;
    }
    std::error_code error;
    if (!platform::syncFile(temp)) return false;
    fs::rename(temp, installDir / JOURNAL_NAME, error);  // the journal exists whole or not at all
    return !error && platform::syncFolder(installDir);
}

// Lines that are not a tag and a safe path are skipped: nothing outside the
// folder is ever touched.
std::vector<Entry> readJournal(const fs::path& file) {
    std::vector<Entry> entries;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        bool hadOld = line.starts_with(HAD_OLD_TAG);
        if (!hadOld && !line.starts_with(NEW_TAG)) continue;
        std::string path = line.substr(HAD_OLD_TAG.size());
        if (safePath(path)) entries.push_back({path, hadOld});
    }
    return entries;
}

//------------------------------------------------------------------------------
// Roll back
//------------------------------------------------------------------------------

// Appends set-aside files to the list that later starts work through, and
// puts it on the disk. An unwritable list loses only the deletion of old
// files, never an installation.
bool appendAltList(const fs::path& installDir, const std::vector<std::string>& names) {
    fs::path list = installDir / ALT_LIST_NAME;
    {
        std::ofstream out(list, std::ios::binary | std::ios::app);
        if (!out) return false;
        for (const std::string& name : names) out << name << '\n';
        out.close();
        if (!out) return false;
    }
    return platform::syncFile(list);
}

// Takes a new file out of its place when it can be neither replaced nor
// removed: Windows refuses both for a running program (the new program that
// started after a cut-short installation) but lets it be renamed. Its new name
// is on the list of files to delete before the rename, so whatever happens
// next, a later start deletes it once it no longer runs. No release names a
// file "<path>.alt", so "<path>.alt.alt" is never an entry's own ".alt" file.
bool setAside(const fs::path& installDir, const std::string& path) {
    const std::string asideName = path + std::string(ALT_SUFFIX) + std::string(ALT_SUFFIX);
    const fs::path aside = installDir / fs::u8path(asideName);
    std::error_code error;
    fs::remove(aside, error);  // left by an earlier roll-back
    if (present(aside) || !appendAltList(installDir, {asideName})) return false;
    fs::rename(installDir / fs::u8path(path), aside, error);
    return !error;
}

// Puts the previous file of each entry back, newest first. Before the journal
// was written no ".alt" file of these targets existed, so an ".alt" file now
// means the move happened. Safe to run again after it was cut short itself.
// True when every previous file is back.
bool rollBack(const fs::path& installDir, const std::vector<Entry>& entries) {
    bool complete = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        fs::path target = installDir / fs::u8path(entry->path);
        std::error_code error;
        if (entry->hadOld) {
            if (present(oldPath(target))) {
                fs::rename(oldPath(target), target, error);  // replaces the new file
                if (error && present(target) && setAside(installDir, entry->path)) {
                    error.clear();
                    fs::rename(oldPath(target), target, error);
                }
            }
        } else if (present(target)) {
            fs::remove(target, error);
            if (error && setAside(installDir, entry->path)) error.clear();
        }
        if (error) complete = false;
    }
    platform::syncFolder(installDir);
    if (!complete) return false;
    std::error_code error;
    fs::remove(installDir / JOURNAL_NAME, error);
    return !error;
}

// Before the journal is written: the entries with whether a file is in place,
// and no leftover ".alt" file of an earlier update in the way of the new ones.
bool plan(const fs::path& installDir, const std::vector<File>& files, std::vector<Entry>& entries,
          std::string& error) {
    for (const File& file : files) {
        fs::path target = installDir / fs::u8path(file.path);
        Entry entry{file.path, present(target)};
        if (entry.hadOld) {
            std::error_code ignored;
            fs::remove(oldPath(target), ignored);
            if (present(oldPath(target))) {
                error = replaceFailed(file.path);
                return false;
            }
        }
        entries.push_back(entry);
    }
    return true;
}

// The new files on the disk with their final permissions before they move.
bool prepareSources(const fs::path& stagingDir, const std::vector<File>& files, std::string& error) {
    for (const File& file : files) {
        fs::path source = stagingDir / fs::u8path(file.path);
        std::error_code ignored;
        if (!safePath(file.path) || !fs::is_regular_file(source, ignored)) {
            error = "Eine geladene Datei fehlt: " + file.path;
            return false;
        }
        if (file.executable) {
            fs::permissions(source, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ignored);
        }
        if (!platform::syncFile(source)) {
            error = replaceFailed(file.path);
            return false;
        }
    }
    return true;
}

void syncTargetFolders(const fs::path& installDir, const std::vector<Entry>& entries) {
    std::set<fs::path> folders{installDir};
    for (const Entry& entry : entries) folders.insert((installDir / fs::u8path(entry.path)).parent_path());
    for (const fs::path& folder : folders) platform::syncFolder(folder);
}

}  // namespace

//------------------------------------------------------------------------------
// Interface
//------------------------------------------------------------------------------

bool installFiles(const fs::path& installDir, const fs::path& stagingDir, const std::vector<File>& files,
                  std::string& error) {
    std::vector<Entry> entries;
    if (!prepareSources(stagingDir, files, error) || !plan(installDir, files, entries, error)) return false;
    if (!writeJournal(installDir, entries)) {
        std::error_code ignored;
        fs::remove(installDir / JOURNAL_TEMP_NAME, ignored);
        error = "Das Update lässt sich nicht speichern. Ist der Ordner des Spiels schreibgeschützt?";
        return false;
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        fs::path source = stagingDir / fs::u8path(entries[i].path);
        fs::path target = installDir / fs::u8path(entries[i].path);
        std::error_code moveError;
        fs::create_directories(target.parent_path(), moveError);
        moveError.clear();
        if (entries[i].hadOld) fs::rename(target, oldPath(target), moveError);
        if (!moveError) fs::rename(source, target, moveError);
        if (moveError) {
            error = replaceFailed(entries[i].path);
            rollBack(installDir, std::vector<Entry>(entries.begin(), entries.begin() + static_cast<long>(i) + 1));
            return false;
        }
    }

    syncTargetFolders(installDir, entries);
    std::vector<std::string> replaced;
    for (const Entry& entry : entries)
        if (entry.hadOld) replaced.push_back(entry.path + std::string(ALT_SUFFIX));
    appendAltList(installDir, replaced);
    std::error_code ignored;
    fs::remove(installDir / JOURNAL_NAME, ignored);  // the new release takes over here
    platform::syncFolder(installDir);
    fs::remove_all(stagingDir, ignored);
    return true;
}

bool unfinishedInstallation(const fs::path& installDir) { return present(installDir / JOURNAL_NAME); }

bool cleanup(const fs::path& installDir) {
    std::error_code ignored;
    fs::remove(installDir / JOURNAL_TEMP_NAME, ignored);  // cut short before the journal was complete
    bool rolledBack = false;
    bool settled = true;
    fs::path journal = installDir / JOURNAL_NAME;
    if (present(journal)) {
        rolledBack = true;
        settled = rollBack(installDir, readJournal(journal));
    }
    fs::remove_all(installDir / STAGING_NAME, ignored);
    // While a roll-back is unfinished the listed ".alt" files may be the only
    // copies of the previous release.
    if (!settled) return false;

    fs::path listFile = installDir / ALT_LIST_NAME;
    std::ifstream list(listFile, std::ios::binary);
    if (!list) return rolledBack;
    bool complete = true;
    std::string line;
    while (std::getline(list, line)) {
        if (!safePath(line) || line.size() <= ALT_SUFFIX.size() || !line.ends_with(ALT_SUFFIX)) continue;
        fs::path file = installDir / fs::u8path(line);
        std::error_code error;
        if (fs::is_regular_file(file, error)) {
            fs::remove(file, error);
            if (error) complete = false;  // still in use: the next start tries again
        }
    }
    list.close();
    if (complete) fs::remove(listFile, ignored);
    return rolledBack;
}

}  // namespace update

/*
 * Decides whether an offline run can start, going from the archive's own error to its members and
 * then to the script, and stopping at the first problem. The member check opens a second
 * RarArchive over the bytes the FileSystem already holds, so it leaves the script reader
 * untouched. Each failure becomes one line of text for the caller, except where the reader has
 * already reported its own.
 */
#include "offline/OfflineData.h"

#include "app/Application.h"
#include "data/FileSystem.h"
#include "data/RarArchive.h"

#include <algorithm>

namespace dp {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Returns an empty string when there is nothing to complain of, which includes having no archive
// data at all. Extracted bytes are dropped after each member; only the status counts.
std::string archiveProblem(const FileSystem& files, const std::string& path, const char* password) {
    if (!files.archiveData()) return {};
    RarArchive archive;
    // A listing error other than NotArchive is held back until the members listed so far have been
    // tried, because a member's failure names the place more exactly.
    const FileCause listing =
        archive.open(files.archiveData(), std::size_t(std::max(files.archiveSize(), 0)));
    if (listing == FileCause::NotArchive)
        return "the archive " + quoted(path) + " is not a RAR archive";
    bool encryptedChecked = false; // an encrypted member extracted: the password is right
    for (std::size_t i = 0; i < archive.entries().size(); ++i) {
        const RarEntry& entry = archive.entries()[i];
        if (entry.directory) continue;
        RarBytes bytes;
        std::size_t size = 0;
        const FileCause status = archive.extract(i, password, bytes, size);
        if (status == FileCause::None) {
            encryptedChecked = encryptedChecked || entry.encrypted;
            continue;
        }
        // An encrypted member that does not check cannot be told from damage by the archive;
        // before any encrypted member has checked, the password is the likely cause.
        if (status == FileCause::NeedPassword)
            return "the archive " + quoted(path) + " is encrypted and no password was given";
        // If the first encrypted member fails its checksum, the password is blamed; if one has
        // already extracted and the third fails, the password is proven and the member is called
        // damaged.
        if (entry.encrypted && !encryptedChecked &&
            (status == FileCause::BadChecksum || status == FileCause::BadData))
            return "wrong password for the archive " + quoted(path) + " (member " +
                   quoted(entry.name) + " does not check)";
        return "the archive " + quoted(path) + " is damaged: member " + quoted(entry.name) + ": " +
               fileErrorText({status});
    }
    if (listing != FileCause::None)
        return "the archive " + quoted(path) + " is damaged: " + fileErrorText({listing});
    return {};
}

} // namespace

OfflineDataCheck checkOfflineData(FileSystem& scriptFiles, const std::string& archivePath,
                                  const char* password, const char* scriptName) {
    const FileError& archive = scriptFiles.archiveError();
    if (archive.refused())
        return {false,
                "cannot read the archive " + quoted(archivePath) + ": " + fileErrorText(archive)};
    std::string why = archiveProblem(scriptFiles, archivePath, password);
    if (!why.empty()) return {false, why};

    FileReader& reader = scriptFiles.reader();
    // The empty braces give the struct's defaults: usable, with no reason.
    if (reader.open(scriptName, Application::kMaxScriptBytes)) return {};
    if (reader.error().refused()) return {false, {}}; // reported by the reader
    if (scriptFiles.archiveData())
        return {false, "cannot read " + quoted(scriptName) + ": not in the archive " +
                           quoted(archivePath)};
    return {false,
            "cannot read " + quoted(scriptName) + ": " + fileErrorText({FileCause::Missing})};
}

} // namespace dp

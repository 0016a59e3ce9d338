// Offline runs (--capture, --benchmark) must not turn unreadable data into black frames that
// are then reported as success. Before one starts, the data it plays is checked: an archive that
// is there must be readable, a RAR archive, and every member must extract with the password
// given (so a wrong password or a damaged member shows here, not as a missing texture later);
// the script must be readable.
#pragma once

#include <string>

namespace dp {

class FileSystem;

struct OfflineDataCheck {
    bool usable = true;
    std::string why; // one line; empty when the file reader has printed the reason itself
};

// `archivePath` is the archive's name as the user knows it (for the message); `scriptFiles`
// has been opened on it with `password`.
OfflineDataCheck checkOfflineData(FileSystem& scriptFiles, const std::string& archivePath,
                                  const char* password, const char* scriptName);

} // namespace dp

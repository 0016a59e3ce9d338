// Why a file or an archive member could not be had: one kind from the archive's own reading and
// the file systems up to the callers' messages, and the one function that words it.
//
// The archive tells what it found (a damaged header, a checksum that does not match); the
// reader that looks a member up adds what it can judge (an encrypted member that does not check
// is taken for a wrong password); a file system's open by name adds what its message needs (the
// budget, whether there was an archive at all). Nothing is mapped into another kind on the way.
#pragma once

#include <cstdint>
#include <string>

namespace dp {

enum class FileCause {
    None,
    // A file on disk (the archive file too), or a member over its reader's budget.
    Missing,    // ENOENT, or a path through a non-directory: the silent case
    Unreadable, // the open, the size or a read failed
    NotRegular, // a FIFO, a device or a directory: refused at once, never waited on
    TooLarge,   // over the caller's budget (`limit`)
    // The archive's reading.
    NotArchive,         // no RAR signature at offset 0 (also self-extracting archives)
    Truncated,          // a header or a member's data runs past the end of the archive
    BadHeader,          // a header's sizes or CRC do not check
    MultiVolume,        // part of a volume set: not supported
    EncryptedHeaders,   // RAR 3.x header encryption: not supported
    NotFound,           // no member of that name (directories never match)
    UnsupportedVersion, // unpack version the reader has no decoder or cipher for
    UnsupportedMethod,  // a packing method that is neither stored nor 1..5
    MemberTooLarge,     // unknown unpacked size, or above the decoder's cap
    NeedPassword,       // encrypted member and no password given
    BadData,            // the decoder refused the packed data
    BadChecksum,        // CRC mismatch: damaged data or a wrong password
    OutOfMemory,
    // The member reader's judgement: an encrypted member that does not check (the archive
    // cannot tell a wrong password from damage).
    WrongPassword,
};

struct FileError {
    FileCause cause = FileCause::None;
    int error = 0;          // the errno behind Missing or Unreadable (0: the cause's usual one)
    std::int64_t limit = 0; // the budget that TooLarge names
    bool inArchive = false; // met reading an archive member (not a file on disk)
    // A file system's open of a name: worded for whoever reads the presentation's files ("the
    // archive has no member of that name"), not as the archive's own finding ("no such member").
    bool byName = false;
    bool noArchive = false; // byName and Missing: no archive file either, only loose files

    bool failed() const { return cause != FileCause::None; }
    // A file that is there but will not be read (its reader says so in a notice).
    bool refused() const {
        return cause == FileCause::Unreadable || cause == FileCause::NotRegular ||
               cause == FileCause::TooLarge;
    }
};

// A few words for a message, never holding a password: "Permission denied", "larger than N
// bytes", "damaged header", "the archive password is wrong, or the archive is damaged".
std::string fileErrorText(const FileError& error);

} // namespace dp

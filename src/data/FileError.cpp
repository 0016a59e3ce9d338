/*
 * Turns a FileError into the words a message shows. fileErrorText first settles the causes that
 * read the same in every context, then lets byName choose the wording: openedByName speaks to
 * someone who asked a file system for a name, archiveFinding repeats what reading the archive
 * found. The order of those tests decides which cases the two helpers can receive.
 */
#include "data/FileError.h"

#include <cerrno>
#include <cstring>

namespace dp {

namespace {

// What the archive itself found, as its tools print it after a member's name.
const char* archiveFinding(FileCause cause) {
    switch (cause) {
    case FileCause::NotArchive:
        return "not a RAR archive";
    case FileCause::Truncated:
        return "unexpected end of archive";
    case FileCause::BadHeader:
        return "damaged header";
    case FileCause::MultiVolume:
        return "multi-volume archives are not supported";
    case FileCause::EncryptedHeaders:
        return "encrypted headers are not supported";
    case FileCause::NotFound:
        return "no such member";
    case FileCause::UnsupportedVersion:
        return "unsupported unpack version";
    case FileCause::UnsupportedMethod:
        return "unsupported packing method";
    case FileCause::MemberTooLarge:
        return "member too large";
    case FileCause::NeedPassword:
        return "member is encrypted and no password was given";
    case FileCause::BadData:
        return "damaged packed data";
    case FileCause::BadChecksum:
        return "checksum error (damaged data or wrong password)";
    case FileCause::OutOfMemory:
        return "out of memory";
    case FileCause::WrongPassword:
        return "wrong password";
    // None, Missing and the three causes of a refused file do not get here: fileErrorText answers
    // them first.
    default:
        return "unknown error";
    }
}

// Why a file system could not open a name, for the notice or the checker's hint: the archive's
// findings come in the few classes its reader can act on.
std::string openedByName(const FileError& e) {
    switch (e.cause) {
    case FileCause::None:
        return "opened";
    case FileCause::Missing:
        return e.noArchive ? "no archive, and no loose file of that name" : "no file of that name";
    case FileCause::NotFound:
        return "the archive has no member of that name";
    case FileCause::NotArchive:
        return "the archive file is not a RAR archive";
    case FileCause::NeedPassword:
        return "the archive is encrypted and no password was given: set DEMOPLAYER_PASSWORD or "
               "use --password-file";
    case FileCause::WrongPassword:
        return "the archive password is wrong, or the archive is damaged";
    // Truncated, BadHeader, MultiVolume and BadChecksum, among others, share this one sentence.
    default:
        return "the archive is damaged or in a form this player does not read";
    }
}

} // namespace

std::string fileErrorText(const FileError& e) {
    switch (e.cause) {
    case FileCause::Unreadable:
        // An error of 0 means that no errno was kept, as in the errors FileReader::fail stores;
        // EIO then stands in.
        return std::strerror(e.error ? e.error : EIO);
    case FileCause::NotRegular:
        return "not a regular file";
    case FileCause::TooLarge:
        return "larger than " + std::to_string(e.limit) + " bytes";
    default:
        break;
    }
    // Must come before the tests for None and Missing below, since openedByName has its own words
    // for both.
    if (e.byName) return openedByName(e);
    if (e.cause == FileCause::None) return "ok";
    if (e.cause == FileCause::Missing) return std::strerror(e.error ? e.error : ENOENT);
    return archiveFinding(e.cause);
}

} // namespace dp

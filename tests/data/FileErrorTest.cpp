#include "data/FileError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace dp {
namespace {

// Every cause in both wordings: as the archive's own finding (its tools print it after a
// member's name) and as a file system's open by name says it to whoever reads the presentation.
TEST(FileErrorText, EachCauseHasItsWordsInBothWordings) {
    const std::string damaged = "the archive is damaged or in a form this player does not read";
    struct Case {
        FileCause cause;
        const char* finding;
        std::string byName;
    };
    const Case cases[] = {
        {FileCause::None, "ok", "opened"},
        {FileCause::Missing, "No such file or directory", "no file of that name"},
        {FileCause::Unreadable, "Input/output error", "Input/output error"},
        {FileCause::NotRegular, "not a regular file", "not a regular file"},
        {FileCause::TooLarge, "larger than 4096 bytes", "larger than 4096 bytes"},
        {FileCause::NotArchive, "not a RAR archive", "the archive file is not a RAR archive"},
        {FileCause::Truncated, "unexpected end of archive", damaged},
        {FileCause::BadHeader, "damaged header", damaged},
        {FileCause::MultiVolume, "multi-volume archives are not supported", damaged},
        {FileCause::EncryptedHeaders, "encrypted headers are not supported", damaged},
        {FileCause::NotFound, "no such member", "the archive has no member of that name"},
        {FileCause::UnsupportedVersion, "unsupported unpack version", damaged},
        {FileCause::UnsupportedMethod, "unsupported packing method", damaged},
        {FileCause::MemberTooLarge, "member too large", damaged},
        {FileCause::NeedPassword, "member is encrypted and no password was given",
         "the archive is encrypted and no password was given: set DEMOPLAYER_PASSWORD or use "
         "--password-file"},
        {FileCause::BadData, "damaged packed data", damaged},
        {FileCause::BadChecksum, "checksum error (damaged data or wrong password)", damaged},
        {FileCause::OutOfMemory, "out of memory", damaged},
        {FileCause::WrongPassword, "wrong password",
         "the archive password is wrong, or the archive is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        FileError error{c.cause, 0, 4096};
        EXPECT_EQ(fileErrorText(error), c.finding);
        error.byName = true;
        EXPECT_EQ(fileErrorText(error), c.byName);
    }
}

// What else the words need: the errno behind a disk failure, and whether a name was missing
// with no archive either.
TEST(FileErrorText, TheErrnoAndAMissingArchiveChangeTheWords) {
    struct Case {
        FileError error;
        const char* text;
    };
    const Case cases[] = {
        {{FileCause::Unreadable, EACCES}, "Permission denied"},
        {{FileCause::Missing, ENOTDIR}, "Not a directory"},
        {{FileCause::Missing, 0, 0, false, true, true},
         "no archive, and no loose file of that name"},
        // Only a missing name is told apart by the archive's absence.
        {{FileCause::NotFound, 0, 0, true, true, true}, "the archive has no member of that name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileErrorText(c.error), c.text);
}

} // namespace
} // namespace dp

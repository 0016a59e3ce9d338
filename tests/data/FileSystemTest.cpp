/*
 * Checks how a FileSystem is opened over a folder or a RAR archive, and how the FileReader it owns
 * then finds, loads and steps through one file at a time. The tests run against real files: a
 * scratch folder, fixture archives, and archives packed on the spot with rarWriteArchive. A test
 * first opens the file system, which sets the reader's mode and prefix, then opens a name through
 * the reader and looks at its bytes, cursor and error. An archive that cannot be opened leaves the
 * reader on loose files, so several tests change the working directory to control what a bare name
 * finds.
 */
#include "data/FileSystem.h"
#include "data/RarWriter.h"
#include "support/Fixtures.h"
#include "support/ResourceLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace dp {
namespace {

namespace fs = std::filesystem;

// A scratch folder of small files, removed afterwards.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer. When
        // it fails, path_ stays empty, and the DirectoryFileSystem fixture asserts on that before
        // it touches the disk.
        std::string pattern = (fs::temp_directory_path() / "dp_fs_XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // The slash belongs to the prefix because FileSystem joins prefix and name without adding one.
    std::string prefix() const { return path_.string() + "/"; }
    void write(const std::string& name, const std::string& bytes) const {
        fs::create_directories((path_ / name).parent_path());
        // The temporary stream is closed at the end of this statement, so the bytes have left its
        // buffer before a reader opens the file. Writing a name again replaces the old contents.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

  private:
    fs::path path_;
};

// Runs a test body with the working directory somewhere else, and puts it back.
class WorkingDir {
  public:
    // The old directory is saved in the initializer, before the change. Declare this object after
    // the TempDir it enters: it is then destroyed first, and the process has left the folder when
    // the folder is removed.
    explicit WorkingDir(const fs::path& to) : previous_(fs::current_path()) {
        fs::current_path(to);
    }
    ~WorkingDir() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

std::string takeLine(FileReader& reader, int maxLength = 256) {
    std::unique_ptr<char, decltype(&std::free)> line(reader.readLine(maxLength), &std::free);
    return line ? std::string(line.get()) : std::string("<none>");
}

std::string contents(const FileReader& reader) {
    return reader.data() ? std::string(reinterpret_cast<const char*>(reader.data()),
                                       std::size_t(reader.size()))
                         : std::string("<none>");
}

// Starts a test in directory mode on a fresh scratch folder, with the folder as prefix, so names
// given to the reader are relative to it.
class DirectoryFileSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty prefix and reaches files elsewhere.
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(files.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr));
    }
    FileReader& reader() { return files.reader(); }
    // Puts `bytes` in a file and opens it through the reader.
    void load(const std::string& bytes) {
        dir.write("file.bin", bytes);
        // ASSERT returns from load() alone. The calling test is marked as failed but carries on
        // with its next line.
        ASSERT_TRUE(reader().open("file.bin"));
    }

    // Members are destroyed in reverse order, so the file system goes before the folder it reads
    // from.
    TempDir dir;
    FileSystem files;
};

// File system and reader have separate modes. Without an archive the file system reports -1, while
// its reader already stands at 0, directory mode, with an empty prefix.
TEST(FileSystem, StartsClosedWithAnEmptyDirectoryReader) {
    FileSystem files;
    EXPECT_EQ(files.mode(), -1);
    EXPECT_EQ(files.archiveSize(), -1);
    EXPECT_EQ(files.reader().mode(), 0);
    EXPECT_EQ(files.reader().data(), nullptr);
    EXPECT_EQ(files.reader().size(), 0);
    EXPECT_EQ(files.reader().position(), 0);
    EXPECT_STREQ(files.reader().prefix(), "");
}

TEST(FileSystem, RejectsUnknownModes) {
    FileSystem files;
    // The accepted modes are 0 and 2, so -1, 1 and 3 are the values right beside them.
    for (int mode : {-1, 1, 3, 1000})
        EXPECT_FALSE(files.open(mode, "x", nullptr)) << mode;
}

// The two files differ by where the slash falls: prefix "data/" plus "script.txt" gives
// data/script.txt, while prefix "data" gives datascript.txt. If a separator were added, the second
// open would find the first file.
TEST_F(DirectoryFileSystem, PrefixAndNameAreJoinedWithoutSeparator) {
    dir.write("data/script.txt", "with slash");
    dir.write("datascript.txt", "without");
    ASSERT_TRUE(files.open(FileSystem::kDirectory, (dir.prefix() + "data/").c_str(), nullptr));
    ASSERT_TRUE(reader().open("script.txt"));
    EXPECT_EQ(contents(reader()), "with slash");
    ASSERT_TRUE(files.open(FileSystem::kDirectory, (dir.prefix() + "data").c_str(), nullptr));
    ASSERT_TRUE(reader().open("script.txt"));
    EXPECT_EQ(contents(reader()), "without");
    EXPECT_EQ(files.mode(), -1) << "directory mode leaves the file system's own mode alone";
}

// Loose files follow the archive's rule: case does not matter and '\\' is '/'.
TEST_F(DirectoryFileSystem, NamesMatchWithoutCaseAndWithEitherSlash) {
    // a.mod and A.mod must exist side by side, so the temporary folder has to be on a
    // case-sensitive file system; otherwise the second write would replace the first.
    dir.write("Textures/Title.PNG", "title");
    dir.write("Music/a.mod", "lower");
    dir.write("Music/A.mod", "upper");
    dir.write("plain.txt", "plain");
    struct Case {
        const char* name;
        const char* expected; // null: not found
    };
    // An exact spelling picks its own file even when another differs by case alone. "music/A.MOD"
    // equals neither name exactly, and the upper-case file is the one expected. A path that goes
    // on below a file counts as missing. An underscore does not stand for a slash here, although
    // the archive test below accepts it in member names.
    const Case cases[] = {
        {"Textures/Title.PNG", "title"},  {"textures/title.png", "title"},
        {"TEXTURES\\TITLE.png", "title"}, {"textures\\Title.PNG", "title"},
        {"Music/a.mod", "lower"},         {"Music/A.mod", "upper"},
        {"music/A.MOD", "upper"},         {"plain.txt", "plain"},
        {"PLAIN.TXT", "plain"},           {"textures/title.png/x", nullptr},
        {"textures_title.png", nullptr},  {"texture/title.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected) {
            EXPECT_FALSE(reader().open(c.name));
            EXPECT_EQ(reader().error().cause, FileCause::Missing);
            EXPECT_FALSE(reader().error().inArchive);
            continue;
        }
        ASSERT_TRUE(reader().open(c.name));
        EXPECT_EQ(contents(reader()), c.expected);
        EXPECT_EQ(reader().error().cause, FileCause::None);
    }
}

// A line ends at a carriage return, which is returned with it. A line feed is an ordinary
// character, so "a\r\nb\r\n" splits into "a\r", "\nb\r" and a last "\n". A zero byte also ends a
// line but is dropped.
TEST_F(DirectoryFileSystem, ReadLineKeepsCarriageReturnsAndLineFeeds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines; // what successive calls return, the last one <none>
    };
    // The sample with the zero byte gives its length of 5 explicitly; built from the literal
    // alone, the string would stop after "ab".
    const Case cases[] = {
        {"CR LF ends", std::string("a\r\nb\r\n"), {"a\r", "\nb\r", "\n", "<none>"}},
        {"no final line end", "first\rlast", {"first\r", "last", "<none>"}},
        {"LF alone is no line end", "a\nb\n", {"a\nb\n", "<none>"}},
        {"empty first line", "\rnext", {"<none>", "next", "<none>"}},
        {"zero byte ends a line", std::string("ab\0cd", 5), {"ab", "cd", "<none>"}},
        {"blanks stay", "  x \r", {"  x \r", "<none>"}},
        {"empty file", "", {"<none>", "<none>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file and opens it again, which puts the cursor back to the
        // start.
        load(c.bytes);
        for (const std::string& expected : c.lines)
            EXPECT_EQ(takeLine(reader()), expected);
    }
}

// maxLength does not cut a line: 1000 characters plus the carriage return come back under a
// maximum of 256, and the four of "tail" under a maximum of 2.
TEST_F(DirectoryFileSystem, LineLongerThanTheMaximumComesBackWhole) {
    const std::string longLine(1000, 'x');
    load(longLine + "\rtail");
    EXPECT_EQ(takeLine(reader(), 256), longLine + "\r");
    EXPECT_EQ(takeLine(reader(), 2), "tail");
}

TEST_F(DirectoryFileSystem, ReadLineWithoutDataIsNone) {
    EXPECT_EQ(takeLine(reader()), "<none>");
}

TEST_F(DirectoryFileSystem, NextCharStopsAtTheEnd) {
    load("xy");
    EXPECT_EQ(reader().nextChar(), 'x');
    EXPECT_EQ(reader().nextChar(), 'y');
    EXPECT_EQ(reader().position(), 2);
    // At the end nextChar returns 0 and leaves the cursor alone, so position() cannot run past
    // size().
    EXPECT_EQ(reader().nextChar(), 0);
    EXPECT_EQ(reader().position(), 2);
}

TEST_F(DirectoryFileSystem, ReadCopiesWhatIsLeft) {
    // Fourteen bytes read in tens: 10, then the 4 that are left, then 0. With nothing left, a null
    // buffer gives 0 as well.
    load("0123456789abcd");
    char buffer[10] = {};
    EXPECT_EQ(reader().read(buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(reader().read(buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(reader().read(buffer, 10), 0);
    EXPECT_EQ(reader().read(nullptr, 10), 0);
}

// Reads and character reads share one cursor; a length of zero or below takes nothing.
TEST_F(DirectoryFileSystem, ReadAndNextCharContinueEachOther) {
    load("0123456789");
    char buffer[4] = {};
    EXPECT_EQ(reader().nextChar(), '0');
    EXPECT_EQ(reader().read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "123");
    // One byte from nextChar and three from read put the shared cursor at 4, so the next character
    // is '4'. The two empty reads in between must not move it.
    EXPECT_EQ(reader().position(), 4);
    EXPECT_EQ(reader().read(buffer, 0), 0);
    EXPECT_EQ(reader().read(buffer, -5), 0);
    EXPECT_EQ(reader().position(), 4);
    EXPECT_EQ(reader().nextChar(), '4');
    ASSERT_TRUE(reader().close());
    // The cursor stands at 5 of 10 and close() keeps these counters, so the read must yield
    // nothing because the data is gone, not because the counters say so.
    EXPECT_EQ(reader().read(buffer, 4), 0);
}

TEST_F(DirectoryFileSystem, OpeningTheNextFileReplacesTheFirst) {
    dir.write("one.txt", "first file");
    dir.write("two.txt", "second");
    ASSERT_TRUE(reader().open("one.txt"));
    // Moves the cursor off zero, so that the check below proves that opening the second file
    // resets it.
    reader().nextChar();
    ASSERT_TRUE(reader().open("two.txt"));
    EXPECT_EQ(contents(reader()), "second");
    EXPECT_EQ(reader().position(), 0);
    EXPECT_EQ(reader().nextChar(), 's');
}

TEST_F(DirectoryFileSystem, FailedOpenLeavesNoFile) {
    // A file is loaded first so that the failing open has something to drop. After the failure the
    // old data must not be readable under the new name.
    load("something");
    EXPECT_FALSE(reader().open("missing.txt"));
    EXPECT_EQ(reader().data(), nullptr);
    EXPECT_EQ(reader().nextChar(), 0);
    load("again");
    EXPECT_FALSE(reader().open(nullptr));
    EXPECT_EQ(reader().data(), nullptr);
    // The name alone has 600 characters, so it exceeds the limit whatever the length of the
    // temporary prefix.
    EXPECT_FALSE(reader().open(std::string(600, 'n').c_str())) << "path longer than 511";
}

// close() returns true when it released a file and false when there was none. Position 1 and size
// 3 stay readable afterwards, so these counters do not tell whether a file is loaded; data() does.
TEST_F(DirectoryFileSystem, CloseReleasesOnceAndKeepsTheCounters) {
    load("abc");
    reader().nextChar();
    EXPECT_TRUE(reader().close());
    EXPECT_EQ(reader().data(), nullptr);
    EXPECT_EQ(reader().position(), 1);
    EXPECT_EQ(reader().size(), 3);
    EXPECT_FALSE(reader().close());
    EXPECT_EQ(reader().nextChar(), 0);
}

TEST_F(DirectoryFileSystem, MissingArchiveFallsBackToBareNamesOnDisk) {
    dir.write("script.txt", "loose file");
    // The fresh file system has an empty prefix, so after the fallback a bare name is looked up in
    // the working directory. This puts script.txt there.
    WorkingDir cwd(dir.path());
    FileSystem fresh;
    // A false result still leaves a usable object: the reader is in directory mode and serves
    // loose files.
    EXPECT_FALSE(fresh.open(FileSystem::kArchive, "data.pak", "secret"));
    EXPECT_EQ(fresh.mode(), -1);
    EXPECT_EQ(fresh.archiveSize(), -1);
    EXPECT_EQ(fresh.reader().mode(), 0);
    ASSERT_TRUE(fresh.reader().open("script.txt"));
    EXPECT_EQ(contents(fresh.reader()), "loose file");
}

TEST_F(DirectoryFileSystem, FallbackKeepsTheCurrentPrefix) {
    dir.write("sub/x.txt", "under the prefix");
    ASSERT_TRUE(files.open(FileSystem::kDirectory, (dir.prefix() + "sub/").c_str(), nullptr));
    // The failed archive open changes neither the reader's mode nor its prefix, so "x.txt" still
    // means sub/x.txt.
    EXPECT_FALSE(files.open(FileSystem::kArchive, (dir.prefix() + "none.pak").c_str(), nullptr));
    ASSERT_TRUE(reader().open("x.txt"));
    EXPECT_EQ(contents(reader()), "under the prefix");
}

// Archive mode over a genuine archive whose stored members need no decompression.
class ArchiveFileSystem : public ::testing::Test {
  protected:
    static std::string fixture(const char* name) {
        return (test::fixturesDir() / "rar" / name).string();
    }
};

TEST_F(ArchiveFileSystem, ServesMembersByTheNameRule) {
    DP_REQUIRE_FIXTURES("rar/libarchive/test_read_format_rar.rar");
    FileSystem files;
    const std::string path = fixture("libarchive/test_read_format_rar.rar");
    ASSERT_TRUE(files.open(FileSystem::kArchive, path.c_str(), nullptr));
    EXPECT_EQ(files.mode(), 2);
    // archiveSize() is the size in bytes of the archive file itself, not of its unpacked members.
    EXPECT_EQ(files.archiveSize(), std::int32_t(fs::file_size(path)));
    EXPECT_EQ(files.reader().mode(), 2);
    // Three spellings of one member: case is ignored, and backslash, slash and underscore match
    // one another.
    for (const char* name : {"testdir\\test.txt", "testdir/test.txt", "TESTDIR_TEST.TXT"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(files.reader().open(name));
        EXPECT_EQ(contents(files.reader()), "test text document\r\n");
        EXPECT_EQ(files.reader().position(), 0);
    }
    EXPECT_FALSE(files.reader().open("testdir")) << "directories are not files";
    EXPECT_FALSE(files.reader().open("missing.txt"));
    EXPECT_EQ(files.reader().data(), nullptr);
    // A failed open sets the size to 0, whereas close() on the reader keeps it.
    EXPECT_EQ(files.reader().size(), 0);
}

TEST_F(ArchiveFileSystem, KeepsItsOwnCopyOfThePassword) {
    DP_REQUIRE_FIXTURES("rar/junrar/rar20-password-stored.rar");
    FileSystem files;
    std::string password = "password";
    ASSERT_TRUE(files.open(FileSystem::kArchive,
                           fixture("junrar/rar20-password-stored.rar").c_str(), password.c_str()));
    // The new text has the same eight characters' length, so the string keeps its buffer and
    // overwrites it. A file system that had kept the caller's pointer would now decrypt with the
    // x's.
    password.assign("xxxxxxxx");
    ASSERT_TRUE(files.reader().open("SECRET.TXT"));
    EXPECT_EQ(files.reader().size(), 87);

    // A wrong or absent password does not stop this archive from opening; it shows when the
    // encrypted member is opened.
    FileSystem wrong;
    ASSERT_TRUE(wrong.open(FileSystem::kArchive,
                           fixture("junrar/rar20-password-stored.rar").c_str(), "passwort"));
    EXPECT_FALSE(wrong.reader().open("SECRET.TXT"));
    FileSystem none;
    ASSERT_TRUE(none.open(FileSystem::kArchive, fixture("junrar/rar20-password-stored.rar").c_str(),
                          nullptr));
    EXPECT_FALSE(none.reader().open("SECRET.TXT"));
}

TEST_F(ArchiveFileSystem, AfterCloseNothingOpensAndTheFileStays) {
    DP_REQUIRE_FIXTURES("rar/libarchive/test_read_format_rar.rar");
    TempDir dir;
    // A file of the member's name lies in the working directory, so a reader that fell back to
    // disk after close() would be caught.
    dir.write("test.txt", "on disk");
    WorkingDir cwd(dir.path());
    FileSystem files;
    ASSERT_TRUE(files.open(FileSystem::kArchive,
                           fixture("libarchive/test_read_format_rar.rar").c_str(), nullptr));
    ASSERT_TRUE(files.reader().open("test.txt"));
    files.close();
    EXPECT_EQ(files.mode(), -1);
    EXPECT_EQ(files.archiveSize(), -1);
    // Closing sets the reader to -1, not to 0 as a failed archive open does, and in that state it
    // looks nowhere.
    EXPECT_EQ(files.reader().mode(), -1);
    EXPECT_FALSE(files.reader().open("test.txt")) << "neither from the archive nor from disk";
    EXPECT_FALSE(files.reader().open("missing.txt"));
    // The member loaded before close() stays readable, and the refused opens after it do not drop
    // it, unlike a failed open in directory or archive mode.
    EXPECT_EQ(contents(files.reader()), "test text document\r\n");
}

TEST_F(ArchiveFileSystem, ReopeningClosesThePreviousArchive) {
    DP_REQUIRE_FIXTURES("rar/libarchive/test_read_format_rar.rar");
    TempDir dir;
    dir.write("test.txt", "on disk");
    FileSystem files;
    ASSERT_TRUE(files.open(FileSystem::kArchive,
                           fixture("libarchive/test_read_format_rar.rar").c_str(), nullptr));
    ASSERT_TRUE(files.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr));
    // Switching to directory mode gives up the archive, so the file system's own mode and size are
    // back at -1.
    EXPECT_EQ(files.mode(), -1);
    EXPECT_EQ(files.archiveSize(), -1);
    ASSERT_TRUE(files.reader().open("test.txt"));
    EXPECT_EQ(contents(files.reader()), "on disk");
}

// Authors edit files in the presentation's folder without repacking: with loose files first, a
// file on disk wins over the member of the same name; members without a file still come from
// the archive.
// What is there but must not be read: refused at once (a FIFO would block the open, a device
// could deliver for ever), with the reason kept and never taken for a missing file.
TEST_F(DirectoryFileSystem, OnlyRegularFilesAreReadAsData) {
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    // The link points to itself, so resolving it fails with an error other than a missing name.
    // That is why it is expected as Unreadable, while the link to file.bin below is followed and
    // read.
    fs::create_symlink("loop", dir.path() / "loop");
    dir.write("file.bin", "abc");
    fs::create_symlink("file.bin", dir.path() / "link");
    struct Case {
        const char* name;
        bool opens;
        FileCause problem;
    };
    const Case cases[] = {
        {"fifo", false, FileCause::NotRegular},    {"folder", false, FileCause::NotRegular},
        {"loop", false, FileCause::Unreadable},    {"missing", false, FileCause::Missing},
        {"file.bin/x", false, FileCause::Missing}, {"link", true, FileCause::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader().open(c.name), c.opens);
        EXPECT_EQ(reader().error().cause, c.problem);
    }
    // The same for an archive, which then falls back to loose files: told apart from a missing
    // archive by its reason.
    for (const char* name : {"fifo", "folder", "loop", "/dev/zero", "missing"}) {
        SCOPED_TRACE(name);
        FileSystem archive;
        // /dev/zero is absolute and is used as it stands; the other names are taken from the
        // scratch folder.
        const std::string path = name[0] == '/' ? name : (dir.path() / name).string();
        EXPECT_FALSE(archive.open(FileSystem::kArchive, path.c_str(), nullptr));
        EXPECT_EQ(archive.archiveError().cause, std::string(name) == "missing" ? FileCause::Missing
                                                : std::string(name) == "loop"
                                                    ? FileCause::Unreadable
                                                    : FileCause::NotRegular);
        EXPECT_EQ(archive.reader().mode(), FileSystem::kDirectory);
    }
}

// A file's budget is decided from its size before anything is allocated: a sparse gigabyte is
// refused in a child whose address space could not even hold it, and an archive member by its
// declared size. A file of exactly the budget is read.
TEST_F(DirectoryFileSystem, FilesBeyondTheirBudgetAreRefusedBeforeReading) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    const auto sized = [&](const char* name, std::uintmax_t size) {
        // resize_file needs an existing file, so an empty one is created first. Growing it writes
        // no data, which keeps the gigabyte sparse.
        std::ofstream(dir.path() / name).close();
        fs::resize_file(dir.path() / name, size);
    };
    sized("exact", 4096);
    sized("over", 4097);
    sized("huge", std::uintmax_t(1) << 30);
    struct Case {
        const char* name;
        std::int64_t budget;
        FileCause problem;
    };
    const Case cases[] = {{"exact", 4096, FileCause::None},
                          {"over", 4096, FileCause::TooLarge},
                          {"huge", kMaxFileBytes, FileCause::TooLarge},
                          // Within its budget but not to be had in the child: out of memory.
                          {"huge", std::int64_t(1) << 30, FileCause::Unreadable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.budget));
        // The callback runs in the child, where a failed EXPECT would not reach this process. It
        // therefore returns a single bool, which comes back as the exit status, 0 meaning that
        // both the result and the cause were right.
        const int status =
            test::runWithAddressSpaceLimit(std::uint64_t(64) << 20, std::uint64_t(16) << 20, [&] {
                const bool opened = reader().open(c.name, c.budget);
                return opened == (c.problem == FileCause::None) &&
                       reader().error().cause == c.problem;
            });
        EXPECT_EQ(status, 0) << "1: wrong result, 2: memory exhausted";
    }

    // The content is 5000 bytes, so a budget of 4999 is one too small and 5000 fits exactly: the
    // limit is inclusive for members as it is for loose files.
    std::vector<RarWriteMember> members(1);
    members[0].name = "member.bin";
    members[0].content.assign(5000, 1);
    const RarWriteResult archive = rarWriteArchive(members, nullptr);
    ASSERT_TRUE(archive.ok);
    dir.write("a.rar", std::string(archive.bytes.begin(), archive.bytes.end()));
    FileSystem packed;
    ASSERT_TRUE(packed.open(FileSystem::kArchive, (dir.prefix() + "a.rar").c_str(), nullptr));
    EXPECT_FALSE(packed.reader().open("member.bin", 4999));
    EXPECT_EQ(packed.reader().error().cause, FileCause::TooLarge);
    EXPECT_TRUE(packed.reader().open("member.bin", 5000));
    EXPECT_EQ(packed.reader().size(), 5000);
}

// Why an open failed, from the reader the caller holds: each way a presentation's file can be
// missing or refused, worded as the notices and the checker's hints say it.
TEST(OpenFailure, TheReaderKeepsWhyAndItsWords) {
    TempDir dir;
    std::vector<RarWriteMember> members(1);
    members[0].name = "member.bin";
    members[0].content.assign(5000, 1);
    const std::vector<std::uint8_t> plain = rarWriteArchive(members, nullptr).bytes;
    const std::vector<std::uint8_t> locked = rarWriteArchive(members, "secret").bytes;
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(locked.empty());
    dir.write("plain.rar", std::string(plain.begin(), plain.end()));
    dir.write("locked.rar", std::string(locked.begin(), locked.end()));
    // Half of a genuine archive keeps its start, so it is still recognised as RAR and reported as
    // truncated. The foreign file below fails that recognition instead.
    dir.write("cut.rar",
              std::string(plain.begin(), plain.begin() + std::ptrdiff_t(plain.size() / 2)));
    dir.write("foreign.rar", "PK\x03\x04 not a RAR archive");
    fs::create_directory(dir.path() / "folder");
    struct Case {
        const char* source; // null: loose files under the folder
        const char* password;
        const char* name;
        std::int64_t budget;
        FileCause cause;
        bool inArchive;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, nullptr, "absent.bin", kMaxFileBytes, FileCause::Missing, false,
         "no file of that name"},
        {nullptr, nullptr, "folder", kMaxFileBytes, FileCause::NotRegular, false,
         "not a regular file"},
        {"absent.rar", nullptr, "absent.bin", kMaxFileBytes, FileCause::Missing, false,
         "no archive, and no loose file of that name"},
        {"plain.rar", nullptr, "absent.bin", kMaxFileBytes, FileCause::NotFound, true,
         "the archive has no member of that name"},
        {"plain.rar", nullptr, "member.bin", 4999, FileCause::TooLarge, true,
         "larger than 4999 bytes"},
        {"foreign.rar", nullptr, "member.bin", kMaxFileBytes, FileCause::NotArchive, true,
         "the archive file is not a RAR archive"},
        {"cut.rar", nullptr, "member.bin", kMaxFileBytes, FileCause::Truncated, true,
         "the archive is damaged or in a form this player does not read"},
        {"locked.rar", nullptr, "member.bin", kMaxFileBytes, FileCause::NeedPassword, true,
         "the archive is encrypted and no password was given: set DEMOPLAYER_PASSWORD or use "
         "--password-file"},
        {"locked.rar", "wrong", "member.bin", kMaxFileBytes, FileCause::WrongPassword, true,
         "the archive password is wrong, or the archive is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "loose") + " " + c.name);
        FileSystem files;
        if (c.source) {
            // The result is not checked, because some of these archives are meant to be bad. What
            // decides is whether the file system holds archive data: the foreign and cut files
            // stay the source, and their own error reaches the reader.
            files.open(FileSystem::kArchive, (dir.prefix() + c.source).c_str(), c.password);
            // With no archive held, the folder becomes the prefix, so the name is not searched in
            // the working directory. The reader must still remember that an archive was asked for:
            // its words are "no archive, and no loose file of that name", not just "no file of
            // that name".
            if (!files.archiveData())
                files.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr);
        } else {
            files.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr);
        }
        EXPECT_FALSE(files.reader().open(c.name, c.budget));
        EXPECT_EQ(files.reader().error().cause, c.cause);
        EXPECT_EQ(files.reader().error().inArchive, c.inArchive);
        EXPECT_EQ(fileErrorText(files.reader().error()), c.text);
    }
}

// A member's budget is its own: in a solid archive the members before it are unpacked on the
// way, whatever their size.
TEST_F(ArchiveFileSystem, BudgetOfASolidMemberDoesNotLimitTheMembersBeforeIt) {
    DP_REQUIRE_FIXTURES("rar/junrar/rar14-solid.rar");
    FileSystem files;
    ASSERT_TRUE(
        files.open(FileSystem::kArchive, fixture("junrar/rar14-solid.rar").c_str(), nullptr));
    // SECOND.TXT has 1720 bytes and fits in 4096, although the larger BIG.TXT has to be unpacked
    // first. Opened by itself under the same budget, BIG.TXT is refused.
    EXPECT_TRUE(files.reader().open("SECOND.TXT", 4096)) << "after the 79404 bytes of BIG.TXT";
    EXPECT_EQ(files.reader().size(), 1720);
    EXPECT_FALSE(files.reader().open("BIG.TXT", 4096));
    EXPECT_EQ(files.reader().error().cause, FileCause::TooLarge);
}

TEST(LooseFirst, FileOnDiskWinsOverTheMemberOnlyWhenAsked) {
    TempDir dir;
    const auto bytes = [](const std::string& s) {
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    // script.txt exists both here and on disk with different text, so the contents tell which
    // source won. The picture is packed only, under a backslash name, and is asked for with a
    // slash.
    const RarWriteResult pak = rarWriteArchive(
        {{"script.txt", bytes("from the archive")}, {"textures\\a.png", bytes("packed picture")}},
        "secret");
    ASSERT_TRUE(pak.ok) << pak.error;
    dir.write("data.pak", std::string(pak.bytes.begin(), pak.bytes.end()));
    dir.write("script.txt", "edited on disk");
    // Both data.pak and the loose script.txt are named without a folder, so the working directory
    // must be the scratch folder.
    WorkingDir inside(dir.path());

    for (const bool looseFirst : {false, true}) {
        FileSystem files;
        ASSERT_TRUE(files.open(FileSystem::kArchive, "data.pak", "secret"));
        // The setting is made after the archive is open and before the first name is looked up.
        files.setLooseFirst(looseFirst);
        ASSERT_TRUE(files.reader().open("script.txt"));
        EXPECT_EQ(contents(files.reader()), looseFirst ? "edited on disk" : "from the archive");
        // There is no such file on disk, so with loose files first the search must go on to the
        // archive. A name in neither place fails under both settings.
        ASSERT_TRUE(files.reader().open("textures/a.png"));
        EXPECT_EQ(contents(files.reader()), "packed picture");
        EXPECT_FALSE(files.reader().open("missing.txt"));
    }
}

} // namespace
} // namespace dp

/*
 * Checks how the player's command line is turned into a CommandLine, and how a password file is
 * read. The parsing tests go through one helper that supplies the program name, then look at
 * either the filled struct or the error text. Accepted and refused command lines sit in two
 * tables, one row per run, and each row starts from a fresh struct and error string so nothing
 * carries over. The refusal table pins the messages word for word, so rewording one in the parser
 * means changing it here as well. The help text is searched for fixed pieces, and the password
 * reader runs against a temporary file that is rewritten for each case.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dp {
namespace {

// Takes the list by value because it puts the program name in front, where argv[0] belongs;
// parse({"demo"}, ...) therefore calls the parser with a count of 2. The array has no null pointer
// after its last entry, unlike the argv of main, so the parser has to go by the count alone.
bool parse(std::vector<const char*> args, CommandLine& out, std::string& error) {
    args.insert(args.begin(), "demoplayer");
    return parseCommandLine(int(args.size()), args.data(), out, error);
}

TEST(CommandLine, Defaults) {
    CommandLine c;
    std::string error;
    ASSERT_TRUE(parse({}, c, error));
    EXPECT_EQ(c.directory, "");
    EXPECT_EQ(c.archive, "data.pak");
    // Tells the default archive name apart from one that was typed: archive is filled in either
    // way, but this flag turns true only with --archive.
    EXPECT_FALSE(c.archiveGiven);
    EXPECT_EQ(c.passwordFile, "");
    EXPECT_EQ(c.startMs, 0);
    // With neither --windowed nor --fullscreen the mode keeps a third value, so a later stage can
    // still tell that the user chose nothing.
    EXPECT_EQ(c.windowMode, WindowMode::FromScript);
    EXPECT_TRUE(c.vsync);
    EXPECT_TRUE(c.dialogs);
    EXPECT_FALSE(c.check || c.help || c.version);
    EXPECT_FALSE(c.playback.any()) << "a viewer's plain run";
}

TEST(CommandLine, AcceptedForms) {
    struct Case {
        std::vector<const char*> args;
        // A plain function pointer, so the lambdas in the table must not capture anything; they
        // see only the struct passed to them.
        void (*check)(const CommandLine&);
    };
    const Case cases[] = {
        {{"demo"}, [](const CommandLine& c) { EXPECT_EQ(c.directory, "demo"); }},
        {{"--archive", "x.pak", "dir"},
         [](const CommandLine& c) {
             // The option consumes the argument after it, which is why x.pak does not end up as
             // the directory and dir does.
             EXPECT_EQ(c.archive, "x.pak");
             EXPECT_TRUE(c.archiveGiven);
             EXPECT_EQ(c.directory, "dir");
         }},
        {{"--archive=y.pak"}, [](const CommandLine& c) { EXPECT_EQ(c.archive, "y.pak"); }},
        {{"--password-file", "key.txt"},
         [](const CommandLine& c) { EXPECT_EQ(c.passwordFile, "key.txt"); }},
        {{"--start", "30000"}, [](const CommandLine& c) { EXPECT_EQ(c.startMs, 30000); }},
        {{"--start=2147483647"}, [](const CommandLine& c) { EXPECT_EQ(c.startMs, 2147483647); }},
        {{"--windowed"},
         [](const CommandLine& c) { EXPECT_EQ(c.windowMode, WindowMode::Windowed); }},
        {{"--windowed", "--fullscreen"},
         [](const CommandLine& c) { EXPECT_EQ(c.windowMode, WindowMode::Fullscreen); }},
        {{"--no-vsync", "--no-dialogs"},
         [](const CommandLine& c) {
             EXPECT_FALSE(c.vsync);
             EXPECT_FALSE(c.dialogs);
         }},
        {{"--check", "d"},
         [](const CommandLine& c) {
             EXPECT_TRUE(c.check);
             EXPECT_EQ(c.directory, "d");
         }},
        {{"--loose-first"}, [](const CommandLine& c) { EXPECT_TRUE(c.looseFirst); }},
        {{"--display", "2", "--pixel-perfect"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.display, 2);
             EXPECT_TRUE(c.pixelPerfect);
         }},
        {{"--audio-device=USB Headset Analog Stereo"},
         [](const CommandLine& c) { EXPECT_EQ(c.audioDevice, "USB Headset Analog Stereo"); }},
        {{"--list-devices"}, [](const CommandLine& c) { EXPECT_TRUE(c.listDevices); }},
        {{"--clock", "audio", "--audio-offset", "-180"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.clock, ClockSource::Audio);
             // The value starts with a dash and is still taken as the offset, not read as another
             // option. The offset is accepted only together with the audio clock; the refusal
             // table has the row without it.
             EXPECT_EQ(c.audioOffsetMs, -180);
         }},
        {{"--clock=audio", "--audio-offset=250"},
         [](const CommandLine& c) { EXPECT_EQ(c.audioOffsetMs, 250); }},
        {{"--clock", "free"}, [](const CommandLine& c) { EXPECT_EQ(c.clock, ClockSource::Free); }},
        {{"--help"}, [](const CommandLine& c) { EXPECT_TRUE(c.help); }},
        {{"-h"}, [](const CommandLine& c) { EXPECT_TRUE(c.help); }},
        {{"--version"}, [](const CommandLine& c) { EXPECT_TRUE(c.version); }},
        {{"--", "--odd-folder"},
         [](const CommandLine& c) { EXPECT_EQ(c.directory, "--odd-folder"); }},
        {{"-"}, [](const CommandLine& c) { EXPECT_EQ(c.directory, "-"); }},
        // A live window of another size.
        {{"--size", "320x200"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.offline.width, 320);
             EXPECT_EQ(c.offline.height, 200);
             // A size alone must not switch the run to an offline mode, although width and height
             // are stored in the offline settings.
             EXPECT_EQ(c.offline.mode, OfflineMode::None);
         }},
        {{"--edit", "--pause", "--start", "12000", "demo"},
         [](const CommandLine& c) {
             EXPECT_TRUE(c.playback.edit);
             // Pausing at the start is accepted here because --edit is present; --pause alone is
             // refused.
             EXPECT_TRUE(c.playback.startPaused);
             EXPECT_EQ(c.startMs, 12000);
             EXPECT_EQ(c.directory, "demo");
         }},
        {{"--loop"},
         [](const CommandLine& c) {
             EXPECT_TRUE(c.playback.loop);
             // Looping must not switch on editing as a side effect.
             EXPECT_FALSE(c.playback.edit);
         }},
        {{"--exit-at-end"}, [](const CommandLine& c) { EXPECT_TRUE(c.playback.exitAtEnd); }},
        {{"--join", "o.mp4", "o.mp4.part2", "--ffmpeg", "/opt/ffmpeg", "o.mp4.part1", "--force"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.joinOutput, "o.mp4");
             // The first name after --join is the output and the remaining bare names are parts,
             // even with --ffmpeg and its value in between. They keep the order typed: part2 stays
             // ahead of part1, so nothing sorts them.
             EXPECT_EQ(c.joinParts, (std::vector<std::string>{"o.mp4.part2", "o.mp4.part1"}));
             EXPECT_EQ(c.offline.ffmpeg, "/opt/ffmpeg");
             EXPECT_TRUE(c.offline.force);
         }},
    };
    for (const Case& c : cases) {
        CommandLine out;
        std::string error;
        // Names the row in failures raised inside its check function, which would otherwise show
        // only the lambda's line. It reads the first argument, so a row must not have an empty
        // list.
        SCOPED_TRACE(c.args[0]);
        // A refused row ends the whole test here, since checking a half-filled struct would only
        // add misleading failures; the rows after it do not run.
        ASSERT_TRUE(parse(c.args, out, error)) << error;
        c.check(out);
    }
}

TEST(CommandLine, RefusedWithOneLineNamingTheProblem) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Range rows sit just outside the limits: 2147483648 is one more than the largest accepted
    // start time, 256 one more than the last display number, 60001 one more than the largest
    // offset. A value such as -5 must be reported as out of range, not as missing. The --join
    // conflict is found whether the other option comes before or after it.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'; try 'demoplayer --help'"},
        {{"-x"}, "unknown option '-x'; try 'demoplayer --help'"},
        {{"--bogus=1"}, "unknown option '--bogus'; try 'demoplayer --help'"},
        {{"--fullscreen=yes"}, "option '--fullscreen' takes no value; try 'demoplayer --help'"},
        {{"--start"}, "option '--start' needs a value; try 'demoplayer --help'"},
        {{"--archive"}, "option '--archive' needs a value; try 'demoplayer --help'"},
        {{"--start", "-5"},
         "option '--start' needs a time in milliseconds from 0 to 2147483647, not '-5'"},
        {{"--start", "12ms"},
         "option '--start' needs a time in milliseconds from 0 to 2147483647, not '12ms'"},
        {{"--start=2147483648"},
         "option '--start' needs a time in milliseconds from 0 to 2147483647, not '2147483648'"},
        {{"--start="},
         "option '--start' needs a time in milliseconds from 0 to 2147483647, not ''"},
        {{"a", "b"}, "more than one directory given ('a' and 'b'); try 'demoplayer --help'"},
        {{"--pause"}, "option '--pause' needs --edit (without it nothing could resume)"},
        {{"--loop", "--exit-at-end"}, "options '--loop' and '--exit-at-end' exclude each other"},
        {{"--edit", "--capture", "out"}, "option '--edit' is for a live run, not for --capture"},
        {{"--benchmark", "--loop"}, "option '--loop' is for a live run, not for --benchmark"},
        {{"--check", "--exit-at-end"}, "option '--exit-at-end' is for a live run, not for --check"},
        {{"--edit=yes"}, "option '--edit' takes no value; try 'demoplayer --help'"},
        {{"--display", "-1"}, "option '--display' needs a display number from 0 to 255, not '-1'"},
        {{"--display", "256"},
         "option '--display' needs a display number from 0 to 255, not '256'"},
        {{"--audio-device="}, "option '--audio-device' needs an output name (see --list-devices)"},
        {{"--clock", "music"}, "option '--clock' needs 'free' or 'audio', not 'music'"},
        {{"--clock", "audio", "--audio-offset", "60001"},
         "option '--audio-offset' needs milliseconds from -60000 to 60000, not '60001'"},
        {{"--clock", "audio", "--audio-offset", "--5"},
         "option '--audio-offset' needs milliseconds from -60000 to 60000, not '--5'"},
        {{"--audio-offset", "200"}, "option '--audio-offset' needs --clock audio"},
        {{"--list-devices=yes"}, "option '--list-devices' takes no value; try 'demoplayer --help'"},
        // A join would ignore any other option, so it refuses them.
        {{"--join", "o.mkv", "o.mkv.part1", "--lossless"},
         "option '--join' is a run of its own: the parts' folders and at most --ffmpeg and "
         "--force, not --lossless"},
        {{"--capture", "o", "--join", "o", "o.part1"},
         "option '--join' is a run of its own: the parts' folders and at most --ffmpeg and "
         "--force, not --capture"},
        {{"--join", "o", "o.part1", "--start", "5"},
         "option '--join' is a run of its own: the parts' folders and at most --ffmpeg and "
         "--force, not --start"},
        // The password itself is never echoed.
        {{"--password=hunter2"},
         "unknown option '--password' (the password is read from DEMOPLAYER_PASSWORD or "
         "--password-file FILE); try 'demoplayer --help'"},
    };
    for (const Case& c : cases) {
        CommandLine out;
        std::string error;
        // Does not stop at a failure, unlike the loop over accepted forms, so one run shows all
        // the rows that differ.
        EXPECT_FALSE(parse(c.args, out, error)) << c.args[0];
        EXPECT_EQ(error, c.error);
        // Checked apart from the exact text, so a row whose expected message contained a line
        // break would fail too.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, HelpListsEveryOption) {
    const std::string help = helpText();
    // Each piece is looked up as a plain substring, so an option and its placeholder must stay one
    // space apart in the help, as in "--start MS". The list is written by hand: a new option is
    // covered only once it is added here.
    for (const char* option : {"--archive FILE",
                               "--password-file FILE",
                               "--start MS",
                               "--windowed",
                               "--fullscreen",
                               "--no-vsync",
                               "--no-dialogs",
                               "--check",
                               "--loose-first",
                               "--help",
                               "--version",
                               "DEMOPLAYER_PASSWORD",
                               "[DIR]",
                               "--edit",
                               "--pause",
                               "--loop",
                               "--exit-at-end",
                               "--size WxH",
                               "Keys with --edit",
                               "PgUp/PgDn",
                               "F5",
                               "--display N",
                               "--pixel-perfect",
                               "--audio-device NAME",
                               "--list-devices",
                               "--clock free|audio",
                               "--audio-offset MS",
                               "--stretch",
                               "--capture"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(CommandLine, PasswordFileGivesItsFirstLine) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("dp_key_" + std::to_string(::getpid()));
    struct Case {
        std::string contents;
        std::string password;
    };
    // The long one spans several of the reader's blocks and outgrows the string's first buffer.
    const std::string longLine(700, 'k');
    // The line ending is not part of the password, whether it is "\n" or "\r\n", while spaces
    // inside the line are kept. A last line without an ending counts in full, and an empty file is
    // a success with an empty password, not an error.
    const Case cases[] = {{"abc\n", "abc"},
                          {"abc\r\nrest", "abc"},
                          {"a b c", "a b c"},
                          {"", ""},
                          {longLine + "\nsecond line", longLine}};
    for (const Case& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back. Opening it also drops the previous row's contents, and
        // binary mode keeps "\r\n" exactly as written.
        std::ofstream(file, std::ios::binary) << c.contents;
        // Starts non-empty so that a reader that appended to the string, or left it alone for the
        // empty file, would be caught.
        std::string password = "old";
        EXPECT_TRUE(readPasswordFile(file.string(), password));
        EXPECT_EQ(password, c.password);
    }
    // Removing the file cleans up and also sets up the last check, where the same path no longer
    // exists and reading must return false.
    std::filesystem::remove(file);
    std::string password;
    EXPECT_FALSE(readPasswordFile(file.string(), password));
}

} // namespace
} // namespace dp

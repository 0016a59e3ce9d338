// The man pages say what the programs do: demoplayer's is made from its template and the option
// table and the checked-in copy is not stale; every option that --help lists has its entry in the
// page's OPTIONS, the page lists no option the program lacks, demopak's page has every command
// of its usage, and both pages carry the build's version. The roff the table's text becomes
// renders without a warning.
#include "cli/ManPage.h"
#include "cli/CommandLine.h"
#include "cli/OptionTable.h"
#include "support/ReadFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::readAll;

std::string runAndRead(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Options as a help text spells them: "--name" or "-x" after a blank or a bracket.
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> names;
    const std::regex option(R"((^|[\s\[])(--?[a-zA-Z][a-z-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[2]);
    return names;
}

// The text of section `name` (".SH NAME" to the next ".SH").
std::string manSection(const std::string& page, const std::string& name) {
    const std::size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return {};
    return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

// The tags of a section's ".TP" entries: every option on the line after each (".BR \-h ", "
// \-\-help" has two), or its first word when it has none.
std::set<std::string> manEntries(const std::string& section) {
    std::set<std::string> tags;
    const std::regex entry(R"(\n\.TP\n\.B[IR]? ([^\n]+))");
    const std::regex option(R"re((\\-)+[a-zA-Z][a-z\\-]*)re");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
         it != std::sregex_iterator(); ++it) {
        const std::string line = (*it)[1];
        std::vector<std::string> found;
        for (auto o = std::sregex_iterator(line.begin(), line.end(), option);
             o != std::sregex_iterator(); ++o)
            found.push_back(std::regex_replace(o->str(), std::regex(R"(\\-)"), "-"));
        if (found.empty()) found.push_back(line.substr(0, line.find(' ')));
        tags.insert(found.begin(), found.end());
    }
    return tags;
}

std::string version(const std::string& page) {
    std::smatch m;
    return std::regex_search(page, m, std::regex(R"re(\.TH \S+ 1 "[^"]*" "\S+ ([^"]+)")re"))
               ? std::string(m[1])
               : "";
}

TEST(ManPage, DemoplayerListsEveryOptionOfItsHelp) {
    const std::string page = readAll(DP_SOURCE_DIR "/docs/man/demoplayer.1");
    ASSERT_FALSE(page.empty());
    std::set<std::string> help = helpOptions(helpText());
    EXPECT_TRUE(help.count("--check") && help.count("--capture")) << "the help text was read";
    // The synopsis and the prose mention options too; OPTIONS must have each as an entry.
    std::string options = manSection(page, "OPTIONS");
    std::set<std::string> entries = manEntries(options);
    for (const OptionSpec& option : optionTable())
        if (option.alias) {
            EXPECT_EQ(entries.erase(option.alias), 1u) << option.alias;
        }
    EXPECT_EQ(entries, help);
    EXPECT_EQ(version(page), DP_VERSION);
}

TEST(ManPage, CheckedInDemoplayerPageIsMadeFromItsTemplate) {
    const std::string templateText = readAll(DP_SOURCE_DIR "/docs/man/demoplayer.1.in");
    ASSERT_FALSE(templateText.empty());
    std::string page;
    std::string error;
    ASSERT_TRUE(fillManPage(templateText, DP_VERSION, page, error)) << error;
    EXPECT_TRUE(page == readAll(DP_SOURCE_DIR "/docs/man/demoplayer.1"))
        << "docs/man/demoplayer.1 is stale; make it again with: cmake --build build --target "
           "manpage";
    EXPECT_EQ(page.find('@'), std::string::npos) << "a marker was left in";
}

TEST(ManPage, TemplateMarkersMustEachBeThereOnce) {
    struct Case {
        const char* templateText;
        const char* error; // empty: filled
    } cases[] = {
        {".TH X 1 \"\" \"x @VERSION@\"\n@LIVE_OPTIONS@\n.SS Offline\n@OFFLINE_OPTIONS@\n", ""},
        {"@LIVE_OPTIONS@\n", "the template has no line @OFFLINE_OPTIONS@"},
        {"@LIVE_OPTIONS@\n@OFFLINE_OPTIONS@\n@LIVE_OPTIONS@\n",
         "the template has more than one line @LIVE_OPTIONS@"},
        // A marker is a whole line; inside prose it is no marker.
        {"see @LIVE_OPTIONS@\n@OFFLINE_OPTIONS@\n", "the template has no line @LIVE_OPTIONS@"},
    };
    for (const Case& c : cases) {
        std::string page;
        std::string error;
        const bool filled = fillManPage(c.templateText, "9.8.7", page, error);
        EXPECT_EQ(filled, *c.error == 0) << c.templateText;
        EXPECT_EQ(error, c.error) << c.templateText;
        if (!filled) continue;
        EXPECT_NE(page.find("\"x 9.8.7\"\n"), std::string::npos) << page;
        EXPECT_NE(page.find(optionManEntries(OptionGroup::Live) + ".SS Offline\n" +
                            optionManEntries(OptionGroup::Offline)),
                  std::string::npos)
            << page;
    }
}

TEST(ManPage, HelpLinesBecomeRoffProse) {
    struct Case {
        const char* help;
        const char* choices;
        const char* roff;
    } cases[] = {
        // Option names bold, their dashes minus signs; an ordinary hyphen stays one.
        {"with --clock audio: see --list-devices", "",
         R"(with \fB\-\-clock\fR audio: see \fB\-\-list\-devices\fR)"},
        {"95th-percentile of frame-000000.png", "", "95th-percentile of frame-000000.png"},
        // Value names italic as whole words only: not inside H.264, NAMES or a longer word.
        {"read FILE instead of DIR/data.pak", "",
         R"(read \fIFILE\fR instead of \fIDIR\fR/data.pak)"},
        {"W x H; H.264 + AAC; NAMES, MSG", "", R"(\fIW\fR x \fIH\fR; H.264 + AAC; NAMES, MSG)"},
        {"at MS.", "", R"(at \fIMS\fR.)"},
        // Environment variables bold.
        {"(also DEMOPLAYER_NO_DIALOGS=1)", "", R"((also \fBDEMOPLAYER_NO_DIALOGS\fR=1))"},
        // A choice bold where it opens its meaning, plain elsewhere.
        {"free: own; audio: follow the audio output", "free audio",
         R"(\fBfree\fR: own; \fBaudio\fR: follow the audio output)"},
        // A source line that roff would read as a request is guarded; a backslash is text.
        {"ends in .mp4 or\n.mkv\n'quoted' a\\b", "", "ends in .mp4 or\n\\&.mkv\n\\&'quoted' a\\eb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manProse(c.help, "DIR FILE MS W H", c.choices), c.roff) << c.help;
}

TEST(ManPage, DemoplayerPageRendersWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
    const std::string warnings =
        runAndRead("groff -man -Tutf8 -ww -z '" DP_SOURCE_DIR "/docs/man/demoplayer.1' 2>&1");
    EXPECT_EQ(warnings, "");
    // Every entry's tag shows the option as --help prints it ("--size WxH").
    const std::string text = runAndRead("groff -man -Tascii -P-cbou -rLL=78n '" DP_SOURCE_DIR
                                        "/docs/man/demoplayer.1' 2>/dev/null");
    for (const OptionSpec& option : optionTable()) {
        std::string tag = option.name;
        if (option.valueName) tag += std::string(" ") + option.valueName;
        EXPECT_NE(text.find(tag), std::string::npos) << tag;
    }
}

TEST(ManPage, DemopakListsEveryOptionAndCommandOfItsUsage) {
    const std::string page = readAll(DP_SOURCE_DIR "/docs/man/demopak.1");
    ASSERT_FALSE(page.empty());
    const std::string usage = runAndRead("'" DP_BINARY_DIR "/demopak' --help");
    ASSERT_NE(usage.find("usage: demopak"), std::string::npos) << usage;
    std::set<std::string> options = manEntries(manSection(page, "OPTIONS"));
    options.erase("-h"); // written as ".BR \-h ", " \-\-help"
    EXPECT_EQ(options, helpOptions(usage));

    std::set<std::string> commands;
    const std::regex command(R"(demopak \[--password-file FILE\] ([a-z]+))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), command);
         it != std::sregex_iterator(); ++it)
        commands.insert((*it)[1]);
    EXPECT_EQ(commands.size(), 5u);
    EXPECT_EQ(manEntries(manSection(page, "COMMANDS")), commands);
    EXPECT_EQ(version(page), DP_VERSION);
}

} // namespace
} // namespace dp

// The man pages say what the programs do: every option that --help lists has its entry in the
// page's OPTIONS, the page lists no option the program lacks, demopak's page has every command
// of its usage, and both pages carry the build's version.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace dp {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    const std::regex option(R"((^|[\s\[])(--?[a-z][a-z-]*))");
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
    const std::regex option(R"re((\\-)+[a-z][a-z\\-]*)re");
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
    EXPECT_EQ(manEntries(options), help);
    EXPECT_EQ(version(page), DP_VERSION);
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

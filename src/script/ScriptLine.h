// What the compiler's parts share about the line being compiled: where its diagnostics go (with
// the columns of its tokens), its converted arguments, and the loading of a picture by a
// "loadtexture" line (ScriptTextures.cpp). Internal to the script library.
#pragma once

#include "core/Diagnostic.h"
#include "platform/MessageBox.h"
#include "script/Script.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dp {

class FileSystem;
class Scene;
struct ScriptSources;

namespace scriptline {

// The system's texts, after the "Error, line N: " that the message boxes put before them.
constexpr const char* kCaption = "Script Parse Error";
constexpr const char* kBoxPrefix = "Error, line %d: ";

// Sends the diagnostics of one line, with its number and the columns of its tokens.
class LineReport {
  public:
    LineReport(const Script& script, std::int32_t lineNumber, std::int32_t indent)
        : messages(script.messages()), line(lineNumber), lineIndent(indent),
          cascadesAsNotes(script.cascadesAsNotes()) {}

    // `offset` counts from the start of the trimmed line.
    void send(Severity severity, std::size_t offset, std::string text, std::string hint = {}) {
        Diagnostic d;
        d.file = "script.txt";
        d.line = line;
        d.column = columnOf(offset);
        d.severity = severity;
        d.text = std::move(text);
        d.hint = std::move(hint);
        messages.report(d, kCaption, formatMessage(kBoxPrefix, line) + d.text);
    }
    void error(std::size_t offset, std::string text, std::string hint = {}) {
        send(Severity::Error, offset, std::move(text), std::move(hint));
    }
    std::int32_t columnOf(std::size_t offset) const {
        return lineIndent + std::int32_t(offset) + 1;
    }

    MessageLayer& messages;
    const std::int32_t line;
    const std::int32_t lineIndent;
    const bool cascadesAsNotes;
};

// One converted argument; which member holds the value follows from its type word.
struct Argument {
    std::int32_t integer = 0;
    float number = 0;
    bool flag = false;
    Scene* scene = nullptr;
    bool isText = false;
    std::string text;
};

// A "loadtexture" line: the picture's file (args[0]) under its texture name (args[1]).
void loadTexture(Script& script, FileSystem* fileSystem, const Argument* args,
                 const LineOrigin& origin, LineReport& report, ScriptSources& sources);

} // namespace scriptline
} // namespace dp

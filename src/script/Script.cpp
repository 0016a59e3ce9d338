/*
 * Turns script text into settings, scene instances, textures, timeline events and slides. compile
 * cuts the text into numbered lines; compileLine looks the keyword up in kCommands, converts the
 * arguments by the row's type words and, when they all convert, runs the row's handler, which
 * applies the line. Lines take effect in file order, so an instance has to be declared before a
 * line names it. Origins kept in sources_ tie events, slides and declarations back to their lines.
 * At the end finishTables copies the lists into tables.
 */
#include "script/Script.h"

#include "core/Diagnostic.h"
#include "core/FixedText.h"
#include "core/WrapArithmetic.h"
#include "data/FileSystem.h"
#include "platform/MessageBox.h"
#include "scene/Scene.h"
#include "scene/SceneRegistry.h"
#include "script/HeldParameters.h"
#include "script/ScriptLine.h"
#include "script/ScriptSyntax.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace dp {

LogFile::LogFile(const char*) {}
void LogFile::write(const char*, ...) {}

Script::Script(SceneRegistry* sceneRegistry, TextureServer* textures, MessageLayer& messageLayer)
    : registry_(sceneRegistry), textureServer_(textures), messages_(messageLayer) {}
Script::~Script() = default;

// The event is copied to the heap and the list holds a plain pointer to that copy. ownedEvents_
// may reallocate as it grows, but this moves only the unique_ptrs, so the listed pointer and the
// returned one stay valid while the owner keeps the event.
TimelineEvent* Script::addEvent(const TimelineEvent& event) {
    if (!events_) events_ = std::make_unique<PtrList<TimelineEvent>>();
    ownedEvents_.push_back(std::make_unique<TimelineEvent>(event));
    events_->append(ownedEvents_.back().get());
    return ownedEvents_.back().get();
}

Slide* Script::addSlide(const Slide& slide) {
    if (!slides_) slides_ = std::make_unique<PtrList<Slide>>();
    ownedSlides_.push_back(std::make_unique<Slide>(slide));
    slides_->append(ownedSlides_.back().get());
    return ownedSlides_.back().get();
}

void Script::finishTables() {
    // The tables are refilled from the lists on each call, so calling again does not double the
    // entries. sortEvents comes last, once the event table is complete.
    eventTable_.clear();
    slideTable_.clear();
    if (events_)
        for (auto* n = events_->head; n; n = n->next)
            eventTable_.push_back(n->item);
    if (slides_)
        for (auto* n = slides_->head; n; n = n->next)
            slideTable_.push_back(n->item);
    sortEvents();
}

namespace {

using scriptline::Argument;
using scriptline::kBoxPrefix;
using scriptline::kCaption;
using scriptline::LineReport;
using scriptline::loadTexture;

// The byte code of each command, as the table knows it.
enum class CommandCode : std::int32_t {
    // Code order and table order are independent, because lookup goes by keyword: Start is 12 here
    // but stands sixth in kCommands.
    WindowTitle = 0,
    WindowSize = 1,
    Fullscreen = 2,
    Duration = 3,
    Music = 4,
    LoadTexture = 5,
    Declare = 6,
    Setup = 7,
    Show = 8,
    Hide = 9,
    Command = 10,
    Slide = 11,
    Start = 12,
    Timer = 13,
};

constexpr std::size_t kMaxCommandArguments = 6;

// One line's converted arguments and where its effects go; each command's handler reads it.
struct CommandCall;
using CommandHandler = void (*)(const CommandCall& call);

// Declared ahead because kCommands stores their addresses, while their bodies read CommandCall,
// which is defined further down.
void windowTitleCommand(const CommandCall& call);
void windowSizeCommand(const CommandCall& call);
void fullscreenCommand(const CommandCall& call);
void durationCommand(const CommandCall& call);
void musicCommand(const CommandCall& call);
void startCommand(const CommandCall& call);
void loadTextureCommand(const CommandCall& call);
void declareCommand(const CommandCall& call);
void setupCommand(const CommandCall& call);
void showCommand(const CommandCall& call);
void hideCommand(const CommandCall& call);
void commandCommand(const CommandCall& call);
void slideCommand(const CommandCall& call);
void timerCommand(const CommandCall& call);

// One row serves both the compiler and the name and type lookups. typeWords and argumentNames run
// in parallel: place i in both describes the argument that the handler reads as args[i], so a
// change of order must be made in all three.
struct Command {
    CommandCode code;
    const char* keyword;
    std::int32_t argumentCount;
    // One type word per argument.
    const char* typeWords[kMaxCommandArguments];
    // The names the reference and the hints give the arguments.
    const char* argumentNames[kMaxCommandArguments];
    CommandHandler handler;
};

// The command table in its documented order: for each command its byte code, its keyword,
// its arguments' type words and names, and what it does.
// clang-format off
constexpr Command kCommands[] = {
    {CommandCode::WindowTitle, "windowtitle", 1, {"str"},
     {"title"}, windowTitleCommand},
    {CommandCode::WindowSize,  "windowsize",  2, {"int", "int"},
     {"width", "height"}, windowSizeCommand},
    {CommandCode::Fullscreen,  "fullscreen",  1, {"bool"},
     {"full screen"}, fullscreenCommand},
    {CommandCode::Duration,    "duration",    1, {"int"},
     {"length in ms"}, durationCommand},
    {CommandCode::Music,       "music",       2, {"str", "bool"},
     {"file", "module"}, musicCommand},
    {CommandCode::Start,       "start",       1, {"int"},
     {"start time in ms"}, startCommand},
    {CommandCode::LoadTexture, "loadtexture", 5, {"str", "str", "bool", "bool", "bool"},
     {"file", "texture name", "linear", "repeat", "mipmaps"}, loadTextureCommand},
    {CommandCode::Declare,     "declare",     2, {"str", "str"},
     {"scene type", "instance name"}, declareCommand},
    {CommandCode::Setup,       "setup",       3, {"fx",  "str", "var"},
     {"instance", "parameter", "value"}, setupCommand},
    {CommandCode::Show,        "show",        3, {"int", "fx",  "int"},
     {"time in ms", "instance", "layer"}, showCommand},
    {CommandCode::Hide,        "hide",        2, {"int", "fx"},
     {"time in ms", "instance"}, hideCommand},
    {CommandCode::Command,     "command",     4, {"int", "fx",  "str", "var"},
     {"time in ms", "instance", "parameter", "value"}, commandCommand},
    {CommandCode::Slide,       "slide",       6, {"int", "fx",  "str", "float", "float", "int"},
     {"start time in ms", "instance", "parameter", "start value", "end value", "duration in ms"},
     slideCommand},
    {CommandCode::Timer,       "timer",       3, {"int", "fx",  "int"},
     {"time in ms", "instance", "scene time in ms"}, timerCommand},
};
// clang-format on

constexpr std::int32_t kMaxArguments = 15;
// Counted before trimming, so indentation uses it up too; what lies past the 256th character of a
// line is dropped.
constexpr std::int32_t kMaxLine = 256;
static_assert(LineOrigin::kArguments == std::size_t(kMaxArguments));

// The system's texts, after the "Error, line N: " that the message boxes put before them.
constexpr const char* kParameterNotFound = "Parameter not found (%d)";
// The number in these texts is the zero-based index, so a command's second argument is reported as
// parameter 1.
constexpr const char* kExpectedString = "Expected STRING parameter %d (%s)";
constexpr const char* kExpectedInteger = "Expected INTEGER parameter %d (%s)";
constexpr const char* kExpectedFloat = "Expected FLOAT parameter %d (%s)";
constexpr const char* kExpectedBoolean = "Expected BOOLEAN parameter %d (%s)";
constexpr const char* kExpectedVar = "Expected STRING or FLOAT parameter %d (%s)";
constexpr const char* kNotDeclared = "EFFECT %s not declared";
constexpr const char* kNoSceneType = "No valid Scene type \"%s\" found [inserting scene \"%s\"]";
constexpr const char* kByteCodeNotFound = "ByteCode: %02X not found";

// Calls `visit` for each command of the table until it returns true.
template <typename Visit> bool forEachCommand(Visit visit) {
    for (const Command& command : kCommands) {
        assert(command.argumentCount >= 0 &&
               std::size_t(command.argumentCount) <= kMaxCommandArguments &&
               command.argumentCount <= kMaxArguments && "command table entry out of shape");
        if (visit(command)) return true;
    }
    return false;
}

// The visitor returns true to end the walk at the first match. `found` keeps its old content when
// nothing matches, so callers must test the result before reading it.
bool findCommand(std::string_view keyword, Command& found) {
    return forEachCommand([&](const Command& c) {
        if (!equalsNoCase(keyword, c.keyword)) return false;
        found = c;
        return true;
    });
}

std::string argumentName(const char* keyword, std::int32_t index) {
    const std::vector<std::string> names = scriptArgumentNames(keyword);
    return index >= 0 && std::size_t(index) < names.size() ? names[std::size_t(index)] : "";
}

// The last instance of that name wins; only instances declared so far exist.
Scene* findInstance(const SceneRegistry* registry, std::string_view name) {
    Scene* found = nullptr;
    if (!registry) return found;
    for (std::int32_t i = 0; i < registry->instanceCount(); ++i) {
        Scene* scene = registry->instance(i);
        // There is no break here: with two instances of the same name the loop runs on and the
        // later one replaces the earlier.
        if (scene && equalsNoCase(scene->name, name)) found = scene;
    }
    return found;
}

// Why an instance name names nothing: a failed declare, one still to come, or a slip.
void reportNotDeclared(LineReport& report, std::size_t offset, const std::string& written,
                       ScriptSources& sources) {
    const std::string text = formatMessage(kNotDeclared, written.c_str());
    const ScriptSources::Declaration* failed = nullptr;
    // This runs only after findInstance came up empty, so a recorded declaration of that name is
    // taken as a failed one. back() is the latest, and the message names its line.
    if (const std::vector<std::size_t>* named = sources.declarationsNamed(written))
        failed = &sources.declarations[named->back()];
    if (failed) {
        const std::string why =
            "its \"declare\" on line " + std::to_string(failed->origin.line) + " failed";
        // declareCommand has already reported the cause as an error; with cascadesAsNotes set, the
        // lines that suffer from it are sent as notes instead.
        if (report.cascadesAsNotes)
            report.send(Severity::Note, offset, text, why);
        else
            report.error(offset, text, why);
        return;
    }
    sources.unresolved.push_back({report.line, report.columnOf(offset), written});
    if (isQuotedToken(written) && sources.declarationsNamed(unquoteToken(written))) {
        report.error(offset, text, "an instance name is written without quotes");
        return;
    }
    const std::string_view near = closestWord(written, sources.declaredNames, &sources.suggestions);
    report.error(offset, text,
                 near.empty() ? "declare it on an earlier line"
                              : "did you mean \"" + std::string(near) + "\"?");
}

// Converts `token` by its type word; reports the type's error and returns false when the
// token has the wrong form.
bool convertArgument(std::string_view typeWord, const std::string& token, std::size_t offset,
                     std::int32_t index, const SceneRegistry* registry, ScriptSources& sources,
                     LineReport& report, Argument& arg) {
    // Each type word fills its own member of `arg`: text, integer, number, flag or scene. A
    // handler must read the member that matches its row, since the others are left as they were.
    const char* written = token.c_str();
    if (typeWord == "str") {
        if (!isQuotedToken(token)) {
            report.error(offset, formatMessage(kExpectedString, index, written),
                         "write it in double quotes");
            return false;
        }
        arg.isText = true;
        arg.text = unquoteToken(token);
    } else if (typeWord == "int") {
        if (!isIntegerToken(token)) {
            report.error(offset, formatMessage(kExpectedInteger, index, written),
                         "a whole number of digits, no point");
            return false;
        }
        arg.integer = toInteger(token);
    } else if (typeWord == "float") {
        if (!isFloatToken(token)) {
            report.error(offset, formatMessage(kExpectedFloat, index, written),
                         "a number such as 0.5, unquoted");
            return false;
        }
        arg.number = toFloat(token);
    } else if (typeWord == "bool") {
        if (!toBool(token, arg.flag)) {
            report.error(offset, formatMessage(kExpectedBoolean, index, written), "yes or no");
            return false;
        }
    } else if (typeWord == "fx") {
        arg.scene = findInstance(registry, token);
        if (!arg.scene) {
            reportNotDeclared(report, offset, token, sources);
            return false;
        }
    } else if (typeWord == "var") {
        // Quotes decide the kind: 0.5 in quotes is text and a bare 0.5 is a number. setValue later
        // picks the event kind from isText.
        if (isQuotedToken(token)) {
            arg.isText = true;
            arg.text = unquoteToken(token);
        } else if (isFloatToken(token)) {
            arg.number = toFloat(token);
        } else {
            report.error(offset, formatMessage(kExpectedVar, index, written),
                         "a number, or text in double quotes");
            return false;
        }
    } else {
        assert(false && "unknown type word in the command table");
        return false;
    }
    return true;
}

// A "setup" or "command" value: quoted text or a number, decided when it was converted.
void setValue(TimelineEvent& event, const Argument& value, EventKind textKind,
              EventKind numberKind) {
    if (value.isText) {
        event.kind = textKind;
        copyText(event.textValue, value.text);
    } else {
        event.kind = numberKind;
        event.floatValue = value.number;
    }
}

// Some of these members refer to compileLine's locals, so a call is good for the length of one
// handler; a handler copies what has to last, such as the origin.
struct CommandCall {
    Script& script;
    ScriptSettings& settings;
    ScriptSources& sources;
    const Argument* args;
    const LineOrigin& origin;
    LineReport& report;
    FileSystem* fileSystem;
};

// A timeline line's event, appended with its origin.
void appendEvent(const CommandCall& call, const TimelineEvent& event) {
    // Both lists grow by one here, so the nth origin in eventOrigins belongs to the nth event
    // appended. A timeline handler that called addEvent directly would put the later origins out
    // of step.
    call.script.addEvent(event);
    call.sources.eventOrigins.push_back(call.origin);
}

// A second line of this kind overwrites both the value and its origin, so the last one in the
// script counts.
void windowTitleCommand(const CommandCall& call) {
    copyText(call.settings.title, call.args[0].text);
    call.sources.titleOrigin = call.origin;
}

void windowSizeCommand(const CommandCall& call) {
    call.settings.width = call.args[0].integer;
    call.settings.height = call.args[1].integer;
    call.sources.sizeOrigin = call.origin;
}

void fullscreenCommand(const CommandCall& call) {
    call.settings.fullscreen = call.args[0].flag;
}

void durationCommand(const CommandCall& call) {
    call.settings.duration = call.args[0].integer;
    call.sources.durationOrigin = call.origin;
}

void musicCommand(const CommandCall& call) {
    copyText(call.settings.musicFile, call.args[0].text);
    call.settings.musicIsModule = call.args[1].flag;
    call.sources.musicOrigin = call.origin;
    if (call.settings.musicIsModule && call.script.moduleNamedHook())
        call.script.moduleNamedHook()();
}

void startCommand(const CommandCall& call) {
    call.settings.startTime = call.args[0].integer;
    call.sources.startOrigin = call.origin;
}

void loadTextureCommand(const CommandCall& call) {
    call.sources.textures.push_back({call.origin, call.args[0].text, call.args[1].text, false});
    loadTexture(call.script, call.fileSystem, call.args, call.origin, call.report, call.sources);
}

void declareCommand(const CommandCall& call) {
    const Argument* args = call.args;
    SceneRegistry* registry = call.script.registry();
    ScriptSources::Declaration declaration{call.origin, args[0].text, args[1].text, nullptr};
    if (registry && registry->createInstance(args[0].text.c_str(), args[1].text.c_str())) {
        declaration.scene = registry->instance(registry->instanceCount() - 1);
    } else {
        std::string hint;
        if (registry && registry->instanceCount() >= SceneRegistry::kMaxInstances)
            hint = "the scene table is full: at most " +
                   std::to_string(SceneRegistry::kMaxInstances) + " instances";
        else if (registry)
            hint = "the types are " + [&] {
                std::string list;
                for (std::int32_t t = 1; t <= registry->typeCount(); ++t)
                    list += std::string(t > 1 ? ", " : "") + registry->typeName(t);
                return list;
            }();
        // error takes an offset into the line while the origin holds a column, so the column of
        // offset 0 is taken off. If offset 0 is column 5 and the argument is in column 13, the
        // offset is 8.
        call.report.error(std::size_t(call.origin.columns[0] - call.report.columnOf(0)),
                          formatMessage(kNoSceneType, args[0].text.c_str(), args[1].text.c_str()),
                          hint);
    }
    // Recorded even when creation failed, then with a null scene, so that later lines naming the
    // instance can point to this declare.
    call.sources.addDeclaration(std::move(declaration));
}

void setupCommand(const CommandCall& call) {
    TimelineEvent event;
    event.scene = call.args[0].scene;
    // A setup line has no time argument; -1 puts the event before time 0.
    event.time = -1;
    copyText(event.paramName, call.args[1].text);
    setValue(event, call.args[2], EventKind::SetupString, EventKind::SetupFloat);
    appendEvent(call, event);
}

void showCommand(const CommandCall& call) {
    TimelineEvent event;
    event.kind = EventKind::Show;
    event.time = call.args[0].integer;
    event.scene = call.args[1].scene;
    // The layer travels in floatValue, as the scene time of a timer does. A float holds whole
    // numbers exactly up to 16777216; larger ones may be rounded.
    event.floatValue = float(call.args[2].integer);
    appendEvent(call, event);
}

void hideCommand(const CommandCall& call) {
    TimelineEvent event;
    event.kind = EventKind::Hide;
    event.time = call.args[0].integer;
    event.scene = call.args[1].scene;
    appendEvent(call, event);
}

void commandCommand(const CommandCall& call) {
    TimelineEvent event;
    event.time = call.args[0].integer;
    event.scene = call.args[1].scene;
    copyText(event.paramName, call.args[2].text);
    setValue(event, call.args[3], EventKind::CommandString, EventKind::CommandFloat);
    appendEvent(call, event);
}

void slideCommand(const CommandCall& call) {
    const Argument* args = call.args;
    Slide slide;
    slide.startTime = args[0].integer;
    slide.scene = args[1].scene;
    copyText(slide.paramName, args[2].text);
    slide.fromValue = args[3].number;
    slide.toValue = args[4].number;
    // The script gives a duration but the slide keeps an end: start 2000 with duration 500 gives
    // endTime 2500.
    slide.endTime = wrapAdd(args[0].integer, args[5].integer);
    call.script.addSlide(slide);
    call.sources.slideOrigins.push_back(call.origin);
}

void timerCommand(const CommandCall& call) {
    TimelineEvent event;
    event.kind = EventKind::Timer;
    event.time = call.args[0].integer;
    event.scene = call.args[1].scene;
    event.floatValue = float(call.args[2].integer);
    appendEvent(call, event);
}

// The line has a tab inside it: the script reads it as part of a word, never as a separator.
bool reportTab(LineReport& report, std::string_view text) {
    // Only the first tab is reported, so a line gets one such warning however many tabs it has.
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return false;
    report.send(Severity::Warning, tab, "tab inside the line",
                "tabs do not separate words: use a blank or a comma");
    return true;
}

} // namespace

std::vector<std::string> scriptCommandWords() {
    std::vector<std::string> words;
    forEachCommand([&](const Command& c) {
        words.emplace_back(c.keyword);
        return false;
    });
    return words;
}

std::vector<std::string> scriptArgumentNames(const char* keyword) {
    std::vector<std::string> names;
    Command command;
    if (keyword && findCommand(keyword, command))
        for (std::int32_t i = 0; i < command.argumentCount; ++i)
            names.emplace_back(command.argumentNames[i]);
    return names;
}

std::vector<std::string> scriptArgumentTypes(const char* keyword) {
    std::vector<std::string> types;
    Command command;
    if (keyword && findCommand(keyword, command))
        for (std::int32_t i = 0; i < command.argumentCount; ++i)
            types.emplace_back(command.typeWords[i]);
    return types;
}

void ScriptSources::addDeclaration(Declaration declaration) {
    // size() is the index that the new record is about to get, so it must be read before the push
    // at the end. Keys are stored in lower case and declarationsNamed lowers its key too, which
    // makes the lookup ignore case.
    declarationsByName[lowerAscii(declaration.instanceName)].push_back(declarations.size());
    // Only created instances become suggestions; a failed one would send the author to a name that
    // does not work.
    if (declaration.scene) declaredNames.push_back(declaration.instanceName);
    declarations.push_back(std::move(declaration));
}

// addDeclaration makes an entry together with its first index, so a list found here has at least
// one element and callers may use back().
const std::vector<std::size_t>* ScriptSources::declarationsNamed(std::string_view name) const {
    const auto found = declarationsByName.find(lowerAscii(name));
    return found == declarationsByName.end() ? nullptr : &found->second;
}

// lineTexts holds the lines end to end without separators, so it takes the origin's start and
// length to cut one out. The view is good until lineTexts changes.
std::string_view ScriptSources::textOf(const LineOrigin& origin) const {
    if (origin.textLength == 0 || origin.textStart >= lineTexts.size()) return {};
    return std::string_view(lineTexts).substr(origin.textStart, origin.textLength);
}

// Lists and sources start fresh, while settings_ keeps its values until a line replaces them. The
// outer loop reads up to a CR and the inner one splits that segment at each LF.
void Script::compile(FileReader& reader, FileSystem* fileSystem) {
    events_ = std::make_unique<PtrList<TimelineEvent>>();
    slides_ = std::make_unique<PtrList<Slide>>();
    sources_ = {};
    LogFile compileLog("script_compile.log");

    // The reader ends lines at CR only; an LF ends a line here too, except the LF of a CR LF
    // pair, so CR, LF and CR LF files give the same lines with the same numbers.
    std::int32_t lineNumber = 0;
    bool afterCR = false;
    bool lastLine = false;
    while (!lastLine && reader.data()) {
        const std::int32_t before = reader.position();
        char* raw = reader.readLine(kMaxLine);
        // Past the data, or only the LF of a final CR LF left.
        lastLine = reader.position() >= reader.size() - 1;
        // A null buffer with the position moved counts as an empty line. Without movement nothing
        // more can be read, and the loop would not end.
        if (!raw && reader.position() == before) break;

        std::string_view segment = raw ? raw : "";
        const bool endedByCR =
            raw ? segment.back() == '\r' : reader.data()[reader.position() - 1] == '\r';
        if (raw && endedByCR) segment.remove_suffix(1);
        if (afterCR && !segment.empty() && segment.front() == '\n') segment.remove_prefix(1);
        afterCR = endedByCR;

        for (;;) {
            const std::size_t lineFeed = segment.find('\n');
            const std::string_view piece = segment.substr(0, lineFeed);
            const std::string_view kept = piece.substr(0, kMaxLine);
            const std::string_view trimmed = trimScriptLine(kept);
            char line[kMaxLine + 1];
            copyText(line, trimmed);
            // Counted before the test for # and for empty pieces too, so the numbers in messages
            // match the lines of the file.
            ++lineNumber;
            if (line[0] != '#') {
                compileLog.write("line %d", lineNumber);
                // The number of characters trimmed off the front, 2 for a line indented by two
                // blanks. The report receives it to place its columns in the untrimmed line.
                lineIndent_ = std::int32_t(trimmed.data() - kept.data());
                compileLine(lineNumber, line, fileSystem);
            }
            if (lineFeed == std::string_view::npos) break;
            segment.remove_prefix(lineFeed + 1);
        }
        // The pieces are views into this buffer, so it can be freed only after the inner loop.
        std::free(raw);
    }
    lineIndent_ = 0;
    // The images it points at belong to the texture server, which may be cleared after this.
    sources_.decodedPictures.clear();
    finishTables();
}

void Script::compileLine(std::int32_t lineNumber, const char* text, FileSystem* fileSystem) {
    const std::string_view lineText = text ? text : "";
    LineReport report(*this, lineNumber, lineIndent_);
    ScriptTokenizer tokens(lineText);
    std::string keyword;
    const bool hasTab = lineText.find('\t') != std::string_view::npos;
    // A keyword that the line ends on, without a separator, does nothing.
    if (!tokens.next(keyword)) return;
    Command command;
    const bool known = findCommand(keyword, command);
    // These lines get a warning at most and do nothing. A tab is named first because it may have
    // joined the keyword to its argument, and then a spelling hint would mislead.
    if (!known || tokens.ended()) {
        if (hasTab) {
            reportTab(report, lineText);
        } else if (!known) {
            const std::vector<std::string> words = scriptCommandWords();
            const std::string_view near = closestWord(keyword, words, &sources_.suggestions);
            report.send(Severity::Warning, 0, "unknown command \"" + keyword + "\"",
                        near.empty() ? "the line does nothing"
                                     : "did you mean \"" + std::string(near) + "\"?");
        } else if (command.argumentCount > 0) {
            report.send(Severity::Warning, 0, "\"" + keyword + "\" without its arguments",
                        "the line does nothing");
        }
        return;
    }
    if (hasTab) reportTab(report, lineText);
    errorLog_.write("%3d: %s", lineNumber, keyword.c_str());

    Argument args[kMaxArguments];
    LineOrigin origin;
    origin.line = lineNumber;
    bool failed = false;
    std::string token;
    // Every argument is looked at, so one line can show several messages.
    for (std::int32_t i = 0; i < command.argumentCount; ++i) {
        const char* typeWord = command.typeWords[i];
        // A missing argument does not end the loop, so a line that is short of two arguments gets
        // two messages.
        const bool present = tokens.next(token);
        const std::size_t offset = tokens.tokenStart();
        origin.columns[std::size_t(i)] = report.columnOf(offset);
        errorLog_.write("%3d: %s [%3d] [%s]: %s", lineNumber, keyword.c_str(), i, typeWord,
                        token.c_str());
        if (!present) {
            report.error(offset, formatMessage(kParameterNotFound, i),
                         "\"" + std::string(command.keyword) + "\" needs its " +
                             argumentName(command.keyword, i) + " (" + typeWord + ") here");
            failed = true;
        } else if (!convertArgument(typeWord, token, offset, i, registry_, sources_, report,
                                    args[i])) {
            failed = true;
        }
    }
    // After a failed argument the line is one fault, whatever follows.
    if (!failed && !tokens.ended() && tokens.next(token)) {
        // "0,8" meant as 0.8: a number, a comma and digits with no blank between.
        const std::size_t start = tokens.tokenStart();
        // Walks back over the digits before the comma. In `setup a "b" 0,8` the extra token 8
        // starts at offset 14, the comma is at 13 and `before` stops at 12. The one character from
        // there is 0, so the hint says to write 0.8.
        std::size_t before = start >= 1 ? start - 1 : 0;
        while (before > 0 && std::isdigit(static_cast<unsigned char>(lineText[before - 1])))
            --before;
        const bool decimalComma = start >= 2 && lineText[start - 1] == ',' && before < start - 1 &&
                                  std::isdigit(static_cast<unsigned char>(token[0]));
        // A warning leaves `failed` unset, so the line still takes effect with the arguments
        // before the extra one.
        report.send(Severity::Warning, start,
                    "extra argument " + token + " after the " +
                        std::to_string(command.argumentCount) + " of \"" + command.keyword + "\"",
                    decimalComma
                        ? "a comma separates arguments; write " +
                              std::string(lineText.substr(before, start - 1 - before)) + "." + token
                        : "it is ignored");
    }
    // Settings, registry and the event and slide lists change only in the handlers, so a line with
    // a bad argument leaves no partial effect on them.
    if (failed) return;
    if (!command.handler) {
        // Not a line's fault: the table and the compiler disagree.
        messages().show(kCaption, formatMessage(kByteCodeNotFound, unsigned(command.code)));
        return;
    }
    // The start is read before the append: with 30 characters stored, a line of 12 gets start 30
    // and length 12. Both fields must be set before the handler runs, because handlers copy the
    // origin.
    origin.textStart = std::uint32_t(sources_.lineTexts.size());
    origin.textLength = std::uint32_t(lineText.size());
    sources_.lineTexts.append(lineText);
    command.handler({*this, settings_, sources_, args, origin, report, fileSystem});
}

// Drops what compiling produced and leaves registry_, textureServer_ and held_ alone. The lists
// and tables of plain pointers go before the owners, so none of them points to a destroyed event
// or slide in between.
void Script::clear() {
    settings_ = ScriptSettings{};
    events_.reset();
    slides_.reset();
    eventTable_.clear();
    slideTable_.clear();
    eventOrder_.clear();
    ownedEvents_.clear();
    ownedSlides_.clear();
    sources_ = ScriptSources{};
}

// Moving the owners leaves events and slides at their addresses, so the pointers in the moved
// lists and tables stay valid. Their scene pointers still lead to the instances the other script
// declared, so those must be kept alive too; SceneRegistry::takeInstances does so without
// relocating the scenes.
void Script::takeRecords(Script& other) {
    settings_ = other.settings_;
    events_ = std::move(other.events_);
    slides_ = std::move(other.slides_);
    eventTable_ = std::move(other.eventTable_);
    slideTable_ = std::move(other.slideTable_);
    eventOrder_ = std::move(other.eventOrder_);
    ownedEvents_ = std::move(other.ownedEvents_);
    ownedSlides_ = std::move(other.ownedSlides_);
    sources_ = std::move(other.sources_);
    // settings_ was copied and a moved-from container need not be empty, so clear gives the other
    // script a defined empty state.
    other.clear();
    // A reload's jump gives the held values again: to the scenes that go with the old records.
    if (held_) held_->clear();
}

} // namespace dp

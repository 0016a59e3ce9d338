#include "script/Script.h"

#include "data/FileSystem.h"
#include "platform/FixedText.h"
#include "platform/MessageBox.h"
#include "scene/Scene.h"
#include "scene/SceneRegistry.h"
#include "script/ScriptSyntax.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace dp {

LogFile::LogFile(const char*) {}
void LogFile::write(const char*, ...) {}

Script::Script(SceneRegistry* sceneRegistry, TextureServer* textures, MessageLayer& messageLayer)
    : registry(sceneRegistry), textureServer(textures), messages(messageLayer) {}
Script::~Script() = default;

TimelineEvent* Script::addEvent(const TimelineEvent& event) {
    if (!events) events = std::make_unique<PtrList<TimelineEvent>>();
    ownedEvents.push_back(std::make_unique<TimelineEvent>(event));
    events->append(ownedEvents.back().get());
    return ownedEvents.back().get();
}

Slide* Script::addSlide(const Slide& slide) {
    if (!slides) slides = std::make_unique<PtrList<Slide>>();
    ownedSlides.push_back(std::make_unique<Slide>(slide));
    slides->append(ownedSlides.back().get());
    return ownedSlides.back().get();
}

void Script::finishTables() {
    eventTable.clear();
    slideTable.clear();
    if (events)
        for (auto* n = events->head; n; n = n->next)
            eventTable.push_back(n->item);
    if (slides)
        for (auto* n = slides->head; n; n = n->next)
            slideTable.push_back(n->item);
}

namespace {

// The command table, scanned as it stands: for each command its byte code, its keyword, its
// number of arguments and one type word per argument; the numbers are text and are converted
// while scanning. "-1" ends the table.
// clang-format off
constexpr const char* kCommandTable[] = {
    "0",  "windowtitle", "1", "str",
    "1",  "windowsize",  "2", "int", "int",
    "2",  "fullscreen",  "1", "bool",
    "3",  "duration",    "1", "int",
    "4",  "music",       "2", "str", "bool",
    "12", "start",       "1", "int",
    "5",  "loadtexture", "5", "str", "str", "bool", "bool", "bool",
    "6",  "declare",     "2", "str", "str",
    "7",  "setup",       "3", "fx",  "str", "var",
    "8",  "show",        "3", "int", "fx",  "int",
    "9",  "hide",        "2", "int", "fx",
    "10", "command",     "4", "int", "fx",  "str", "var",
    "11", "slide",       "6", "int", "fx",  "str", "float", "float", "int",
    "13", "timer",       "3", "int", "fx",  "int",
    "-1",
};
// clang-format on

constexpr std::int32_t kMaxArguments = 15;
constexpr std::int32_t kMaxLine = 256;

constexpr const char* kCaption = "Script Parse Error";
constexpr const char* kParameterNotFound = "Error, line %d: Parameter not found (%d)";
constexpr const char* kExpectedString = "Error, line %d: Expected STRING parameter %d (%s)";
constexpr const char* kExpectedInteger = "Error, line %d: Expected INTEGER parameter %d (%s)";
constexpr const char* kExpectedFloat = "Error, line %d: Expected FLOAT parameter %d (%s)";
constexpr const char* kExpectedBoolean = "Error, line %d: Expected BOOLEAN parameter %d (%s)";
constexpr const char* kExpectedVar = "Error, line %d: Expected STRING or FLOAT parameter %d (%s)";
constexpr const char* kNotDeclared = "Error, line %d: EFFECT %s not declared";
constexpr const char* kNoTextureServer =
    "Error, line %d: No valid Texture Server found [loading texture]";
constexpr const char* kNoFileSystem = "Error, line %d: No valid FileSystem found [loading texture]";
constexpr const char* kFileNotFound = "Error, line %d: File not found (%s)";
constexpr const char* kFormatUnknown = "Error, line %d: Texture format unknown (%s)";
constexpr const char* kNoSceneType =
    "Error, line %d: No valid Scene type \"%s\" found [inserting scene \"%s\"]";
constexpr const char* kByteCodeNotFound = "ByteCode: %02X not found";

// Made at program start, as the program-wide log is; it keeps nothing.
LogFile errorLog("err.log");

void report(MessageLayer& messages, const std::string& text) {
    messages.show(kCaption, text, MessageIcon::None, MessageButtons::Ok);
}

struct Command {
    std::int32_t byteCode = -1;
    const char* keyword = nullptr;
    std::int32_t argumentCount = 0;
    const char* const* typeWords = nullptr;
};

bool findCommand(std::string_view keyword, Command& found) {
    constexpr std::size_t size = std::size(kCommandTable);
    std::size_t i = 0;
    while (i < size) {
        const std::int32_t code = toInteger(kCommandTable[i]);
        if (code == -1 || i + 2 >= size) return false;
        const std::int32_t count = toInteger(kCommandTable[i + 2]);
        assert(count >= 0 && count <= kMaxArguments && i + 3 + std::size_t(count) <= size &&
               "command table entry out of shape");
        if (count < 0 || count > kMaxArguments || i + 3 + std::size_t(count) > size) return false;
        if (equalsNoCase(keyword, kCommandTable[i + 1])) {
            found = {code, kCommandTable[i + 1], count, &kCommandTable[i + 3]};
            return true;
        }
        i += 3 + std::size_t(count);
    }
    return false;
}

// One converted argument; which member holds the value follows from its type word.
struct Argument {
    std::int32_t integer = 0;
    float number = 0;
    bool flag = false;
    Scene* scene = nullptr;
    bool isText = false;
    std::string text;
};

// The last instance of that name wins; only instances declared so far exist.
Scene* findInstance(const SceneRegistry* registry, std::string_view name) {
    Scene* found = nullptr;
    if (!registry) return found;
    for (std::int32_t i = 0; i < registry->instanceCount(); ++i) {
        Scene* scene = registry->instance(i);
        if (scene && equalsNoCase(scene->name, name)) found = scene;
    }
    return found;
}

// Converts `token` by its type word; shows the type's message and returns false when the
// token has the wrong form.
bool convertArgument(std::string_view typeWord, const std::string& token, std::int32_t lineNumber,
                     std::int32_t index, const SceneRegistry* registry, MessageLayer& messages,
                     Argument& arg) {
    const char* written = token.c_str();
    if (typeWord == "str") {
        if (!isQuotedToken(token)) {
            report(messages, formatMessage(kExpectedString, lineNumber, index, written));
            return false;
        }
        arg.isText = true;
        arg.text = unquoteToken(token);
    } else if (typeWord == "int") {
        if (!isIntegerToken(token)) {
            report(messages, formatMessage(kExpectedInteger, lineNumber, index, written));
            return false;
        }
        arg.integer = toInteger(token);
    } else if (typeWord == "float") {
        if (!isFloatToken(token)) {
            report(messages, formatMessage(kExpectedFloat, lineNumber, index, written));
            return false;
        }
        arg.number = toFloat(token);
    } else if (typeWord == "bool") {
        if (!toBool(token, arg.flag)) {
            report(messages, formatMessage(kExpectedBoolean, lineNumber, index, written));
            return false;
        }
    } else if (typeWord == "fx") {
        arg.scene = findInstance(registry, token);
        if (!arg.scene) {
            report(messages, formatMessage(kNotDeclared, lineNumber, written));
            return false;
        }
    } else if (typeWord == "var") {
        if (isQuotedToken(token)) {
            arg.isText = true;
            arg.text = unquoteToken(token);
        } else if (isFloatToken(token)) {
            arg.number = toFloat(token);
        } else {
            report(messages, formatMessage(kExpectedVar, lineNumber, index, written));
            return false;
        }
    } else {
        assert(false && "unknown type word in the command table");
        return false;
    }
    return true;
}

void loadTexture(Script& script, FileSystem* fileSystem, std::int32_t lineNumber,
                 const Argument* args) {
    if (!script.textureServer) {
        report(script.messages, formatMessage(kNoTextureServer, lineNumber));
        return;
    }
    if (!fileSystem) {
        report(script.messages, formatMessage(kNoFileSystem, lineNumber));
        return;
    }
    const char* fileName = args[0].text.c_str();
    FileReader& reader = fileSystem->reader();
    if (!reader.open(fileName)) {
        report(script.messages, formatMessage(kFileNotFound, lineNumber, fileName));
        return;
    }
    std::unique_ptr<Image> image = decodeImage(reader, script.messages);
    if (!image) {
        report(script.messages, formatMessage(kFormatUnknown, lineNumber, fileName));
        return;
    }
    const bool linear = args[2].flag;
    const bool repeat = args[3].flag;
    script.textureServer->add(args[1].text.c_str(), std::move(image), linear, linear, !repeat,
                              !repeat, args[4].flag);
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

// Times are 32-bit; sums and differences wrap rather than overflow.
std::int32_t addWrapping(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}
std::int32_t subtractWrapping(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

void performCommand(Script& script, std::int32_t byteCode, const Argument* args,
                    std::int32_t lineNumber, FileSystem* fileSystem) {
    TimelineEvent event;
    switch (byteCode) {
    case 0:
        copyText(script.title, args[0].text);
        break;
    case 1:
        script.width = args[0].integer;
        script.height = args[1].integer;
        break;
    case 2:
        script.fullscreen = args[0].flag;
        break;
    case 3:
        script.duration = args[0].integer;
        break;
    case 4:
        copyText(script.musicFile, args[0].text);
        script.musicIsModule = args[1].flag;
        break;
    case 12:
        script.startTime = args[0].integer;
        break;
    case 5:
        loadTexture(script, fileSystem, lineNumber, args);
        break;
    case 6:
        if (!script.registry ||
            !script.registry->createInstance(args[0].text.c_str(), args[1].text.c_str()))
            report(script.messages, formatMessage(kNoSceneType, lineNumber, args[0].text.c_str(),
                                                  args[1].text.c_str()));
        break;
    case 7:
        event.scene = args[0].scene;
        event.time = -1;
        copyText(event.paramName, args[1].text);
        setValue(event, args[2], EventKind::SetupString, EventKind::SetupFloat);
        script.addEvent(event);
        break;
    case 8:
        event.kind = EventKind::Show;
        event.time = args[0].integer;
        event.scene = args[1].scene;
        event.floatValue = float(args[2].integer);
        script.addEvent(event);
        break;
    case 9:
        event.kind = EventKind::Hide;
        event.time = args[0].integer;
        event.scene = args[1].scene;
        script.addEvent(event);
        break;
    case 10:
        event.time = args[0].integer;
        event.scene = args[1].scene;
        copyText(event.paramName, args[2].text);
        setValue(event, args[3], EventKind::CommandString, EventKind::CommandFloat);
        script.addEvent(event);
        break;
    case 11: {
        Slide slide;
        slide.startTime = args[0].integer;
        slide.scene = args[1].scene;
        copyText(slide.paramName, args[2].text);
        slide.fromValue = args[3].number;
        slide.toValue = args[4].number;
        slide.endTime = addWrapping(args[0].integer, args[5].integer);
        script.addSlide(slide);
        break;
    }
    case 13:
        event.kind = EventKind::Timer;
        event.time = args[0].integer;
        event.scene = args[1].scene;
        event.floatValue = float(args[2].integer);
        script.addEvent(event);
        break;
    default:
        report(script.messages, formatMessage(kByteCodeNotFound, unsigned(byteCode)));
        break;
    }
}

// Converts a stored float to a whole number toward zero, saturating instead of overflowing.
std::int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

} // namespace

void Script::compile(FileReader& reader, FileSystem* fileSystem) {
    events = std::make_unique<PtrList<TimelineEvent>>();
    slides = std::make_unique<PtrList<Slide>>();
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
            char line[kMaxLine + 1];
            copyText(line, trimScriptLine(piece.substr(0, kMaxLine)));
            ++lineNumber;
            if (line[0] != '#') {
                compileLog.write("line %d", lineNumber);
                lineBeingCompiled = lineNumber;
                compileLine(lineNumber, line, fileSystem);
            }
            if (lineFeed == std::string_view::npos) break;
            segment.remove_prefix(lineFeed + 1);
        }
        std::free(raw);
    }
    lineBeingCompiled = 0;
    finishTables();
}

void Script::compileLine(std::int32_t lineNumber, const char* text, FileSystem* fileSystem) {
    ScriptTokenizer tokens(text ? text : "");
    std::string keyword;
    // A keyword that the line ends on, without a separator, does nothing.
    if (!tokens.next(keyword) || tokens.ended()) return;
    Command command;
    if (!findCommand(keyword, command)) return;
    errorLog.write("%3d: %s", lineNumber, keyword.c_str());

    Argument args[kMaxArguments];
    bool failed = false;
    std::string token;
    // Every argument is looked at, so one line can show several messages.
    for (std::int32_t i = 0; i < command.argumentCount; ++i) {
        const char* typeWord = command.typeWords[i];
        const bool present = tokens.next(token);
        errorLog.write("%3d: %s [%3d] [%s]: %s", lineNumber, keyword.c_str(), i, typeWord,
                       token.c_str());
        if (!present) {
            report(messages, formatMessage(kParameterNotFound, lineNumber, i));
            failed = true;
        } else if (!convertArgument(typeWord, token, lineNumber, i, registry, messages, args[i])) {
            failed = true;
        }
    }
    if (!failed) performCommand(*this, command.byteCode, args, lineNumber, fileSystem);
}

void Script::rewind() {
    for (TimelineEvent* e : eventTable)
        e->fired = false;
    for (Slide* s : slideTable)
        s->finished = false;
}

void Script::runTimeline(std::int32_t t) {
    assert(slideTable.size() == std::size_t(slideCount()) &&
           eventTable.size() == std::size_t(eventCount()) && "finishTables() not called");
    const std::size_t slideEnd = std::min(slideTable.size(), std::size_t(slideCount()));
    for (std::size_t i = 0; i < slideEnd; ++i) {
        Slide& s = *slideTable[i];
        if (t < s.startTime || s.finished) continue;
        float value = s.toValue;
        if (t < s.endTime) {
            const double span = double(s.endTime) - double(s.startTime);
            value =
                float(double(s.fromValue) + (double(t) - double(s.startTime)) *
                                                (double(s.toValue) - double(s.fromValue)) / span);
        } else {
            s.finished = true;
        }
        s.scene->commandFloat(s.paramName, value);
    }
    const std::size_t eventEnd = std::min(eventTable.size(), std::size_t(eventCount()));
    for (std::size_t i = 0; i < eventEnd; ++i) {
        TimelineEvent& e = *eventTable[i];
        if (t < e.time || e.fired) continue;
        e.fired = true;
        Scene& scene = *e.scene;
        switch (e.kind) {
        case EventKind::Show:
            scene.active = true;
            scene.layer = truncateToInt(e.floatValue);
            break;
        case EventKind::Hide:
            scene.active = false;
            break;
        case EventKind::CommandString:
            scene.commandString(e.paramName, e.textValue);
            break;
        case EventKind::CommandFloat:
            scene.commandFloat(e.paramName, e.floatValue);
            break;
        case EventKind::SetupString:
            scene.setupString(e.paramName, e.textValue);
            break;
        case EventKind::SetupFloat:
            scene.setupFloat(e.paramName, e.floatValue);
            break;
        case EventKind::Timer:
            // From the event's own time, not the firing frame's clock.
            scene.timeOffset = subtractWrapping(truncateToInt(e.floatValue), e.time);
            break;
        }
    }
}

} // namespace dp

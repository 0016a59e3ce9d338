// The compiled presentation: settings read from script.txt and the timeline records that
// runTimeline plays against the clock.
//
// compile reads the whole script once, line by line; a line's effect is immediate (a setting is
// stored, a texture decoded and added, an instance declared, a record appended). Every fault is
// a Diagnostic record reported to the given message layer, which hands it to its record sink
// (the checker's) or shows an error as a box with the caption "Script Parse Error" and the text
// "Error, line N: TEXT" (warnings then show nothing). Compilation never stops early. The Script
// owns every record until the presentation is made again (clear, takeRecords: a reload).
#pragma once

#include "core/PtrList.h"
#include "script/ScriptSyntax.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dp {

struct Image;

// The largest script.txt any run reads (a live run, a capture, the checker): a script is text
// of a few kilobytes.
inline constexpr std::int64_t kMaxScriptBytes = std::int64_t(4) << 20;

class DiagnosticSink;
class FileReader;
class FileSystem;
class MessageLayer;
class HeldParameters;
class Scene;
class SceneRegistry;
class TextureServer;

enum class EventKind : std::int32_t {
    Show = 1,
    Hide = 2,
    CommandString = 3,
    CommandFloat = 4,
    SetupString = 5,
    SetupFloat = 6,
    Timer = 7,
};

struct TimelineEvent {
    Scene* scene = nullptr;
    EventKind kind = EventKind::Show;
    std::int32_t time = 0;
    char paramName[32] = {};
    float floatValue = 0;
    char textValue[64] = {};
    bool fired = false;
};

struct Slide {
    Scene* scene = nullptr;
    std::int32_t startTime = 0;
    float fromValue = 0;
    std::int32_t endTime = 0;
    float toValue = 0;
    char paramName[32] = {};
    bool finished = false;
};

// A named diagnostic log. Logging is switched off in this system: write keeps nothing and no
// file is ever created.
class LogFile {
  public:
    explicit LogFile(const char* fileName);
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Where a compiled line came from: its number and the column (from 1) of each argument.
struct LineOrigin {
    static constexpr std::size_t kArguments = 15;
    std::int32_t line = 0;
    std::array<std::int32_t, kArguments> columns = {};
    // The line as written, blanks around it left out: ScriptSources::textOf.
    std::uint32_t textStart = 0;
    std::uint32_t textLength = 0;
};

// What compile saw, line by line, for the checker; playback never reads it.
struct ScriptSources {
    struct Declaration {
        LineOrigin origin;
        std::string typeName;
        std::string instanceName;
        Scene* scene = nullptr; // null when the declaration failed
    };
    struct TextureLoad {
        LineOrigin origin;
        std::string file;
        std::string name;
        bool loaded = false;
    };
    std::vector<LineOrigin> eventOrigins; // one per event, in list order
    std::vector<LineOrigin> slideOrigins; // one per slide, in list order
    // The texts of the lines that compiled, one after another (at most the script's size).
    std::string lineTexts;
    // The text of the line `origin` came from (empty for one made without a script line).
    std::string_view textOf(const LineOrigin& origin) const;
    struct UnresolvedName {
        std::int32_t line = 0;
        std::int32_t column = 0;
        std::string name;
    };
    std::vector<Declaration> declarations;
    // The indexes into `declarations` by instance name without case, in order, so that the
    // lookups of a long script stay linear in its length.
    std::unordered_map<std::string, std::vector<std::size_t>> declarationsByName;
    // The names of the declarations that made an instance, in order.
    std::vector<std::string> declaredNames;
    // What is left of this compile's did-you-mean work.
    SuggestionBudget suggestions;

    void addDeclaration(Declaration declaration);
    // Indexes into `declarations` of those named `name` (without case); null when none is.
    const std::vector<std::size_t>* declarationsNamed(std::string_view name) const;
    std::vector<TextureLoad> textures;
    // While compiling: the image of the first entry made from each picture file, by its
    // lookup name (a file that many lines load is decoded once; each entry gets a copy).
    std::unordered_map<std::string, const Image*> decodedPictures;
    // "fx" arguments that named no instance (not counting those of failed declarations).
    std::vector<UnresolvedName> unresolved;
    // The last line that set each setting (line 0: none did).
    LineOrigin sizeOrigin, durationOrigin, musicOrigin, startOrigin, titleOrigin;
};

// The presentation's settings as the script sets them; the defaults stand for lines that are
// missing.
struct ScriptSettings {
    char title[256] = "Vexlane 2";
    std::int32_t width = 640;
    std::int32_t height = 480;
    bool fullscreen = false;
    std::int32_t duration = 0;
    char musicFile[256] = {};
    bool musicIsModule = false;
    std::int32_t startTime = 0;
};

class Script {
  public:
    // Declarations go to `sceneRegistry`, textures to `textures`, messages to `messageLayer`
    // (none is owned). A null registry or server makes the lines that need it fail with their
    // message.
    Script(SceneRegistry* sceneRegistry, TextureServer* textures, MessageLayer& messageLayer);
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    ~Script();

    // Compiles the whole script held by `reader`; "loadtexture" reads images through
    // `fileSystem`. Instances are declared in `registry`, textures added to `textures`.
    void compile(FileReader& reader, FileSystem* fileSystem);
    // Applies every due event and delivers every running slide's value, slides first.
    void runTimeline(std::int32_t time);
    // On a rewound script: the records and the scenes as runTimeline(-1), then runTimeline at
    // every millisecond from 0 to end - 1 leave them (a jump's catch-up), at a cost that grows
    // with the records (sorted once), not with `end`.
    void catchUp(std::int32_t end);
    // Every event unfired and every slide unfinished again, as before the first runTimeline.
    void rewind();
    // Back to a script that compiled nothing: the settings' defaults and no records.
    void clear();
    // The settings, records and sources of `other` (a reload's compile) in place of this one's;
    // `other` is left as clear leaves it. Registry, texture server and message layer stay this
    // one's.
    void takeRecords(Script& other);

    // The checker's wording, one error per fault: an instance whose "declare" failed gives
    // notes, not errors, on the lines that name it.
    void setCascadesAsNotes(bool enabled) { cascadesAsNotes_ = enabled; }
    // The editor's held values (not owned; null: none, a viewer's run): runTimeline and catchUp
    // skip every delivery to a held parameter, and catchUp gives the held values again first.
    // takeRecords keeps it and lets go of its values: their scenes go with the old records.
    void setHeld(HeldParameters* held) { held_ = held; }
    // Called by compile at each "music" line that names a module, while the rest of the
    // script still compiles (the player starts the module library's set-up then); null: none.
    void setModuleNamedHook(std::function<void()> hook) { moduleNamed_ = std::move(hook); }
    const std::function<void()>& moduleNamedHook() const { return moduleNamed_; }

    const ScriptSettings& settings() const { return settings_; }
    // A window size instead of the script's (offline runs), so the scenes see it too.
    void overrideWindowSize(std::int32_t width, std::int32_t height) {
        settings_.width = width;
        settings_.height = height;
    }

    SceneRegistry* registry() const { return registry_; }
    TextureServer* textureServer() const { return textureServer_; }
    MessageLayer& messages() const { return messages_; }
    bool cascadesAsNotes() const { return cascadesAsNotes_; }

    // The records in the order they were added; the tables are what runTimeline walks.
    const std::vector<TimelineEvent*>& eventTable() const { return eventTable_; }
    const std::vector<Slide*>& slideTable() const { return slideTable_; }
    std::int32_t eventCount() const { return events_ ? events_->count : 0; }
    std::int32_t slideCount() const { return slides_ ? slides_->count : 0; }

    // Appends records the way compiled lines do (used by compileLine, and by code that builds
    // a presentation without a script file). Call finishTables() after the last one.
    TimelineEvent* addEvent(const TimelineEvent& event);
    Slide* addSlide(const Slide& slide);
    void finishTables();

    const ScriptSources& sources() const { return sources_; }

  private:
    friend class ScriptCompiler;
    void compileLine(std::int32_t lineNumber, const char* text, FileSystem* fileSystem);
    // The event table's indexes by due time, ties in table order (catchUp's order).
    void sortEvents();

    SceneRegistry* registry_ = nullptr;
    TextureServer* textureServer_ = nullptr;
    MessageLayer& messages_;
    bool cascadesAsNotes_ = false;
    HeldParameters* held_ = nullptr;
    std::function<void()> moduleNamed_;
    ScriptSettings settings_;
    std::unique_ptr<PtrList<TimelineEvent>> events_;
    std::unique_ptr<PtrList<Slide>> slides_;
    std::vector<TimelineEvent*> eventTable_;
    std::vector<Slide*> slideTable_;
    std::vector<std::uint32_t> eventOrder_;
    std::vector<std::unique_ptr<TimelineEvent>> ownedEvents_;
    std::vector<std::unique_ptr<Slide>> ownedSlides_;
    ScriptSources sources_;
    // The log of the lines compiled; like every LogFile it keeps nothing.
    LogFile errorLog_{"err.log"};
    // Blanks trimmed from the front of the line being compiled: columns count them.
    std::int32_t lineIndent_ = 0;
};

// The command words of the script language, in table order.
std::vector<std::string> scriptCommandWords();
// The names of a command's arguments, in order, as the reference and the hints call them.
std::vector<std::string> scriptArgumentNames(const char* keyword);
// The type words of a command's arguments ("str", "int", ...), in order; empty: no command.
std::vector<std::string> scriptArgumentTypes(const char* keyword);

} // namespace dp

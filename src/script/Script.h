// The compiled presentation: settings read from script.txt and the timeline records that
// runTimeline plays against the clock.
//
// compile reads the whole script once, line by line; a line's effect is immediate (a setting is
// stored, a texture decoded and added, an instance declared, a record appended). Errors are
// shown line by line through the given message layer with the caption "Script Parse Error";
// compilation never stops early. The Script owns every record; records are never removed.
#pragma once

#include "texture/PtrList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dp {

class FileReader;
class FileSystem;
class MessageLayer;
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
    // Every event unfired and every slide unfinished again, as before the first runTimeline.
    void rewind();

    SceneRegistry* registry = nullptr;
    TextureServer* textureServer = nullptr;
    MessageLayer& messages;

    char title[256] = "Vexlane 2";
    std::int32_t width = 640;
    std::int32_t height = 480;
    bool fullscreen = false;
    std::int32_t duration = 0;
    char musicFile[256] = {};
    bool musicIsModule = false;
    std::int32_t startTime = 0;

    std::unique_ptr<PtrList<TimelineEvent>> events;
    std::unique_ptr<PtrList<Slide>> slides;
    std::vector<TimelineEvent*> eventTable;
    std::vector<Slide*> slideTable;

    std::int32_t eventCount() const { return events ? events->count : 0; }
    std::int32_t slideCount() const { return slides ? slides->count : 0; }

    // Appends records the way compiled lines do (used by compileLine, and by code that builds
    // a presentation without a script file). Call finishTables() after the last one.
    TimelineEvent* addEvent(const TimelineEvent& event);
    Slide* addSlide(const Slide& slide);
    void finishTables();

    // The number of the line being compiled, 0 outside compile: lets a message sink tell
    // which line a message without a line number (an image decoder's) belongs to.
    std::int32_t currentLine() const { return lineBeingCompiled; }

  private:
    void compileLine(std::int32_t lineNumber, const char* text, FileSystem* fileSystem);
    std::vector<std::unique_ptr<TimelineEvent>> ownedEvents;
    std::vector<std::unique_ptr<Slide>> ownedSlides;
    std::int32_t lineBeingCompiled = 0;
};

} // namespace dp

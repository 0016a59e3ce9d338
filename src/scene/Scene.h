// Base class of every visual effect. The registry sets the base fields at creation, the
// timeline drives them, the main loop renders the active ones in layer order.
//
// Parameter names arrive zero-terminated and are compared without regard to case; names a
// scene does not know are ignored. Results of the parameter operations are not used.
#pragma once

#include "core/Diagnostic.h"

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dp {

class FileSystem;
class GLStateCache;
class MessageLayer;
class TextureServer;
struct SceneDescription;

class Scene {
  public:
    virtual ~Scene() = default;

    // pass 0 does the set-up; 0 means success.
    virtual std::int32_t init(std::int32_t pass, FileSystem* fileSystem) = 0;
    // `time` is the clock plus `timeOffset`, in milliseconds.
    virtual std::int32_t render(std::int32_t time) = 0;
    virtual std::int32_t setupFloat(const char* /*paramName*/, float /*value*/) { return 0; }
    virtual std::int32_t setupString(const char* /*paramName*/, const char* /*text*/) { return 0; }
    virtual std::int32_t commandFloat(const char* /*paramName*/, float /*value*/) { return 0; }
    virtual std::int32_t commandString(const char* /*paramName*/, const char* /*text*/) {
        return 0;
    }
    // Whether a commandFloat of `paramName` leaves nothing that a later one of the same name
    // does not replace: a jump then hands the scene only a slide's last value of the way to
    // its time instead of every millisecond's. False where a value on the way leaves a trace.
    virtual bool keepsLatestOnly(const char* /*paramName*/) const { return true; }
    // For a parameter that does not keep the latest only: the numbers at which a commandFloat
    // of it acts (finite ones), or none listed when any number may. Every other number does
    // nothing, and a number given again makes its earlier giving leave no trace, whatever the
    // scene got in between (x, then anything, then x leaves what the anything, then x leaves).
    // A jump then hands the scene only a slide's last run at each listed number, not every
    // millisecond's value.
    virtual std::span<const float> actingValues(const char* /*paramName*/) const { return {}; }
    // Back to the parameters and pictures init (pass 0) left, without loading anything again:
    // a jump in time rebuilds a fresh start's state from here.
    virtual void restart() {}
    // How many earlier frames show in the picture (a feedback trail), 0 for none: a jump
    // renders that many frames before its time, unseen, to grow the history back.
    virtual std::int32_t framesOfHistory() const { return 0; }
    // The type's parameters and needs (SceneDescription.h); null: not described.
    virtual const SceneDescription* description() const { return nullptr; }
    // The texture names the scene's own data files make it bind (a model's materials), read
    // through `fileSystem` for the checker; the scene itself is left as it was.
    virtual std::vector<std::string> texturesNamedByData(FileSystem& /*fileSystem*/) const {
        return {};
    }
    // What is wrong in the scene's own data files (a model cut short), for the checker: each
    // fault without file or line, which the checker places on the scene's declaration.
    virtual std::vector<Diagnostic> dataFaults(FileSystem& /*fileSystem*/) const { return {}; }
    // A pre-roll frame, never presented: drawing only what later frames build on is enough.
    virtual std::int32_t renderUnseen(std::int32_t time) { return render(time); }

    // The cache behind `glState`, which every drawing scene needs.
    GLStateCache& stateCache() const {
        assert(glState && "a scene draws only once it has been handed a GL state cache");
        return *glState;
    }

    std::int32_t id = 0;
    char name[256] = {};
    TextureServer* textureServer = nullptr;
    // The capability cache of the context the scene draws in; set with textureServer.
    GLStateCache* glState = nullptr;
    // Who is told what the scene notices in its files (not owned); null: nobody.
    MessageLayer* messages = nullptr;
    bool active = false;
    std::int32_t layer = 127;
    std::int32_t timeOffset = 0;
    std::int32_t frameDelta = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace dp

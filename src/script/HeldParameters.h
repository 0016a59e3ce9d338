// Values the author set by hand in the editor (--edit): each went to its scene at once and the
// timeline's deliveries to that scene's parameter (its commands, setups and slides, in a run and
// in a jump's catch-up) are skipped until it is released or the script is reloaded. The edit
// session owns one and hands it to the script; a viewer's script has none.
#pragma once

#include <string>
#include <vector>

namespace dp {

class Scene;

class HeldParameters {
  public:
    // Gives `scene` the value now (a command, or a setup for a parameter that takes none) and
    // holds it; holding it again replaces the value.
    void hold(Scene& scene, const char* paramName, float value, bool setup);
    void release(const Scene& scene, const char* paramName);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    // The held value, or null when the parameter is not held (names compare without case).
    const float* value(const Scene& scene, const char* paramName) const;
    bool held(const Scene& scene, const char* paramName) const {
        return value(scene, paramName) != nullptr;
    }
    // Gives every held value to its scene again (a jump restarted the scenes).
    void deliverAll() const;

  private:
    struct Entry {
        Scene* scene;
        std::string paramName;
        float value;
        bool setup;
    };
    std::vector<Entry> entries_;
};

} // namespace dp

/*
 * Remembers parameter values set by hand and hands them to their scenes. A scene and parameter
 * name share one entry: hold looks for it before adding, and value and release match it the same
 * way. Entries keep plain pointers, so a scene must outlive its entry.
 */
#include "script/HeldParameters.h"

#include "core/FixedText.h"
#include "scene/Scene.h"

#include <algorithm>

namespace dp {

void HeldParameters::hold(Scene& scene, const char* paramName, float value, bool setup) {
    // Held first, so that the delivery below is the only one until release.
    bool found = false;
    for (Entry& e : entries_)
        if (e.scene == &scene && equalsNoCase(e.paramName, paramName)) {
            e.value = value;
            e.setup = setup;
            found = true;
        }
    if (!found) entries_.push_back({&scene, paramName, value, setup});
    if (setup)
        scene.setupFloat(paramName, value);
    else
        scene.commandFloat(paramName, value);
}

void HeldParameters::deliverAll() const {
    for (const Entry& e : entries_)
        if (e.setup)
            e.scene->setupFloat(e.paramName.c_str(), e.value);
        else
            e.scene->commandFloat(e.paramName.c_str(), e.value);
}

void HeldParameters::release(const Scene& scene, const char* paramName) {
    std::erase_if(entries_, [&](const Entry& e) {
        return e.scene == &scene && equalsNoCase(e.paramName, paramName);
    });
}

// The pointer leads into entries_, so a later hold, release or clear may invalidate it.
const float* HeldParameters::value(const Scene& scene, const char* paramName) const {
    for (const Entry& e : entries_)
        if (e.scene == &scene && equalsNoCase(e.paramName, paramName)) return &e.value;
    return nullptr;
}

} // namespace dp

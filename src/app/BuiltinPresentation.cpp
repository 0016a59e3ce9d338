/*
 * Builds a small timeline in code: one new Clear instance, three setup events for its colour
 * channels and one event that shows it from time 0. The events go into the script first, and the
 * tables are finished last.
 */
#include "app/BuiltinPresentation.h"

#include "platform/FixedText.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"

namespace dp {

namespace {

TimelineEvent setupColour(Scene* scene, const char* paramName, float value) {
    TimelineEvent event;
    event.scene = scene;
    event.kind = EventKind::SetupFloat;
    event.time = -1;
    copyText(event.paramName, paramName);
    event.floatValue = value;
    return event;
}

} // namespace

bool addBuiltinPresentation(Script& script, SceneRegistry& registry) {
    if (!registry.createInstance("Clear", "background")) return false;
    // A new instance goes to the end of the registry, so it is fetched before anything else is
    // created.
    Scene* clear = registry.instance(registry.instanceCount() - 1);
    script.addEvent(setupColour(clear, "colorR", kBuiltinRed));
    script.addEvent(setupColour(clear, "colorG", kBuiltinGreen));
    script.addEvent(setupColour(clear, "colorB", kBuiltinBlue));
    TimelineEvent show;
    show.scene = clear;
    show.kind = EventKind::Show;
    show.time = 0;
    show.floatValue = 0; // layer 0: drawn before everything else
    script.addEvent(show);
    script.finishTables();
    return true;
}

} // namespace dp

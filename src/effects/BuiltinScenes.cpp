/*
 * Gives the registry one factory function per built-in scene type. Type ids follow the order of
 * the calls, so a new type belongs at the end.
 */
#include "effects/BuiltinScenes.h"

#include "effects/Clear.h"
#include "effects/Fader.h"
#include "effects/FxRenderTexture.h"
#include "effects/HelixScene.h"
#include "effects/Quad.h"
#include "effects/QuadCreditos.h"
#include "scene/SceneRegistry.h"

#include <memory>
#include <new>

namespace dp {

namespace {

template <typename T> std::unique_ptr<Scene> create() {
    // A failed allocation gives a null pointer instead of an exception, so whoever creates a scene
    // must check for null.
    return std::unique_ptr<Scene>(new (std::nothrow) T());
}

} // namespace

void registerBuiltinScenes(SceneRegistry& registry) {
    registry.registerType("Clear", &create<Clear>);
    registry.registerType("FxRenderTexture", &create<FxRenderTexture>);
    registry.registerType("HelixScene", &create<HelixScene>);
    registry.registerType("Quad", &create<Quad>);
    registry.registerType("Fader", &create<Fader>);
    registry.registerType("QuadCreditos", &create<QuadCreditos>);
}

} // namespace dp

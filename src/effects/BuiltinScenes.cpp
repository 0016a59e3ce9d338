#include "effects/BuiltinScenes.h"

#include "effects/Clear.h"
#include "scene/SceneRegistry.h"

#include <memory>
#include <new>

namespace dp {

namespace {

template <typename T> std::unique_ptr<Scene> create() {
    return std::unique_ptr<Scene>(new (std::nothrow) T());
}

} // namespace

void registerBuiltinScenes(SceneRegistry& registry) {
    registry.registerType("Clear", &create<Clear>);
    // Each later type takes its place here, in this order:
    // FxRenderTexture, HelixScene, Quad, Fader, QuadCreditos.
}

} // namespace dp

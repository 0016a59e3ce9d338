#pragma once

namespace dp {

class SceneRegistry;

// Registers the built-in scene types in their fixed order, so their type ids are
// Clear 1, FxRenderTexture 2, HelixScene 3, Quad 4, Fader 5, QuadCreditos 6.
void registerBuiltinScenes(SceneRegistry& registry);

} // namespace dp

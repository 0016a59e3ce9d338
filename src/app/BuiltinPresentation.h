// The presentation made in code that plays when the script declares no scene (no script.txt
// found): one Clear scene that fills the window with a steel blue, (51, 102, 153) in 8-bit
// channels. It shows that the window, the clock and the loop work before any data exists.
#pragma once

namespace dp {

class Script;
class SceneRegistry;

// Declares the scene in `registry` (which must know "Clear") and appends its setup and show
// events to `script`. False when the scene could not be declared.
bool addBuiltinPresentation(Script& script, SceneRegistry& registry);

// The colour it clears to.
inline constexpr float kBuiltinRed = 0.2f;
inline constexpr float kBuiltinGreen = 0.4f;
inline constexpr float kBuiltinBlue = 0.6f;

} // namespace dp

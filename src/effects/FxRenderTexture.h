// Render-to-texture with a motion-blur trail, used as a pair of instances by layer.
//
// A "helper" narrows the viewport to the lower-left captureSize square, so the scenes of
// higher layers render into it. A later "cut" copies that square into "MBHelper1" and shows it
// stretched over the window; a later "motionblur" also mixes in the feedback image
// "MBHelper2" (the last result, scaled and turned), stores the mix back there and shows it.
// Both restore the full-window viewport from the base `width` and `height`.
//
// Every instance adds both 512 x 512 blank textures in init; binding by name finds the first
// pair, so all instances share it, and "MBHelper2" carries the trail from frame to frame.
// The window has no alpha channel, so copied texels have alpha 1 and the blend factor is
// motionBlurAlpha alone. "helper" can be set only by a setup parameter, not by a command.
#pragma once

#include "scene/Scene.h"

namespace dp {

class FxRenderTexture final : public Scene {
  public:
    enum Mode : std::int32_t { Cut = 0, Helper = 1, MotionBlur = 2 };

    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t setupFloat(const char* paramName, float value) override;
    std::int32_t setupString(const char* paramName, const char* text) override;
    std::int32_t commandFloat(const char* paramName, float value) override;
    std::int32_t commandString(const char* paramName, const char* text) override;
    // Also blanks the shared textures again, as they were after the first upload.
    void restart() override;
    // Frames until an old picture's share (motionBlurAlpha per frame) falls below 1/64.
    std::int32_t framesOfHistory() const override;
    const SceneDescription* description() const override;
    // A motion blur updates its trail but does not stretch it over the window.
    std::int32_t renderUnseen(std::int32_t time) override;

    std::int32_t mode = Cut;
    std::int32_t captureSize = 512;
    float motionBlurAlpha = 0.5f;
    float motionBlurScale = 1.0f;
    float motionBlurRotate = 0.0f;

  private:
    void resetParameters();
    void renderHelper();
    void renderCut();
    void renderMotionBlur(bool shown);
    void copySquare();
    void drawCentredSquare();
    void drawWindowQuad();
};

} // namespace dp

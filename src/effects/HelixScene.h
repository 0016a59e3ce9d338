// The textured 3D model of "modelawe.bin" in perspective, seen from seven camera set-ups that
// fly along key-framed spline paths. Parameters choose the set-up, the field of view, plain or
// additive blending with a global alpha, and a glow pass that draws the model a second time,
// enlarged and additive.
//
// init (pass 0) loads the model through the asset file system (a missing file leaves an empty
// model and no message), builds its vertex arrays and the twelve paths; render draws one frame and
// leaves its projection, the camera (with the glow pass's scale) and its GL switches behind.
#pragma once

#include "effects/Model.h"
#include "effects/SplinePath.h"
#include "platform/GL.h"
#include "scene/Scene.h"

namespace dp {

class HelixScene final : public Scene {
  public:
    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t setupFloat(const char* paramName, float value) override;
    std::int32_t setupString(const char* paramName, const char* text) override;
    std::int32_t commandFloat(const char* paramName, float value) override;
    std::int32_t commandString(const char* paramName, const char* text) override;
    void restart() override;
    bool keepsLatestOnly(const char* paramName) const override;
    std::span<const float> actingValues(const char* paramName) const override;
    const SceneDescription* description() const override;
    std::vector<std::string> texturesNamedByData(FileSystem& fileSystem) const override;
    std::vector<Diagnostic> dataFaults(FileSystem& fileSystem) const override;

    Model model;
    // The model's faces as drawn, built by init.
    ModelMesh mesh;
    // Path axes have z up; the view's axes are (x, z, -y) of them.
    const SplinePath* eyePath = nullptr;
    SplinePath cam2Eye;
    const SplinePath* targetPath = nullptr;
    SplinePath cam2Target, cam1Eye, cam1Target, cam3Eye, cam4Eye, cam5Eye, cam6Eye, cam7Eye,
        cam4Target, cam6Target, cam7Target;
    float alpha = 1.0f;
    bool additive = false;
    float fov = 45.0f;
    bool vol = false;
    // Accepted and stored; render always draws GL_TRIANGLES and has no line pass.
    std::int32_t primitiveType = GL_TRIANGLES; // "solid"; "wireframe" stores GL_LINES
    float linesAlpha = 0.0f;

  private:
    struct CameraSetup;
    static constexpr int kCameraSetupCount = 7;
    static const CameraSetup kCameraSetups[kCameraSetupCount];

    // The set-up selected last (null before init): which path pair and which kind of view.
    const CameraSetup* activeSetup_ = nullptr;

    void selectSetup(int setup);
    void buildPaths();
    // The parameters both operations share; false when the name is none of them.
    bool sharedFloat(const char* paramName, float value);
};

} // namespace dp

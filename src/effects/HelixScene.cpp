#include "effects/HelixScene.h"

#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "effects/ModelWriter.h"
#include "platform/GLStateCache.h"
#include "platform/MessageBox.h"
#include "scene/SceneDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>
#include <vector>

namespace dp {

namespace {

// Key points in path axes (z up).
constexpr Vec3 kCam1Target[] = {
    {-9.6896f, -3.726f, -0.2402f},  {-7.1694f, -4.7697f, -0.2402f}, {-4.411f, -5.6759f, -0.2402f},
    {-1.9215f, -3.1248f, -0.2402f}, {-1.0851f, -2.2809f, -0.2402f}, {-0.2368f, -2.4694f, -0.1897f},
    {-1.9706f, -2.7305f, -0.1897f}, {-4.8487f, -0.5954f, -0.1897f}, {-7.378f, 0.7389f, -0.1897f},
    {-6.5219f, 2.154f, -0.1897f},   {-5.0841f, 3.928f, -0.6738f},
};
constexpr Vec3 kCam3Eye[] = {
    {13.4f, 13.0f, 20.0f}, {-4.0f, 13.0f, 10.0f}, {-4.0f, -7.0f, 13.0f},
    {4.0f, 5.0f, 6.0f},    {3.4f, 3.0f, 1.0f},
};
constexpr Vec3 kCam4Target[] = {{4.0281f, 3.1594f, 0.0f}, {3.6318f, 3.1594f, 0.0f}};
constexpr Vec3 kCam6Target[] = {
    {12.7172f, 0.0f, -2.6748f}, {0.8762f, 0.0f, 6.0453f}, {-11.4986f, 0.4896f, 6.0705f}};
constexpr Vec3 kCam7Target[] = {{15.4509f, -6.4419f, 0.0463f}, {15.7258f, 4.5546f, 0.0463f}};
constexpr Vec3 kCam7EyeFrom = {19.1752f, -6.535f, 1.2209f};
constexpr Vec3 kCam7EyeTo = {19.4501f, 4.4615f, 1.2209f};

// The long paths are known only at some of their keys; the others are filled in (fillKeys).
struct ListedKey {
    int number;
    Vec3 position;
};
constexpr ListedKey kCam1Eye[] = {
    {0, {-14.1398f, -3.9429f, 0.5053f}},  {20, {-5.1803f, -7.1046f, 0.0524f}},
    {40, {-2.0051f, -1.1339f, 0.1762f}},  {50, {2.7619f, -1.5995f, 1.1316f}},
    {60, {1.1014f, -3.3491f, -0.1875f}},  {80, {-7.1065f, -2.3983f, -0.1875f}},
    {100, {-5.9062f, 2.7834f, -0.1875f}},
};
constexpr ListedKey kCam4Eye[] = {
    {0, {12.6928f, -3.1499f, 15.4897f}}, {5, {8.7775f, 2.1929f, 9.7316f}},
    {10, {6.0154f, 5.0259f, 5.6386f}},   {15, {4.4066f, 5.3489f, 3.2108f}},
    {20, {3.9511f, 3.1619f, 2.448f}},
};
constexpr ListedKey kCam5Eye[] = {
    {0, {1.9009f, -3.6972f, 2.7454f}},   {6, {-2.4996f, -1.8282f, 2.8529f}},
    {13, {-5.1449f, -6.1806f, 3.1357f}}, {19, {-0.2706f, -8.8257f, 3.2895f}},
    {25, {1.4693f, -3.1985f, 2.849f}},
};
constexpr ListedKey kCam6Eye[] = {
    {0, {17.5787f, 0.0f, 11.8125f}},
    {10, {15.0293f, -0.1319f, 15.7129f}},
    {20, {5.43f, 0.0256f, 18.8918f}},
    {30, {-11.219f, 0.4725f, 21.3492f}},
};

constexpr int kCam1EyeKeys = 101;
constexpr int kCam4EyeKeys = 21;
constexpr int kCam5EyeKeys = 26;
constexpr int kCam6EyeKeys = 31;
constexpr int kCam7EyeKeys = 101;

// The fixed looked-at points of set-ups 3 and 5, in the view's axes.
constexpr double kSetup3Target[3] = {-1.5664, -5.6807, 0};
constexpr double kSetup5Target[3] = {3.4, 0, -3};

double axis(const Vec3& v, int a) {
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// Tangent of one axis at a key from the slopes of the segments before and after it: their
// average weighted by the neighbouring spans, held to zero at a turn or a flat stretch and to
// three times the smaller slope, so the curve never swings past its keys (a camera that stays
// between the keys cannot wander into the model).
double limitedTangent(double slopeBefore, double spanBefore, double slopeAfter, double spanAfter) {
    if (slopeBefore * slopeAfter <= 0) return 0;
    const double m = (slopeBefore * spanAfter + slopeAfter * spanBefore) / (spanBefore + spanAfter);
    const double limit = 3 * std::min(std::abs(slopeBefore), std::abs(slopeAfter));
    return std::copysign(std::min(std::abs(m), limit), m);
}

// The tangent at an open end: the end segment's slope bent away from the inner tangent (a
// natural end), held to the same limits.
double endTangent(double slope, double innerTangent) {
    const double m = (3 * slope - innerTangent) / 2;
    if (m * slope <= 0) return 0;
    return std::copysign(std::min(std::abs(m), 3 * std::abs(slope)), m);
}

// Positions of keys 0 to count - 1 on a C1 piecewise-cubic curve through the listed keys at
// their numbers, listed keys copied exactly. An open path lists key 0 and key count - 1; a
// closed one joins its last listed key smoothly to its first, one period (count) later.
std::vector<Vec3> fillKeys(std::span<const ListedKey> listed, int count, bool closed) {
    const int m = int(listed.size());
    std::vector<Vec3> out(static_cast<std::size_t>(count));
    // Knots with the closed loop's wrap-around neighbours on either side.
    std::vector<double> t;
    std::vector<Vec3> p;
    if (closed) {
        t.push_back(listed[std::size_t(m - 1)].number - count);
        p.push_back(listed[std::size_t(m - 1)].position);
    }
    for (const ListedKey& key : listed) {
        t.push_back(key.number);
        p.push_back(key.position);
    }
    if (closed) {
        t.push_back(listed[0].number + count);
        p.push_back(listed[0].position);
    }
    const int knots = int(t.size());
    std::vector<double> tangent(std::size_t(knots) * 3);
    for (int a = 0; a < 3; ++a) {
        auto slope = [&](int i) {
            return (axis(p[std::size_t(i + 1)], a) - axis(p[std::size_t(i)], a)) /
                   (t[std::size_t(i + 1)] - t[std::size_t(i)]);
        };
        for (int i = 1; i + 1 < knots; ++i)
            tangent[std::size_t(i) * 3 + std::size_t(a)] =
                limitedTangent(slope(i - 1), t[std::size_t(i)] - t[std::size_t(i - 1)], slope(i),
                               t[std::size_t(i + 1)] - t[std::size_t(i)]);
        if (closed) {
            // The wrap-around copies take the tangents of the keys they copy.
            tangent[std::size_t(a)] = tangent[std::size_t(knots - 2) * 3 + std::size_t(a)];
            tangent[std::size_t(knots - 1) * 3 + std::size_t(a)] = tangent[3 + std::size_t(a)];
        } else if (knots == 2) {
            tangent[std::size_t(a)] = tangent[3 + std::size_t(a)] = slope(0);
        } else {
            tangent[std::size_t(a)] = endTangent(slope(0), tangent[3 + std::size_t(a)]);
            tangent[std::size_t(knots - 1) * 3 + std::size_t(a)] =
                endTangent(slope(knots - 2), tangent[std::size_t(knots - 2) * 3 + std::size_t(a)]);
        }
    }

    for (int j = 0; j < count; ++j) {
        int segment = 0;
        while (segment + 2 < knots && t[std::size_t(segment + 1)] <= j)
            ++segment;
        const std::size_t i = std::size_t(segment);
        const double h = t[i + 1] - t[i];
        const double s = (j - t[i]) / h;
        if (s == 0) {
            out[std::size_t(j)] = p[i];
            continue;
        }
        if (s == 1) {
            out[std::size_t(j)] = p[i + 1];
            continue;
        }
        const double h00 = 2 * s * s * s - 3 * s * s + 1;
        const double h10 = s * s * s - 2 * s * s + s;
        const double h01 = 3 * s * s - 2 * s * s * s;
        const double h11 = s * s * s - s * s;
        double v[3];
        for (int a = 0; a < 3; ++a)
            v[a] = h00 * axis(p[i], a) + h10 * h * tangent[i * 3 + std::size_t(a)] +
                   h01 * axis(p[i + 1], a) + h11 * h * tangent[(i + 1) * 3 + std::size_t(a)];
        out[std::size_t(j)] = {float(v[0]), float(v[1]), float(v[2])};
    }
    return out;
}

void buildPath(SplinePath& path, std::span<const Vec3> keys) {
    path.reset(std::int32_t(keys.size()));
    for (const Vec3& k : keys)
        path.addKey(k.x, k.y, k.z, -1);
    path.prepare();
}

} // namespace

void HelixScene::buildPaths() {
    // Set-up 2 mirrors set-up 1 through the vertical axis; its eye flies twice as high.
    cam1Target.reset(std::int32_t(std::size(kCam1Target)));
    cam2Target.reset(std::int32_t(std::size(kCam1Target)));
    for (const Vec3& k : kCam1Target) {
        cam1Target.addKey(k.x, k.y, k.z, -1);
        cam2Target.addKey(-k.x, -k.y, k.z, -1);
    }
    cam1Target.prepare();
    cam2Target.prepare();

    const std::vector<Vec3> eye1 = fillKeys(kCam1Eye, kCam1EyeKeys, false);
    cam1Eye.reset(kCam1EyeKeys);
    cam2Eye.reset(kCam1EyeKeys);
    for (const Vec3& k : eye1) {
        cam1Eye.addKey(k.x, k.y, k.z, -1);
        cam2Eye.addKey(-k.x, -k.y, 2 * std::abs(k.z), -1);
    }
    cam1Eye.prepare();
    cam2Eye.prepare();

    buildPath(cam3Eye, kCam3Eye);
    buildPath(cam4Eye, fillKeys(kCam4Eye, kCam4EyeKeys, false));
    buildPath(cam4Target, kCam4Target);
    buildPath(cam5Eye, fillKeys(kCam5Eye, kCam5EyeKeys, true));
    buildPath(cam6Eye, fillKeys(kCam6Eye, kCam6EyeKeys, false));
    buildPath(cam6Target, kCam6Target);

    cam7Eye.reset(kCam7EyeKeys);
    for (int i = 0; i < kCam7EyeKeys; ++i) {
        const double f = double(i) / (kCam7EyeKeys - 1);
        auto lerp = [f](float a, float b) { return float(a + (double(b) - a) * f); };
        cam7Eye.addKey(lerp(kCam7EyeFrom.x, kCam7EyeTo.x), lerp(kCam7EyeFrom.y, kCam7EyeTo.y),
                       lerp(kCam7EyeFrom.z, kCam7EyeTo.z), -1);
    }
    cam7Eye.prepare();
    buildPath(cam7Target, kCam7Target);
}

namespace {

enum HelixParameter { kFov, kVol, kLinesAlpha, kCam, kAlpha, kAdditive, kType };

// clang-format off
constexpr SceneParameter kParameters[] = {
    {"fov", ParameterKind::Number, kUseBoth, "45", "vertical field of view in degrees", 1, 179},
    {"vol", ParameterKind::Number, kUseBoth, "0",
     "1 adds a glow pass: the model again, 1.1 times larger, additive"},
    {"linesAlpha", ParameterKind::Number, kUseBoth, "0", "stored; the drawing does not use it"},
    {"cam", ParameterKind::Number, kUseBoth, "1",
     "camera set-up: 1 to 7 as a command; as a setup 1 or 2, any other number gives 3", 1, 7},
    {"alpha", ParameterKind::Number, kUseCommand, "1",
     "opacity of the model; below 1 blends it without depth test", 0, 1},
    {"additive", ParameterKind::Number, kUseCommand, "0", "1 draws the model additively"},
    {"type", ParameterKind::Text, kUseBoth, "\"solid\"",
     "stored; the model is drawn solid either way", 0, 0, "solid|wireframe"},
};
// clang-format on

constexpr const char* kFiles[] = {"modelawe.bin"};

constexpr SceneDescription kDescription = {
    "HelixScene",
    "The textured 3D model of modelawe.bin in perspective, seen from seven camera set-ups that "
    "fly along spline paths; its materials name the textures it binds.",
    kParameters,
    {},
    kFiles};

} // namespace

const SceneDescription* HelixScene::description() const {
    return &kDescription;
}

// The materials the faces of textured objects are drawn with, each name once, in model order.
std::vector<std::string> HelixScene::texturesNamedByData(FileSystem& fileSystem) const {
    Model data;
    FileReader& reader = fileSystem.reader();
    if (!reader.open(kFiles[0], kMaxModelBytes)) return {};
    loadModel(data, reader);
    reader.close();
    return modelTextureNames(data);
}

std::vector<Diagnostic> HelixScene::dataFaults(FileSystem& fileSystem) const {
    FileReader& reader = fileSystem.reader();
    // A missing model is the checker's own warning.
    if (!reader.open(kFiles[0], kMaxModelBytes)) return {};
    Model data;
    const ModelLoadReport r =
        loadModelReporting(data, reader.data(), std::size_t(std::max(reader.size(), 0)));
    const std::string size = std::to_string(reader.size());
    reader.close();
    std::vector<Diagnostic> faults;
    const auto add = [&faults](Severity severity, std::string text, std::string hint) {
        Diagnostic d;
        d.severity = severity;
        d.text = std::move(text);
        d.hint = std::move(hint);
        faults.push_back(std::move(d));
    };
    const std::string file = kFiles[0];
    if (r.cutChunkAt >= 0)
        add(Severity::Error,
            file + " ends inside the chunk at byte " + std::to_string(r.cutChunkAt) + " of its " +
                size + ": the model stops there",
            "the file is cut short or is not a model");
    else if (!r.endChunk)
        add(Severity::Warning, file + " ends at byte " + size + " without its end chunk",
            "the file may be cut short");
    if (r.skippedChunks > 0)
        add(Severity::Warning,
            file + ": " + std::to_string(r.skippedChunks) +
                (r.skippedChunks == 1 ? " chunk placed nothing and was skipped"
                                      : " chunks placed nothing and were skipped"),
            "an element outside its array or too short, a record past the last, or a kind "
            "neither object nor material");
    if (r.refusedCounts > 0)
        add(Severity::Warning,
            file + ": " + std::to_string(r.refusedCounts) +
                (r.refusedCounts == 1 ? " array count larger than the file can describe was"
                                      : " array counts larger than the file can describe were") +
                " ignored",
            "those arrays stay empty");
    return faults;
}

std::int32_t HelixScene::init(std::int32_t pass, FileSystem* fileSystem) {
    if (pass != 0) return 0;
    // A missing model is not an error: the reader then holds nothing and the model stays empty.
    if (fileSystem) {
        FileReader& reader = fileSystem->reader();
        reader.open(kFiles[0], kMaxModelBytes);
        std::int32_t refused = 0;
        loadModel(model, reader, &refused);
        if (refused > 0 && messages)
            messages->notice(formatMessage("%s: %d array counts larger than the file can describe "
                                           "were ignored",
                                           kFiles[0], int(refused)));
    }
    // A model too large for its vertex arrays is not drawn, as one the loader could not place.
    mesh.build(model);
    buildPaths();
    restart();
    return 0;
}

// The paths are fixed once built; only the choices among them and the blending change.
void HelixScene::restart() {
    fov = 45.0f;
    alpha = 1.0f;
    additive = false;
    vol = false;
    primitiveType = GL_TRIANGLES;
    linesAlpha = 0.0f;
    selectSetup(1);
}

// The camera set-ups 1 to 7: the eye path, the target path (none: the one in use is kept), a
// fixed point looked at instead of a target path, and whether the view rolls.
struct HelixScene::CameraSetup {
    SplinePath HelixScene::*eye;
    SplinePath HelixScene::*target;
    const double* fixedTarget;
    bool roll;
};

const HelixScene::CameraSetup HelixScene::kCameraSetups[kCameraSetupCount] = {
    {&HelixScene::cam1Eye, &HelixScene::cam1Target, nullptr, false},
    {&HelixScene::cam2Eye, &HelixScene::cam2Target, nullptr, false},
    {&HelixScene::cam3Eye, nullptr, kSetup3Target, false},
    {&HelixScene::cam4Eye, &HelixScene::cam4Target, nullptr, false},
    // Set-up 5 rolls the view: a full turn every 2 pi x 1333 ms.
    {&HelixScene::cam5Eye, nullptr, kSetup5Target, true},
    {&HelixScene::cam6Eye, &HelixScene::cam6Target, nullptr, false},
    {&HelixScene::cam7Eye, &HelixScene::cam7Target, nullptr, false},
};

void HelixScene::selectSetup(int setup) {
    if (setup < 1 || setup > kCameraSetupCount) return;
    activeSetup_ = &kCameraSetups[setup - 1];
    eyePath = &(this->*activeSetup_->eye);
    if (activeSetup_->target) targetPath = &(this->*activeSetup_->target);
}

std::int32_t HelixScene::render(std::int32_t time) {
    GLStateCache& state = stateCache();
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    // The viewport the window or a capture square set (a helper's square draws the model at
    // aspect 1); the unit size keeps the aspect finite before any.
    const bool known = state.viewportWidth() > 0 && state.viewportHeight() > 0;
    const GLfloat viewportWidth = known ? GLfloat(state.viewportWidth()) : 1;
    const GLfloat viewportHeight = known ? GLfloat(state.viewportHeight()) : 1;
    gl.Perspective(fov, viewportWidth / viewportHeight, 0.1, 100);
    gl.MatrixMode(GL_MODELVIEW);
    state.depthFunc(GL_LEQUAL);
    gl.LoadIdentity();

    // Every path runs its course in 3333 ms of scene time.
    const float u = float(time) * 0.0003f;
    const Vec3 eye = eyePath ? eyePath->evaluate(u) : Vec3{};
    const Vec3 target = targetPath ? targetPath->evaluate(u) : Vec3{};
    const double* fixed = activeSetup_ ? activeSetup_->fixedTarget : nullptr;
    if (fixed && activeSetup_->roll) {
        const double a = double(time) * -0.0007501875468867217;
        gl.LookAt(eye.x, eye.z, -eye.y, fixed[0], fixed[1], fixed[2], std::sin(a), 0, std::cos(a));
    } else if (fixed) {
        gl.LookAt(eye.x, eye.z, -eye.y, fixed[0], fixed[1], fixed[2], 0, 1, 0.001);
    } else {
        gl.LookAt(eye.x, eye.z, -eye.y, target.x, target.z, -target.y, 0, 1, 0.001);
    }

    state.depthFunc(GL_LEQUAL);
    gl.Color4f(1, 1, 1, 1);
    state.disableCap(GL_LIGHTING);
    state.enableCap(GL_TEXTURE_2D);
    state.enableCap(GL_NORMALIZE);
    if (additive || alpha < 1.0f) {
        state.enableCap(GL_BLEND);
        state.disableCap(GL_DEPTH_TEST);
        state.blendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        gl.Color4f(1, 1, 1, alpha);
    } else {
        state.disableCap(GL_BLEND);
        state.enableCap(GL_DEPTH_TEST);
    }

    gl.PushMatrix();
    mesh.draw(textureServer);
    gl.PopMatrix();

    if (vol) {
        // The glow pass is not popped: the next scene inherits the camera and the 1.1 scale.
        gl.Scalef(1.1f, 1.1f, 1.1f);
        state.enableCap(GL_BLEND);
        state.disableCap(GL_DEPTH_TEST);
        state.blendFunc(GL_SRC_ALPHA, GL_ONE);
        gl.Color4f(1, 1, 1, 0.2f);
        mesh.draw(textureServer);
    }
    return 1;
}

bool HelixScene::sharedFloat(const char* paramName, float value) {
    switch (findSceneParameter(kParameters, paramName)) {
    case kFov:
        fov = value;
        return true;
    case kVol:
        vol = value == 1.0f;
        return true;
    case kLinesAlpha:
        linesAlpha = value;
        return true;
    default:
        return false;
    }
}

// The setup operation knows set-ups 1 and 2 by number; every other number gives set-up 3.
std::int32_t HelixScene::setupFloat(const char* paramName, float value) {
    if (!paramName) return 0;
    if (findSceneParameter(kParameters, paramName) == kCam)
        selectSetup(value == 1.0f ? 1 : value == 2.0f ? 2 : 3);
    else
        sharedFloat(paramName, value);
    return 0;
}

std::int32_t HelixScene::commandFloat(const char* paramName, float value) {
    if (!paramName || sharedFloat(paramName, value)) return 0;
    switch (findSceneParameter(kParameters, paramName)) {
    case kCam:
        for (int setup = 1; setup <= 7; ++setup)
            if (value == float(setup)) selectSetup(setup);
        break;
    case kAlpha:
        alpha = value;
        break;
    case kAdditive:
        additive = value == 1.0f;
        break;
    default:
        break;
    }
    return 0;
}

// A "cam" slide picks each set-up whose number it passes exactly; a value in between picks
// none, so the last value alone would miss the set-ups on the way.
bool HelixScene::keepsLatestOnly(const char* paramName) const {
    return !paramName || findSceneParameter(kParameters, paramName) != kCam;
}

// A set-up's number picks it whatever it replaces, and picking one again after others leaves
// what picking it only then leaves: the eye is the last pick's and the target path the last
// pick's that has one.
std::span<const float> HelixScene::actingValues(const char* paramName) const {
    static constexpr float kSetupNumbers[] = {1, 2, 3, 4, 5, 6, 7};
    static_assert(std::size(kSetupNumbers) == kCameraSetupCount);
    if (keepsLatestOnly(paramName)) return {};
    return kSetupNumbers;
}

std::int32_t HelixScene::setupString(const char* paramName, const char* text) {
    if (!paramName || !text || findSceneParameter(kParameters, paramName) != kType) return 0;
    if (equalsNoCase(text, "solid"))
        primitiveType = GL_TRIANGLES;
    else if (equalsNoCase(text, "wireframe"))
        primitiveType = GL_LINES;
    return 0;
}

std::int32_t HelixScene::commandString(const char* paramName, const char* text) {
    return setupString(paramName, text);
}

} // namespace dp

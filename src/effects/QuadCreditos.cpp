#include "effects/QuadCreditos.h"

#include "core/FixedText.h"

#include <cmath>

namespace dp {

namespace {

constexpr int kShortFirst = 0;
constexpr int kShortCount = 4;
constexpr int kLongFirst = 4;
constexpr int kLongCount = 19;
constexpr float kShortListDelay = 6750.0f;

constexpr std::array<SceneParameter, 1> kOwnParameters = {{
    {"texturedelay", ParameterKind::Number, kUseBoth, "0",
     "6750 steps through the four short-list cards, 6750/4 ms each; any other value of at least "
     "1 steps through the nineteen long-list cards in that many ms; below 1 shows \"amiga01\""},
}};
constexpr auto kParameters = joinParameters(kQuadFloatParameters, kOwnParameters);

constexpr SceneDescription kDescription = {
    "QuadCreditos",
    "A Quad whose texture is chosen by the scene's time from fixed card names; \"texture\" has "
    "no effect.",
    kParameters,
    creditTextures,
    {}};

// Remainder in [0, n) for negative values as well.
int floorMod(long long value, int n) {
    const long long r = value % n;
    return int(r < 0 ? r + n : r);
}

} // namespace

int creditIndex(float textureDelay, std::int32_t time) {
    if (textureDelay == kShortListDelay) {
        const double step = std::trunc(double(time) * kShortCount / 6750.0);
        return kShortFirst + floorMod(static_cast<long long>(step), kShortCount);
    }
    // Doubles hold every float period and every 32-bit time exactly, so the remainder is the
    // integer one without overflow for any delay. NaN has no period either, and an infinite
    // one never comes round (a negative time would wrap to infinity and the step to NaN).
    const double period = std::trunc(double(textureDelay));
    if (!(period >= 1) || std::isinf(period)) return kLongFirst;
    double phase = std::fmod(double(time), period);
    if (phase < 0) phase += period;
    const double step = std::trunc(phase * kLongCount / double(textureDelay));
    // step lies in 0..19 (19 only by rounding at huge periods), well inside long long.
    return kLongFirst + floorMod(static_cast<long long>(step), kLongCount);
}

const SceneDescription* QuadCreditos::description() const {
    return &kDescription;
}

std::int32_t QuadCreditos::init(std::int32_t pass, FileSystem*) {
    if (pass == 0) restart();
    return 0;
}

void QuadCreditos::restart() {
    Quad::restart();
    textureDelay = 0;
}

// textureName plays no part here: the time alone picks the texture.
std::int32_t QuadCreditos::render(std::int32_t time) {
    drawWithTexture(creditTextures[std::size_t(creditIndex(textureDelay, time))]);
    return 1;
}

std::int32_t QuadCreditos::setupFloat(const char* paramName, float value) {
    if (!paramName || setQuadFloat(paramName, value)) return 0;
    if (findSceneParameter(kOwnParameters, paramName) == 0) textureDelay = value;
    return 0;
}

std::int32_t QuadCreditos::commandFloat(const char* paramName, float value) {
    return setupFloat(paramName, value);
}

} // namespace dp

// A Quad whose texture is chosen by the scene's time from a fixed table of credit names.
//
// "texturedelay" exactly 6750 steps through the four-name short list, 6750 / 4 ms each;
// any other value steps through the nineteen-name long list, textureDelay / 19 ms each,
// restarting every trunc(textureDelay) ms. A period below 1 ms (the default 0 included) shows
// the first long-list name. Negative times are wrapped into the table by a floored modulo.
// The textures must be loaded by the script under these names.
#pragma once

#include "effects/Quad.h"

#include <array>

namespace dp {

inline constexpr std::array<const char*, 23> creditTextures = {
    "zub",     "freln",   "wopa",    "simk",    "amiga01", "amiga02", "amiga03", "amiga04",
    "amiga05", "amiga06", "caida01", "caida02", "caida03", "caida04", "colu01",  "colu02",
    "colu03",  "colu04",  "colu05",  "colu06",  "colu07",  "colu08",  "track"};

// Index into creditTextures for the scene time `time` under `textureDelay`.
int creditIndex(float textureDelay, std::int32_t time);

class QuadCreditos final : public Quad {
  public:
    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t setupFloat(const char* paramName, float value) override;
    std::int32_t commandFloat(const char* paramName, float value) override;
    void restart() override;
    const SceneDescription* description() const override;

    float textureDelay = 0;
};

} // namespace dp

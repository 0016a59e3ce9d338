// Any bytes through the model loader and then through drawModel against a GL table that
// draws nothing: no crash, no read or write outside the arrays, and every drawn face's
// indices inside its object's arrays.
#include "effects/Model.h"
#include "platform/GL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        dp::gl = dp::nullGLApi();
        return true;
    }();
    (void)installed;

    dp::Model model;
    if (!dp::loadModel(model, data, size)) std::abort();
    for (const dp::ModelObject& object : model.objects) {
        if (object.vertexCount != std::int32_t(object.vertices.size()) ||
            object.faceCount != std::int32_t(object.faces.size()) ||
            object.texCoordCount != std::int32_t(object.texCoords.size()))
            std::abort();
    }
    dp::drawModel(model, nullptr);
    dp::drawModel(model, nullptr, {.skipTextures = true});
    return 0;
}

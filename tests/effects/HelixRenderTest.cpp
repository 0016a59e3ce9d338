// The Helix scene in a real window (Xvfb): a generated model, textured through the server,
// seen from set-up 1 at time 0.
#include "effects/HelixScene.h"

#include "DrawExpect.h"
#include "ModelTestFile.h"
#include "support/GLTestWindow.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

using test::ModelFile;
using test::Rgb;

// A 2 x 2 RGBA texture: first row red, green; second row blue, white.
std::unique_ptr<Image> quadrantTexture() {
    std::unique_ptr<Image> image = createImage(2, 2, 32);
    const std::uint8_t texels[16] = {255, 0, 0,   255, 0,   255, 0,   255,
                                     0,   0, 255, 255, 255, 255, 255, 255};
    if (image) std::copy(std::begin(texels), std::end(texels), image->pixels.get());
    return image;
}

// A square in the plane x = -9 (view axes) across the line of sight of set-up 1 at time 0
// (eye (-14.14, 0.51, 3.94) looking along +x, screen up +y, screen right +z), centred where
// that line meets the plane. Stored v runs 1 at the bottom edge to 0 at the top, so with the
// flip the texture's first row lies along the bottom.
ModelFile facingSquare() {
    const float y0 = -0.356f - 10, y1 = -0.356f + 10, z0 = 3.692f - 10, z1 = 3.692f + 10;
    ModelFile f;
    f.objectCount(1).materialCount(1).materialName(0, "quadrants").textured(0);
    f.vertexCount(0, 4).vertex(0, 0, -9, y0, z0).vertex(0, 1, -9, y0, z1);
    f.vertex(0, 2, -9, y1, z1).vertex(0, 3, -9, y1, z0);
    f.normalCount(0);
    for (int i = 0; i < 4; ++i)
        f.normal(0, i, -1, 0, 0);
    f.texCoordCount(0, 4).texCoord(0, 0, 0, 1).texCoord(0, 1, 1, 1);
    f.texCoord(0, 2, 1, 0).texCoord(0, 3, 0, 0);
    f.faceCount(0, 2).face(0, 0, 0, 1, 2, 0, 1, 2, 0).face(0, 1, 0, 2, 3, 0, 2, 3, 0);
    return f;
}

TEST(HelixRender, GeneratedModelPutsTexturedPixelsOnScreen) {
    test::DrawContext context;
    test::GLTestWindow win(64, 64, context.glState, [&] { context.bindings.forget(); });
    if (!win.ok()) GTEST_SKIP() << win.skipReason();
    win.applyStartState();

    test::TempFolder dir;
    dir.write("modelawe.bin", facingSquare().bytes);
    FileSystem fs;
    fs.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr);
    TextureServer& textures = context.server;
    textures.add("quadrants", quadrantTexture(), {.clampS = true, .clampT = true});

    HelixScene scene;
    context.hand(scene);
    ASSERT_EQ(scene.init(0, &fs), 0);
    ASSERT_EQ(scene.model.objects.size(), 1u);
    textures.uploadAll();
    scene.render(0);

    EXPECT_EQ(win.readPixel(16, 16), (Rgb{255, 0, 0}));
    EXPECT_EQ(win.readPixel(48, 16), (Rgb{0, 255, 0}));
    EXPECT_EQ(win.readPixel(16, 48), (Rgb{0, 0, 255}));
    EXPECT_EQ(win.readPixel(48, 48), (Rgb{255, 255, 255}));

    // Additive at alpha 0.5 over black: every texel at half strength.
    win.applyStartState();
    scene.commandFloat("additive", 1);
    scene.commandFloat("alpha", 0.5f);
    scene.render(0);
    const Rgb half = win.readPixel(16, 16);
    EXPECT_NEAR(half.r, 128, 1);
    EXPECT_EQ(half.g, 0);
    EXPECT_EQ(half.b, 0);
}

} // namespace
} // namespace dp

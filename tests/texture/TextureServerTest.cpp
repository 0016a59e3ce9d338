/*
 * Checks how textures get from named images to GL by comparing the recorded calls, as text, with
 * the expected sequence. Entries are added to a TextureServer, uploaded together or on their first
 * bind, and then bound by name. The server and the free functions uploadTexture and bindTexture
 * share one TextureBindingCache, which drops calls that would change nothing. The tests therefore
 * clear the recorder after setup and call forget() where a known state is needed. The last test
 * covers the linked list by itself.
 */
#include "texture/TextureServer.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::call;
using Calls = std::vector<std::string>;

// Each test gets a new fixture, so the recorded calls, the texture names and the cache's state do
// not carry over from one test to the next.
class TextureServerTest : public ::testing::Test {
  protected:
    // 4 x 2 pixels: 24 bytes at 24 bits and 32 at 32 bits, the numbers behind the budget test.
    static std::unique_ptr<Image> image(std::int32_t bitsPerPixel) {
        return createImage(4, 2, bitsPerPixel);
    }

    test::GLRecorder rec;
    TextureBindingCache bindings;
};

// The first five flags are the options passed in; the four GL values are the parameters they must
// turn into.
struct UploadCase {
    const char* name;
    bool linearMin, linearMag, clampS, clampT, mipmaps;
    GLint minFilter, magFilter, wrapS, wrapT;
};

TEST_F(TextureServerTest, FilterAndWrapTableAndUploadCall) {
    // Minification depends on linearMin and mipmaps together. Magnification is linear when either
    // linear flag is set: "linear mipmaps" has linearMag off and still expects GL_LINEAR, while
    // "nearest" has both off. Each wrap direction follows its own clamp flag.
    const UploadCase cases[] = {
        // The script's linear / repeat / mipmaps flags: "yes", "no", "no" and "no", "yes", "yes".
        {"linear, clamped", true, true, true, true, false, GL_LINEAR, GL_LINEAR, GL_CLAMP,
         GL_CLAMP},
        {"nearest, repeat, mipmaps", false, false, false, false, true, GL_NEAREST_MIPMAP_NEAREST,
         GL_NEAREST, GL_REPEAT, GL_REPEAT},
        {"linear mipmaps", true, false, false, true, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
         GL_REPEAT, GL_CLAMP},
        {"nearest", false, false, true, false, false, GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_REPEAT},
        {"linear magnification alone", false, true, false, false, false, GL_NEAREST, GL_LINEAR,
         GL_REPEAT, GL_REPEAT},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the cache would remember unit 0 from the round before, and the
        // glActiveTextureARB call expected below would be missing.
        bindings.forget();
        rec.clear();
        // Fixes the name the next glGenTextures hands out, so the returned id and the bind can be
        // compared with 7.
        rec.nextName = 7;
        auto rgb = image(24);
        const std::uint32_t id = uploadTexture(bindings, *rgb,
                                               {.linearMin = c.linearMin,
                                                .linearMag = c.linearMag,
                                                .clampS = c.clampS,
                                                .clampT = c.clampT,
                                                .mipmaps = c.mipmaps});
        EXPECT_EQ(id, 7u);
        // With mipmaps the GLU call replaces glTexImage2D and builds the levels itself, so it
        // takes neither a level nor a border argument.
        const std::string upload =
            c.mipmaps ? call("gluBuild2DMipmaps", GL_TEXTURE_2D, GL_RGB, 4, 2, GL_RGB,
                             GL_UNSIGNED_BYTE, static_cast<const void*>(rgb->pixels.get()))
                      : call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB, 4, 2, 0, GL_RGB,
                             GL_UNSIGNED_BYTE, static_cast<const void*>(rgb->pixels.get()));
        // The order matters: glTexParameteri and the upload act on the texture bound to the active
        // unit, so the unit switch and the bind come first.
        EXPECT_EQ(rec.calls,
                  (Calls{
                      call("glGenTextures", 1, static_cast<const void*>(&id)),
                      // The first upload makes unit 0 active although the cache knows none.
                      call("glActiveTextureARB", GL_TEXTURE0_ARB),
                      call("glBindTexture", GL_TEXTURE_2D, 7),
                      call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, c.minFilter),
                      call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, c.magFilter),
                      call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, c.wrapS),
                      call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, c.wrapT),
                      upload,
                  }));
    }
}

TEST_F(TextureServerTest, PixelFormatFollowsTheDepthAndBlanksAreClearRgba) {
    TextureServer server(bindings);
    server.add("rgb", image(24), TextureOptions{});
    server.add("rgba", image(32), TextureOptions{});
    // addBlank returns the number of entries after adding: 3, behind the two added above.
    EXPECT_EQ(
        server.addBlank("target", 512, 512,
                        {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true}),
        3);
    // Names are matched without regard to case: the entry was added as "target".
    const TextureEntry* blank = server.find("TARGET");
    ASSERT_TRUE(blank && blank->image);
    EXPECT_EQ(blank->image->width, 512u);
    EXPECT_EQ(blank->image->height, 512u);
    EXPECT_EQ(blank->image->bitsPerPixel, 32);
    const std::uint8_t* p = blank->image->pixels.get();
    // All 512 x 512 x 4 = 1,048,576 bytes are zero, alpha included, so the blank starts fully
    // transparent.
    EXPECT_EQ(std::count(p, p + 512 * 512 * 4, 0), 512 * 512 * 4);

    server.uploadAll();
    // The expected call takes the pixel pointer from the entry itself, so an upload from a
    // different buffer would not match.
    auto upload = [&](const char* name, GLenum format, GLsizei width, GLsizei height) {
        return call("glTexImage2D", GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format,
                    GL_UNSIGNED_BYTE,
                    static_cast<const void*>(server.find(name)->image->pixels.get()));
    };
    EXPECT_EQ(rec.named("glTexImage2D"),
              (Calls{upload("rgb", GL_RGB, 4, 2), upload("rgba", GL_RGBA, 4, 2),
                     upload("target", GL_RGBA, 512, 512)}));
    // Entries keep their ids and images after the upload, in order of adding.
    std::uint32_t expected = 1;
    // The recorder hands out names from 1, so ids that rise along the list show that uploadAll
    // walks it from head to tail.
    for (auto* n = server.entries.head; n; n = n->next) {
        EXPECT_EQ(n->item->glTexture, expected++);
        EXPECT_TRUE(n->item->image);
    }
    // Only the first upload had to switch the unit.
    EXPECT_EQ(rec.count("glActiveTextureARB"), 1);
}

TEST_F(TextureServerTest, BindSkipsRepeatsAndUnknownNames) {
    TextureServer server(bindings);
    server.add("MBHelper1", image(32),
               {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true});
    server.add("other", image(24),
               {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true});
    server.add("mbhelper1", image(24),
               {.linearMin = true,
                .linearMag = true,
                .clampS = true,
                .clampT = true}); // a duplicate: never found
    server.uploadAll();
    rec.clear();

    // The upload left another texture bound, so the first bind reaches GL. The second names the
    // same entry in another case and is dropped.
    server.bind("MBHelper1");
    server.bind("mbhelper1");
    EXPECT_EQ(rec.calls, (Calls{call("glBindTexture", GL_TEXTURE_2D, 1)}));
    EXPECT_STREQ(server.lastBoundName, "MBHelper1");

    rec.clear();
    // An unknown or null name changes neither the bound texture nor lastBoundName.
    server.bind("missing");
    server.bind(nullptr);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_STREQ(server.lastBoundName, "MBHelper1");

    // Going to another texture and back needs both calls. Id 1 shows that the name still leads to
    // the first entry and not to the duplicate.
    server.bind("OTHER");
    server.bind("mbHELPER1");
    EXPECT_EQ(rec.calls, (Calls{call("glBindTexture", GL_TEXTURE_2D, 2),
                                call("glBindTexture", GL_TEXTURE_2D, 1)}));
}

TEST_F(TextureServerTest, CachesKnowOnlyTheBindsThatPassThroughThem) {
    TextureServer server(bindings);
    server.add("a", image(24), TextureOptions{});
    server.add("b", image(24), TextureOptions{});
    server.uploadAll();
    server.bind("a");
    rec.clear();

    // A direct bind elsewhere: binding the last name again does nothing.
    gl.BindTexture(GL_TEXTURE_2D, 99);
    server.bind("a");
    // The one call recorded is the direct one. The cache still holds texture 1 for unit 0 and
    // drops the bind of "a", so code that binds past the cache leaves 99 in place until another
    // texture is bound or forget() is called.
    EXPECT_EQ(rec.calls, (Calls{call("glBindTexture", GL_TEXTURE_2D, 99)}));

    // Another unit made active through the cache: bind goes back to unit 0.
    rec.clear();
    // The second, identical call is dropped: the cache compares both the unit and the texture.
    bindTexture(bindings, 2, 5);
    bindTexture(bindings, 2, 5);
    server.bind("b");
    EXPECT_EQ(rec.calls, (Calls{call("glActiveTextureARB", GL_TEXTURE0_ARB + 2),
                                call("glBindTexture", GL_TEXTURE_2D, 5),
                                call("glActiveTextureARB", GL_TEXTURE0_ARB),
                                call("glBindTexture", GL_TEXTURE_2D, 2)}));

    // A new context has nothing bound: after forgetting, the same id is bound again.
    rec.clear();
    // Texture 2 was the last one bound on unit 0, so without forgetting this bind would be
    // dropped.
    bindings.forget();
    bindTexture(bindings, 0, 2);
    EXPECT_EQ(rec.calls, (Calls{call("glActiveTextureARB", GL_TEXTURE0_ARB),
                                call("glBindTexture", GL_TEXTURE_2D, 2)}));

    // The checking switch sends every bind through.
    rec.clear();
    // The cache already holds unit 0 and texture 2, yet both the unit switch and the bind are
    // issued.
    bindings.forceCalls = true;
    bindTexture(bindings, 0, 2);
    bindings.forceCalls = false;
    EXPECT_EQ(rec.calls, (Calls{call("glActiveTextureARB", GL_TEXTURE0_ARB),
                                call("glBindTexture", GL_TEXTURE_2D, 2)}));
}

TEST_F(TextureServerTest, AnEntryAddedAfterTheUploadIsUploadedOnItsFirstBind) {
    TextureServer server(bindings);
    server.add("early", image(24), TextureOptions{});
    server.uploadAll();
    // Like addBlank, add returns the new number of entries, here 2.
    EXPECT_EQ(server.add("late", image(32), {.linearMin = true, .clampS = true, .clampT = true}),
              2);
    rec.clear();

    server.bind("late");
    EXPECT_EQ(rec.count("glGenTextures"), 1);
    EXPECT_EQ(rec.count("glTexImage2D"), 1);
    // The upload is the last call: it leaves its texture bound, so bind has no second
    // glBindTexture to issue.
    EXPECT_EQ(rec.calls.back(),
              call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   static_cast<const void*>(server.find("late")->image->pixels.get())));
    EXPECT_EQ(server.find("late")->glTexture, 2u);
    EXPECT_STREQ(server.lastBoundName, "late");

    // Uploaded once: neither a later uploadAll nor a later bind uploads it again.
    rec.clear();
    // An entry that already has a GL name is passed over, so calling uploadAll again costs no GL
    // calls.
    server.uploadAll();
    server.bind("early");
    server.bind("late");
    EXPECT_EQ(rec.count("glGenTextures"), 0);
    EXPECT_EQ(rec.calls, (Calls{call("glBindTexture", GL_TEXTURE_2D, 1),
                                call("glBindTexture", GL_TEXTURE_2D, 2)}));
}

// The checker's server: sizes kept, pixels freed as they come, the budget counted as if kept,
// and nothing reaches GL for an entry without pixels.
TEST_F(TextureServerTest, WithoutKeptPixelsOnlyTheSizesStay) {
    TextureServer server(bindings);
    // Set before the adds, because the pixels are released as each image is added.
    server.setKeepPixels(false);
    // 3 images x 4 x 2 pixels x 4 bytes = 96 bytes.
    server.setPixelBudget(3 * 4 * 2 * 4);
    server.add("a", image(32), TextureOptions{});
    server.add("b", image(32), TextureOptions{});
    const TextureEntry* a = server.find("a");
    ASSERT_TRUE(a && a->image);
    EXPECT_FALSE(a->image->pixels);
    EXPECT_EQ(a->image->width, 4u);
    // 64 bytes stay counted although both buffers are gone, so the budget gives the same answer as
    // in a server that keeps them.
    EXPECT_EQ(server.pixelBytes(), 2u * 4 * 2 * 4);
    // The budget is inclusive: 64 + 32 = 96 just fits, while 64 + 64 = 128 does not.
    EXPECT_TRUE(server.fitsBudget(*image(32)));
    EXPECT_FALSE(server.fitsBudget(2u * 4 * 2 * 4));
    server.uploadAll();
    // Restoring has no pixels to send either, so it must leave GL untouched like uploadAll.
    server.restorePixels("a");
    EXPECT_TRUE(rec.named("glTexImage2D").empty());
    EXPECT_TRUE(rec.named("glGenTextures").empty());
}

TEST(PtrList, AppendsInOrderAndCounts) {
    PtrList<int> list;
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
    int values[3] = {10, 20, 30};
    // append returns the count after adding, so the first item gives 1 and the third 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.append(&values[i]), i + 1);
    std::vector<int> walked;
    for (auto* n = list.head; n; n = n->next)
        walked.push_back(*n->item);
    EXPECT_EQ(walked, (std::vector<int>{10, 20, 30}));
    // Comparing addresses shows that the list holds the caller's pointers and no copies, so the
    // items must outlive their use through it.
    EXPECT_EQ(list.tail->item, &values[2]);
}

} // namespace
} // namespace dp

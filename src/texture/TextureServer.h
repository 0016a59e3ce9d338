// Named textures: scenes bind by name, never by GL id. Entries are added while the script
// compiles and the scenes initialise, uploaded once before the first frame (uploadAll; or each
// on its first bind, the rest after the first frame: uploadRest), and
// kept until the presentation is made again (clear, takeEntries: a reload). Every bind passes
// through the binding cache the server is given (one per rendering context, owned by the
// application).
#pragma once

#include "core/PtrList.h"
#include "texture/Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace dp {

// What OpenGL has bound, as far as binds through bindTexture know. Reset by GLWindow::show,
// because a new context has nothing bound. Binds made with direct GL calls leave it unaware.
struct TextureBindingCache {
    static constexpr std::int32_t kUnits = 4;

    std::int32_t activeUnit = -1;
    std::int32_t boundTexture[kUnits] = {-1, -1, -1, -1};

    // Checking aids: GL calls issued and skipped since start; with `forceCalls` every bind
    // reaches GL, to tell a stale cache from a drawing fault.
    int issuedCalls = 0;
    int skippedCalls = 0;
    bool forceCalls = false;

    void forget() {
        activeUnit = -1;
        for (std::int32_t& id : boundTexture)
            id = -1;
    }
};

// How a texture is sampled and whether it has mipmaps; every switch off unless named.
struct TextureOptions {
    bool linearMin = false;
    bool linearMag = false;
    bool clampS = false;
    bool clampT = false;
    bool mipmaps = false;
};

struct TextureEntry {
    std::uint32_t glTexture = 0;
    char name[256] = {};
    std::unique_ptr<Image> image;
    TextureOptions options;
    bool uploaded = false;
};

// Makes `unit` (0..3) active and binds `id` on it, skipping what `cache` says is in place.
void bindTexture(TextureBindingCache& cache, std::int32_t unit, std::int32_t id);

// Creates one GL texture from `image` with the filter/wrap/mipmap rules; returns its id.
std::uint32_t uploadTexture(TextureBindingCache& cache, const Image& image,
                            const TextureOptions& options);

class TextureServer {
  public:
    explicit TextureServer(TextureBindingCache& bindingCache) : bindings_(bindingCache) {}
    TextureServer(const TextureServer&) = delete;
    TextureServer& operator=(const TextureServer&) = delete;
    ~TextureServer();

    // Takes ownership of `image`; returns the number of entries after adding. Without kept
    // pixels only its sizes stay.
    std::int32_t add(const char* name, std::unique_ptr<Image> image, const TextureOptions& options);
    // A zero-filled 32-bit image of width x height, added as by add.
    std::int32_t addBlank(const char* name, std::uint32_t width, std::uint32_t height,
                          const TextureOptions& options);
    void uploadAll();
    // uploadAll between frames: the active unit and what is bound on it stay as they were, in
    // GL and in the binding cache, so the next frame's binds find what they expect.
    void uploadRest();
    // Deletes every entry and its GL texture; binds through the cache start from nothing.
    void clear();
    // clear, then the entries of `other` (a reload's, decoded while the script compiled) in
    // their place; `other` is left empty.
    void takeEntries(TextureServer& other);
    // Uploads the named entry's own pixels again over whatever was drawn into its texture
    // since (a blank is blank again). Nothing for an unknown name or one not yet uploaded.
    void restorePixels(const char* name);
    // Binds the named texture on unit 0; an unknown name binds nothing and leaves
    // lastBoundName. An entry added after uploadAll is uploaded on its first bind.
    void bind(const char* name);

    const TextureEntry* find(const char* name) const;

    // All entries' pixels together may take this much: one picture may be large (up to the
    // decoders' 256 MiB), but a script that loads many cannot take the machine's memory.
    static constexpr std::size_t kDefaultPixelBudget = std::size_t(1) << 30;
    void setPixelBudget(std::size_t bytes) { pixelBudget_ = bytes; }
    std::size_t pixelBudget() const { return pixelBudget_; }
    std::size_t pixelBytes() const { return pixelBytes_; }
    // Whether `image` can be added within the budget.
    bool fitsBudget(const Image& image) const { return fitsBudget(image.byteCount()); }
    bool fitsBudget(std::size_t bytes) const {
        return bytes <= pixelBudget_ - std::min(pixelBytes_, pixelBudget_);
    }
    TextureBindingCache& bindingCache() { return bindings_; }
    // Off: entries keep their images' sizes but not their pixels, which are freed as they are
    // added (a checker that uploads nothing); their budget counts as if they were kept.
    void setKeepPixels(bool keep) { keepPixels_ = keep; }
    bool keepsPixels() const { return keepPixels_; }

    PtrList<TextureEntry> entries;
    char lastBoundName[256] = {};

  private:
    void upload(TextureEntry& entry);
    // The entry named `name` without regard to case (the first added); null for none.
    TextureEntry* entryNamed(const char* name) const;

    TextureBindingCache& bindings_;
    std::size_t pixelBudget_ = kDefaultPixelBudget;
    std::size_t pixelBytes_ = 0;
    bool keepPixels_ = true;
};

} // namespace dp

/*
 * Keeps named textures and turns each into a GL texture at most once, then binds by name. A name
 * is looked up in the entry list, its pixels are uploaded if that has not happened yet, and the GL
 * id goes through a binding cache that drops redundant calls. Uploads use the same cache, so it
 * has to match what GL really has bound, and the code that deletes textures or works between
 * frames resets or saves it for that reason.
 */
#include "texture/TextureServer.h"

#include "core/FixedText.h"
#include "platform/GL.h"

#include <cassert>

namespace dp {

void bindTexture(TextureBindingCache& cache, std::int32_t unit, std::int32_t id) {
    assert(unit >= 0 && unit < TextureBindingCache::kUnits && "texture unit out of range");
    // The assert is compiled out under NDEBUG; this check then still keeps `unit` from indexing
    // past boundTexture.
    if (unit < 0 || unit >= TextureBindingCache::kUnits) return;
    if (cache.forceCalls || cache.activeUnit != unit) {
        // Without the multitexture entry point only unit 0 exists, and it is already active.
        if (gl.ActiveTextureARB) gl.ActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        cache.activeUnit = unit;
        ++cache.issuedCalls;
    } else {
        ++cache.skippedCalls;
    }
    // After forget() the cached id is -1, which differs even from texture 0, so the first bind is
    // issued. Binding id 5 on unit 0 twice from there issues two calls, then skips two.
    if (cache.forceCalls || cache.boundTexture[unit] != id) {
        gl.BindTexture(GL_TEXTURE_2D, GLuint(id));
        cache.boundTexture[unit] = id;
        ++cache.issuedCalls;
    } else {
        ++cache.skippedCalls;
    }
}

std::uint32_t uploadTexture(TextureBindingCache& cache, const Image& image,
                            const TextureOptions& options) {
    const bool linearMin = options.linearMin;
    const bool linearMag = options.linearMag;
    const bool clampS = options.clampS;
    const bool clampT = options.clampT;
    const bool mipmaps = options.mipmaps;
    GLuint id = 0;
    gl.GenTextures(1, &id);
    // The parameters and pixels below go to whatever is bound on the active unit, so this bind
    // must come first. The new texture is still bound on unit 0 on return.
    bindTexture(cache, 0, std::int32_t(id));

    GLint minFilter;
    if (linearMin)
        minFilter = mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    else
        minFilter = mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    // Linear minification also forces linear magnification: linearMin alone gives GL_LINEAR here,
    // even with linearMag off.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                     (linearMag || linearMin) ? GL_LINEAR : GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clampS ? GL_CLAMP : GL_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clampT ? GL_CLAMP : GL_REPEAT);

    // The same value is the internal format and the format of the data. No unpack state is
    // set: GL's default row alignment of 4 bytes fits every 32-bit image and every 24-bit image
    // whose width is a multiple of 4 (all power-of-two textures from 4 up); narrower 24-bit
    // rows are read skewed.
    const GLenum format = image.bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
    const GLsizei width = GLsizei(image.width);
    const GLsizei height = GLsizei(image.height);
    if (mipmaps)
        gl.Build2DMipmaps(GL_TEXTURE_2D, GLint(format), width, height, format, GL_UNSIGNED_BYTE,
                          image.pixels.get());
    else
        gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                      image.pixels.get());
    return id;
}

void TextureServer::uploadRest() {
    bool pending = false;
    for (PtrList<TextureEntry>::Node* n = entries.head; n && !pending; n = n->next)
        pending = !n->item->uploaded;
    if (!pending) return;
    // Saved apart from GL's own state, because direct GL binds can make the two differ; each is
    // put back to its own value.
    const std::int32_t cachedUnit = bindings_.activeUnit;
    const std::int32_t cachedTexture = bindings_.boundTexture[0];
    GLint unit = GL_TEXTURE0_ARB;
    if (gl.ActiveTextureARB) {
        gl.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
        // GL_TEXTURE_BINDING_2D reports the active unit's texture, so unit 0 is selected before
        // the query.
        gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The cache as GL has it now, so that the uploads' own binds reach GL.
    bindings_.activeUnit = 0;
    bindings_.boundTexture[0] = bound;
    uploadAll();
    // Rebound while unit 0 is still active; after the switch back it would land on the caller's
    // unit.
    gl.BindTexture(GL_TEXTURE_2D, GLuint(bound));
    if (gl.ActiveTextureARB) gl.ActiveTextureARB(GLenum(unit));
    bindings_.activeUnit = cachedUnit;
    bindings_.boundTexture[0] = cachedTexture;
}

// Frees the entries without any GL call; deleting the GL textures is left to clear().
TextureServer::~TextureServer() {
    for (PtrList<TextureEntry>::Node* n = entries.head; n; n = n->next)
        delete n->item;
}

void TextureServer::clear() {
    for (PtrList<TextureEntry>::Node* n = entries.head; n; n = n->next) {
        if (n->item->glTexture != 0) gl.DeleteTextures(1, &n->item->glTexture);
        delete n->item;
    }
    entries.clear();
    pixelBytes_ = 0;
    lastBoundName[0] = '\0';
    // GL may hand out a deleted id again. If the cache still held that id, the bind of the new
    // texture would be skipped.
    bindings_.forget();
}

void TextureServer::takeEntries(TextureServer& other) {
    clear();
    // Only the pointers move, so entries already uploaded keep their GL ids. Emptying the other
    // list afterwards keeps its destructor from deleting them.
    for (PtrList<TextureEntry>::Node* n = other.entries.head; n; n = n->next)
        entries.append(n->item);
    other.entries.clear();
    pixelBytes_ = other.pixelBytes_;
    other.pixelBytes_ = 0;
    other.lastBoundName[0] = '\0';
}

std::int32_t TextureServer::add(const char* name, std::unique_ptr<Image> image,
                                const TextureOptions& options) {
    TextureEntry* entry = new TextureEntry;
    copyText(entry->name, name ? name : "");
    entry->image = std::move(image);
    // Counted before the pixels may be dropped. A null image adds nothing, but its entry is still
    // appended and can be found by name.
    if (entry->image) pixelBytes_ += entry->image->byteCount();
    if (entry->image && !keepPixels_) entry->image->pixels.reset();
    entry->options = options;
    return entries.append(entry);
}

std::int32_t TextureServer::addBlank(const char* name, std::uint32_t width, std::uint32_t height,
                                     const TextureOptions& options) {
    return add(name, createImage(width, height, 32), options);
}

void TextureServer::upload(TextureEntry& entry) {
    // An entry without pixels (a blank too large to allocate) keeps texture 0: binding it
    // unbinds, which draws untextured instead of with a stale texture.
    if (entry.image && entry.image->pixels)
        entry.glTexture = uploadTexture(bindings_, *entry.image, entry.options);
    // Set even when there was nothing to upload, so such an entry is not tried again and does not
    // count as pending in uploadRest.
    entry.uploaded = true;
}

void TextureServer::uploadAll() {
    for (PtrList<TextureEntry>::Node* n = entries.head; n; n = n->next)
        if (!n->item->uploaded) upload(*n->item);
}

void TextureServer::restorePixels(const char* name) {
    const TextureEntry* entry = entryNamed(name);
    // Mipmapped entries are refused because the call below replaces level 0 only and would leave
    // the smaller levels with the old picture.
    if (!entry || !entry->uploaded || !entry->image || !entry->image->pixels ||
        entry->options.mipmaps)
        return;
    bind(name);
    const Image& image = *entry->image;
    const GLenum format = image.bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(image.width), GLsizei(image.height), 0,
                  format, GL_UNSIGNED_BYTE, image.pixels.get());
}

void TextureServer::bind(const char* name) {
    if (!name || equalsNoCase(name, lastBoundName)) return;
    TextureEntry* entry = entryNamed(name);
    if (!entry) return;
    if (!entry->uploaded) upload(*entry);
    // Right after an upload the cache normally skips this, as the texture is already bound on unit
    // 0.
    bindTexture(bindings_, 0, std::int32_t(entry->glTexture));
    copyText(lastBoundName, name);
}

TextureEntry* TextureServer::entryNamed(const char* name) const {
    if (!name) return nullptr;
    // With entries "Sky" and then "SKY", either spelling finds the first, so the second cannot be
    // reached by name.
    for (const PtrList<TextureEntry>::Node* n = entries.head; n; n = n->next)
        if (equalsNoCase(n->item->name, name)) return n->item;
    return nullptr;
}

const TextureEntry* TextureServer::find(const char* name) const {
    return entryNamed(name);
}

} // namespace dp

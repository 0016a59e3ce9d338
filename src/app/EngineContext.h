// The engine's state besides the application's own objects: where messages go, the GL
// capability cache and the texture-binding cache of the one rendering context, the archive
// cache the file systems share (one copy of each archive file, one of each member held), and
// the scene registry. The program entry makes one and hands it to the Application and the file
// systems; a test makes its own, so nothing carries over from one test to the next and nothing
// needs resetting.
#pragma once

#include "data/RarArchiveCache.h"
#include "platform/GLStateCache.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"
#include "texture/TextureServer.h"

namespace dp {

struct EngineContext {
    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    MessageLayer messages;
    GLStateCache glState;
    TextureBindingCache textureBindings;
    RarArchiveCache archives;
    SceneRegistry registry;
};

} // namespace dp

// The table of scene types (slot 0 unused, types from slot 1) and the table of
// scene instances in creation order. The application owns one registry; the registry owns the
// instances, which live as long as it does. An instance's `id` equals its position in the instance
// table.
//
// Past the tables' sizes (254 types, 255 instances), or when a creator yields nothing,
// registerType/createInstance refuse without creating anything.
#pragma once

#include "scene/Scene.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dp {

// Makes one instance of a type; may carry what it needs (a test's probe its log).
using SceneCreator = std::function<std::unique_ptr<Scene>()>;

class SceneRegistry {
  public:
    static constexpr int kTypeSlots = 255;
    static constexpr int kMaxInstances = 255;

    // Fills the next free slot from slot 1. False when every slot is taken.
    bool registerType(const char* typeName, SceneCreator creator);
    // Creates an instance of the first type whose name matches without regard to case.
    bool createInstance(const char* typeName, const char* instanceName);
    // Calls init in table order; returns the first instance that failed, or nullptr.
    Scene* initAll(std::int32_t pass, FileSystem* fileSystem);
    // Every instance back to its state after creation and init: hidden, layer 127, no time
    // offset, its own restart.
    void restartAll();
    // Destroys every instance (the types stay): a reload declares them again.
    void clearInstances();
    // Destroys this registry's instances and takes `other`'s in their place (same ids, same
    // order), handing them this registry's scene services; `other` is left without any. A
    // reload declares into a registry of its own and takes its instances once it compiled.
    void takeInstances(SceneRegistry& other);
    // Registers every type of `other`, in its order: an empty registry then knows the same
    // types under the same ids.
    void registerTypesOf(const SceneRegistry& other);

    std::int32_t instanceCount() const { return count_; }
    Scene* instance(std::int32_t index) const {
        return index >= 0 && index < count_ ? instances_[index].get() : nullptr;
    }
    std::int32_t typeCount() const { return types_; }
    const char* typeName(std::int32_t typeId) const;

    // The texture server, the capability cache and the reporter every instance created from
    // now on receives (the application's).
    void setSceneServices(TextureServer* textures, GLStateCache* stateCache,
                          MessageLayer* messages = nullptr) {
        sharedTextureServer_ = textures;
        sharedGLState_ = stateCache;
        sharedMessages_ = messages;
    }

  private:
    struct TypeSlot {
        std::int32_t typeId = 0;
        char typeName[256] = {};
        SceneCreator creator;
    };
    TypeSlot slots_[kTypeSlots];
    std::int32_t types_ = 0;
    std::unique_ptr<Scene> instances_[kMaxInstances];
    std::int32_t count_ = 0;
    std::int32_t nextId_ = 0;
    TextureServer* sharedTextureServer_ = nullptr;
    GLStateCache* sharedGLState_ = nullptr;
    MessageLayer* sharedMessages_ = nullptr;
};

} // namespace dp

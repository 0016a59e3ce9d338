/*
 * Keeps two fixed tables, one of named creators and one of the scenes made with them. Types go in
 * first; a scene is then made by type name, given the shared services and appended, and the calls
 * over all scenes follow that order. Because count_ and nextId_ rise and reset together, a scene's
 * id is its table index.
 */
#include "scene/SceneRegistry.h"

#include "core/FixedText.h"

#include <utility>

namespace dp {

bool SceneRegistry::registerType(const char* typeName, SceneCreator creator) {
    // Filling starts at slot 1, so a type's id is also its index: with types_ at 253 the new type
    // gets slot 254, and at 254 the next one is refused.
    if (types_ + 1 >= kTypeSlots || !typeName || !creator) return false;
    TypeSlot& slot = slots_[types_ + 1];
    slot.typeId = types_ + 1;
    copyText(slot.typeName, typeName);
    slot.creator = std::move(creator);
    ++types_;
    return true;
}

bool SceneRegistry::createInstance(const char* typeName, const char* instanceName) {
    if (!typeName) return false;
    const TypeSlot* type = nullptr;
    for (const TypeSlot& slot : slots_) {
        if (slot.typeId != 0 && equalsNoCase(slot.typeName, typeName)) {
            type = &slot;
            break;
        }
    }
    // A full table is refused before the creator runs, so no scene is built only to be dropped.
    if (!type || count_ >= kMaxInstances) return false;
    std::unique_ptr<Scene> scene = type->creator();
    if (!scene) return false;

    copyText(scene->name, instanceName ? instanceName : "");
    scene->active = false;
    scene->id = nextId_;
    scene->layer = 127;
    scene->timeOffset = 0;
    scene->textureServer = sharedTextureServer_;
    scene->glState = sharedGLState_;
    scene->messages = sharedMessages_;
    instances_[count_++] = std::move(scene);
    ++nextId_;
    return true;
}

Scene* SceneRegistry::initAll(std::int32_t pass, FileSystem* fileSystem) {
    for (std::int32_t i = 0; i < count_; ++i)
        if (instances_[i]->init(pass, fileSystem) != 0) return instances_[i].get();
    return nullptr;
}

void SceneRegistry::clearInstances() {
    for (std::int32_t i = 0; i < count_; ++i)
        instances_[i].reset();
    count_ = 0;
    nextId_ = 0;
}

void SceneRegistry::takeInstances(SceneRegistry& other) {
    clearInstances();
    for (std::int32_t i = 0; i < other.count_; ++i) {
        // Only the ownership moves, not the scene, so pointers to it in script events stay valid.
        instances_[i] = std::move(other.instances_[i]);
        instances_[i]->textureServer = sharedTextureServer_;
        instances_[i]->glState = sharedGLState_;
        instances_[i]->messages = sharedMessages_;
    }
    count_ = other.count_;
    nextId_ = other.nextId_;
    other.count_ = 0;
    other.nextId_ = 0;
}

void SceneRegistry::registerTypesOf(const SceneRegistry& other) {
    for (std::int32_t i = 1; i <= other.types_; ++i)
        registerType(other.slots_[i].typeName, other.slots_[i].creator);
}

void SceneRegistry::restartAll() {
    for (std::int32_t i = 0; i < count_; ++i) {
        Scene& scene = *instances_[i];
        scene.active = false;
        scene.layer = 127;
        scene.timeOffset = 0;
        scene.frameDelta = 0;
        scene.restart();
    }
}

const char* SceneRegistry::typeName(std::int32_t typeId) const {
    return typeId >= 1 && typeId <= types_ ? slots_[typeId].typeName : nullptr;
}

} // namespace dp

/*
 * Tests the registry that maps type names to creator functions and keeps the scenes made from them
 * in a table. A type has to be registered before an instance of it can be created, and initAll()
 * then walks the instances in the order of their creation. A probe scene writes its init calls to
 * a log owned by the fixture, which shows the order and where the walk stopped. Refused calls are
 * checked for leaving the counts and ids as they were.
 */
#include "scene/SceneRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace dp {
namespace {

// Records init calls in a shared log; fails init when its name starts with "bad".
class ProbeScene final : public Scene {
  public:
    // Static because the registry makes scenes through a function without parameters, so there is
    // no way to hand a log to a single instance. It is null outside the fixture's tests, and init
    // then records nothing.
    static std::vector<std::string>* log;
    std::int32_t init(std::int32_t pass, FileSystem*) override {
        if (log) log->push_back(std::string(name) + " init " + std::to_string(pass));
        // rfind with position 0 can match only at the start, which makes it a prefix test. A
        // nonzero result is what the registry takes as failure.
        return std::string(name).rfind("bad", 0) == 0 ? 1 : 0;
    }
    std::int32_t render(std::int32_t) override { return 0; }
};
std::vector<std::string>* ProbeScene::log = nullptr;

std::unique_ptr<Scene> makeProbe() {
    return std::make_unique<ProbeScene>();
}
// A creator that yields no scene, as one that failed to allocate would.
std::unique_ptr<Scene> makeNothing() {
    return nullptr;
}

class Registry : public testing::Test {
  protected:
    void SetUp() override {
        // Each test has its own fixture object and so its own log. TearDown takes the pointer back
        // before that log is destroyed.
        ProbeScene::log = &log;
        ASSERT_TRUE(registry->registerType("Quad", &makeProbe));
    }
    void TearDown() override { ProbeScene::log = nullptr; }

    std::unique_ptr<SceneRegistry> registry = std::make_unique<SceneRegistry>();
    std::vector<std::string> log;
};

TEST_F(Registry, TypesFillSlotsFromOne) {
    EXPECT_EQ(registry->typeCount(), 1);
    EXPECT_STREQ(registry->typeName(1), "Quad");
    EXPECT_EQ(registry->typeName(0), nullptr); // slot 0 is never used
    EXPECT_EQ(registry->typeName(2), nullptr);
    ASSERT_TRUE(registry->registerType("Fader", &makeProbe));
    EXPECT_STREQ(registry->typeName(2), "Fader");
    // No check for a name already taken: the first slot that matches wins.
    ASSERT_TRUE(registry->registerType("quad", &makeNothing));
    EXPECT_EQ(registry->typeCount(), 3);
    // The type name matches both "Quad" and "quad". Success proves the first was used, as the
    // later entry's creator returns null.
    EXPECT_TRUE(registry->createInstance("QUAD", "a"));
}

TEST_F(Registry, NewInstanceHasTheCreationDefaults) {
    // Any distinct addresses: the registry only hands them on.
    TextureServer* server = reinterpret_cast<TextureServer*>(&log);
    GLStateCache* state = reinterpret_cast<GLStateCache*>(&server);
    // Set before the instance is created, since the scene receives both pointers during creation.
    registry->setSceneServices(server, state);
    ASSERT_TRUE(registry->createInstance("quad", "logo")); // type names ignore case
    ASSERT_EQ(registry->instanceCount(), 1);
    const Scene& scene = *registry->instance(0);
    EXPECT_NE(dynamic_cast<const ProbeScene*>(&scene), nullptr);
    EXPECT_STREQ(scene.name, "logo");
    EXPECT_EQ(scene.id, 0);
    EXPECT_FALSE(scene.active);
    EXPECT_EQ(scene.layer, 127);
    EXPECT_EQ(scene.timeOffset, 0);
    EXPECT_EQ(scene.textureServer, server);
    EXPECT_EQ(scene.glState, state);
}

TEST_F(Registry, IdsStayEqualToTablePositions) {
    EXPECT_TRUE(registry->createInstance("Quad", "same"));
    // A shorter and a longer name are both refused, so the whole type name has to match. These
    // failures lie between two successes to show that they leave no gap in the ids.
    EXPECT_FALSE(registry->createInstance("Qua", "x")); // no such type: no id consumed
    EXPECT_FALSE(registry->createInstance("Quads", "x"));
    EXPECT_FALSE(registry->createInstance("", "x"));
    EXPECT_FALSE(registry->createInstance(nullptr, "x"));
    EXPECT_TRUE(registry->createInstance("Quad", "same")); // same name: a second instance
    ASSERT_EQ(registry->instanceCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(registry->instance(i)->id, i);
        EXPECT_STREQ(registry->instance(i)->name, "same");
    }
    EXPECT_NE(registry->instance(0), registry->instance(1));
    EXPECT_EQ(registry->instance(2), nullptr);
    EXPECT_EQ(registry->instance(-1), nullptr);
}

TEST_F(Registry, LongInstanceNamesAreCutToTheField) {
    const std::string longName(300, 'n');
    ASSERT_TRUE(registry->createInstance("Quad", longName.c_str()));
    // 300 characters go in and 255 are kept; the rest is dropped without failing the creation.
    EXPECT_EQ(std::string(registry->instance(0)->name), longName.substr(0, 255));
}

TEST_F(Registry, InitAllStopsAtTheFirstFailure) {
    // Null means that no scene failed, which is also the answer for an empty table.
    EXPECT_EQ(registry->initAll(0, nullptr), nullptr); // empty table
    for (const char* n : {"one", "bad-two", "three"})
        ASSERT_TRUE(registry->createInstance("Quad", n));
    Scene* failed = registry->initAll(0, nullptr);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed, registry->instance(1));
    // "three" is missing from the log: the scene after the failing one is not initialised.
    EXPECT_EQ(log, (std::vector<std::string>{"one init 0", "bad-two init 0"}));
}

TEST_F(Registry, InitAllPassesThePassAndSucceedsWhenAllDo) {
    for (const char* n : {"one", "two"})
        ASSERT_TRUE(registry->createInstance("Quad", n));
    EXPECT_EQ(registry->initAll(3, nullptr), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"one init 3", "two init 3"}));
}

// Past the tables' sizes and when a creator yields nothing, nothing is created and nothing is
// written past the tables.
TEST_F(Registry, LimitsRefuseWithoutCreating) {
    // Starts at 2 because SetUp has already put "Quad" into slot 1; the 253 names added here bring
    // the count to 254, the last usable slot.
    for (int i = 2; i <= 254; ++i)
        ASSERT_TRUE(registry->registerType(("T" + std::to_string(i)).c_str(), &makeProbe)) << i;
    EXPECT_EQ(registry->typeCount(), 254);
    EXPECT_FALSE(registry->registerType("T255", &makeProbe));
    EXPECT_EQ(registry->typeCount(), 254);
    EXPECT_EQ(registry->typeName(255), nullptr);
    EXPECT_STREQ(registry->typeName(254), "T254");

    // Instances count from zero, so 255 of them carry the ids 0 to 254. The table holds one more
    // instance than there are types.
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(registry->createInstance("T9", "s")) << i;
    EXPECT_FALSE(registry->createInstance("T9", "one too many"));
    EXPECT_EQ(registry->instanceCount(), 255);
    EXPECT_EQ(registry->instance(254)->id, 254);
}

TEST_F(Registry, CreatorThatCannotAllocateCreatesNothing) {
    ASSERT_TRUE(registry->registerType("Empty", &makeNothing));
    EXPECT_FALSE(registry->createInstance("Empty", "x"));
    EXPECT_EQ(registry->instanceCount(), 0);
    ASSERT_TRUE(registry->createInstance("Quad", "y"));
    // The failed creation used up no id, so the next instance still gets 0.
    EXPECT_EQ(registry->instance(0)->id, 0);
}

// Uses no fixture, because that would register "Quad" and the count could not be zero.
TEST(RegistryRefusals, NullNameOrCreatorIsNotRegistered) {
    auto registry = std::make_unique<SceneRegistry>();
    EXPECT_FALSE(registry->registerType(nullptr, &makeProbe));
    EXPECT_FALSE(registry->registerType("X", nullptr));
    EXPECT_EQ(registry->typeCount(), 0);
    // Also shows that the refused registration with a null creator left no entry that could be
    // found and called.
    EXPECT_FALSE(registry->createInstance("X", "x"));
}

} // namespace
} // namespace dp

#pragma once

// A story's script environment for the story layer's modules: the engine's environment with the
// layer registered, the scripts' math classes, and an engine clock at a fixed step.
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "core/Time.h"
#include "engine/scene/SceneManager.h"
#include "lua/LuaTestSupport.h"
#include "sablo/sablo_global.h"
#include "sablo/sablo_register.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <type_traits>

namespace ZORBEL::test
{
// The fixed step the story-layer tests run at, in microseconds and seconds.
constexpr u32 STORY_STEP_US = 50000;
constexpr f32 STORY_STEP = 0.05f;
constexpr f32 STORY_TOLERANCE = 1e-5f;

// The scripts' classes as a story defines them: each table's class names itself through kind().
constexpr const char* STORY_CLASSES = "for _, name in ipairs({'Vector', 'Quaternion', 'SRT'}) do\n"
                                      "  local class = {kind = function() return name end}\n"
                                      "  class.__index = class\n"
                                      "  _G[name] = class\n"
                                      "end\n";

template <typename Base = ::testing::Test> class StoryLayerFixture : public LuaFixture<Base>
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(Locator::initialize());
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(STORY_STEP_US);
        // The scripts' scenes live in the scene manager.
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        this->openEnvironment();
        ASSERT_NE(this->L, nullptr);
        sablo::registerLuaApi(this->m_env.get());
        ASSERT_EQ(this->run(STORY_CLASSES), "");
        // The device's attitude belongs to the process and outlives a story: each test starts
        // with the device level.
        ASSERT_EQ(this->run("inputlayer.setSensorRotation({x = 0, y = 0, z = 0, w = 1})"), "");
    }
    // A base with services of its own (the resource fixture) ends them itself.
    void TearDown() override
    {
        this->closeEnvironment();
        if constexpr (std::is_same_v<Base, ::testing::Test>)
            Locator::terminate();
        Base::TearDown();
    }

    // The engine's clock advances one step.
    void tick() { Locator::m_cachedGlobalTime->onUpdate(); }
    // A number the scripts computed.
    f64 number(const std::string& expression)
    {
        evalLua(this->L, expression);
        const f64 value = lua_tonumber(this->L, -1);
        lua_pop(this->L, 1);
        return value;
    }

    TObjectManager<void> m_handles;
};

// Four components within the tolerance, named for the failure message.
inline ::testing::AssertionResult near4(const char* what, const std::array<f64, 4>& actual,
                                        const std::array<f64, 4>& expected)
{
    for (size_t i = 0; i < 4; ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= STORY_TOLERANCE))
            return ::testing::AssertionFailure()
                   << what << "[" << i << "] is " << actual[i] << ", expected " << expected[i];
    }
    return ::testing::AssertionSuccess();
}
} // namespace ZORBEL::test

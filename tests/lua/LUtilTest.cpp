/*
 * Exercises the Lua binding helpers against real Lua states. It covers value conversion into
 * engine types, table field and array reads, stack-top restoration, handle tables with class
 * inheritance, protected calls that report errors through a script-side Log.debug, field-name
 * lookup and per-state singletons. Most tests evaluate a Lua expression onto the stack, pop it
 * into a C++ value through LUtil, then check both the value and the stack depth. Fixtures bind
 * classes or define script functions in SetUp, so each test starts from the same globals. LuaCall
 * leaves its App table on the stack, which is why its tests expect a top of 1.
 */
#include "LuaTestSupport.h"

#include "core/Log.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LStackChecker.h"
#include "engine/lua/LUtil.h"

#include <climits>
#include <cstdio>
#include <string>

namespace ZORBEL
{
// Carriers with the class records the bindings key their metatables on.
class LApiTransform : public LApiObject
{
    ZORBEL_RTTI(LApiTransform, LApiObject)
};
class LApiActor : public LApiTransform
{
    ZORBEL_RTTI(LApiActor, LApiTransform)
};
class LApiScene : public LApiObject
{
    ZORBEL_RTTI(LApiScene, LApiObject)
};
} // namespace ZORBEL

namespace ZORBEL::test
{
namespace
{
// Seeds the target with initial so a test can tell whether popType wrote a value or kept the old
// one. The expression's single result must be consumed, leaving the stack empty.
template <typename T> T popExpression(lua_State* L, const std::string& expression, T initial = T())
{
    evalLua(L, expression);
    T value = initial;
    LUtil::popType(L, value);
    EXPECT_EQ(lua_gettop(L), 0) << expression;
    return value;
}

TEST(LuaConversion, NumbersFollowTheFloorOfTheFloatRule)
{
    LuaState L;
    // -2.5 becoming -3 shows flooring rather than truncation, and 16777217 becoming 16777216 shows
    // the number passes through a float first. Non-numbers (including the string '7') give 0
    // rather than the seed 99, huge values saturate to INT_MAX or INT_MIN, and NaN gives 0.
    const struct
    {
        const char* expression;
        int expected;
    } ints[] = {{"2.7", 2}, {"-2.5", -3}, {"-0.5", -1},      {"16777217", 16777216}, {"'7'", 0},
                {"nil", 0}, {"true", 0},  {"1e20", INT_MAX}, {"-1e20", INT_MIN},     {"0/0", 0}};
    for (const auto& c : ints)
        EXPECT_EQ(popExpression<int>(L, c.expression, 99), c.expected) << c.expression;

    // Negative inputs clamp to 0, 5e9 saturates to the largest unsigned, and a table gives 0
    // rather than the seed.
    const struct
    {
        const char* expression;
        unsigned expected;
    } unsigneds[] = {{"3.9", 3u}, {"-1", 0u}, {"-0.25", 0u}, {"{}", 0u}, {"5e9", 0xFFFFFFFFu}};
    for (const auto& c : unsigneds)
        EXPECT_EQ(popExpression<unsigned>(L, c.expression, 99u), c.expected) << c.expression;

    EXPECT_FLOAT_EQ(popExpression<float>(L, "0.25", 9.0f), 0.25f);
    // Floats take numbers only: the string '1.5' is not parsed and gives 0.
    EXPECT_FLOAT_EQ(popExpression<float>(L, "'1.5'", 9.0f), 0.0f);
    EXPECT_TRUE(popExpression<bool>(L, "true"));
    // Only a boolean true reads as true; the number 1 and the string 'true' both give false over a
    // true seed.
    EXPECT_FALSE(popExpression<bool>(L, "1", true));
    EXPECT_FALSE(popExpression<bool>(L, "'true'", true));
    EXPECT_STREQ(popExpression<String>(L, "'abc'").c_str(), "abc");
    // A number converts to its text, while a table clears the string to empty instead of keeping
    // the seed.
    EXPECT_STREQ(popExpression<String>(L, "12").c_str(), "12");
    EXPECT_STREQ(popExpression<String>(L, "{}", String("kept?")).c_str(), "");
}

TEST(LuaConversion, ANegativeUnsignedIsAnArgumentError)
{
    LuaState L;
    const unsigned before = Log::getWarningCount();
    // The negative value yields 0 and exactly one warning; the valid read after it adds none.
    EXPECT_EQ(popExpression<unsigned>(L, "-3", 7u), 0u);
    EXPECT_EQ(Log::getWarningCount(), before + 1);
    EXPECT_EQ(popExpression<unsigned>(L, "3", 7u), 3u);
    EXPECT_EQ(Log::getWarningCount(), before + 1);
}

TEST(LuaConversion, ColoursAreClampedTruncatedAndPackedRedHigh)
{
    LuaState L;
    // Each channel is clamped to [0, 1], scaled by 255 and truncated, then packed R, G, B, A from
    // the high byte down. Example: g = 0.5 gives 127.5, which becomes 0x7F, and a = 0.999 gives
    // 254.7, which becomes 0xFE in the low byte. A table always replaces the whole seed, so
    // missing or non-numeric channels become 0, while a non-table value keeps the seed.
    const struct
    {
        const char* table;
        u32 expected;
    } cases[] = {{"{r = 2, g = 0.5, b = -1}", 0xFF7F0000u},
                 {"{r = 1, g = 1, b = 1, a = 1}", 0xFFFFFFFFu},
                 {"{a = 0.999}", 0x000000FEu},
                 {"{r = 0/0, g = 'x'}", 0x00000000u},
                 {"{}", 0x00000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(popExpression<Color>(L, c.table, Color(0x12345678u)).value, c.expected) << c.table;
    EXPECT_EQ(popExpression<Color>(L, "'red'", Color(0x12345678u)).value, 0x12345678u);
}

TEST(LuaConversion, TablesReadTheirNamedFieldsAndKeepWhatIsMissing)
{
    LuaState L;
    // y is absent, so it keeps the seed's 8; a non-table value leaves all three components as
    // seeded.
    const Vector3 v = popExpression<Vector3>(L, "{x = 1, z = 3}", Vector3(7, 8, 9));
    EXPECT_EQ(v, Vector3(1, 8, 3));
    EXPECT_EQ(popExpression<Vector3>(L, "42", Vector3(7, 8, 9)), Vector3(7, 8, 9));
    // Fields the type does not have, like z here, are ignored.
    const Vector2 v2 = popExpression<Vector2>(L, "{x = 5, y = 6, z = 7}");
    EXPECT_EQ(v2.x, 5.0f);
    EXPECT_EQ(v2.y, 6.0f);
    const Quaternion q = popExpression<Quaternion>(L, "{w = 0.5}", Quaternion(1, 2, 3, 4));
    EXPECT_EQ(q, Quaternion(1, 2, 3, 0.5f));

    // Field mRC lands at m[R * 4 + C]: m01 goes to index 1, m10 to 4 and m33 to 15.
    const Matrix4 m = popExpression<Matrix4>(L, "{m01 = 5, m10 = 6, m33 = 2}");
    EXPECT_EQ(m.m[1], 5.0f);
    EXPECT_EQ(m.m[4], 6.0f);
    EXPECT_EQ(m.m[15], 2.0f);
    EXPECT_EQ(m.m[0], 1.0f); // missing: as initialised (identity)

    // Unlike the plain vector types, a transform does not keep its seed: the absent rotation and
    // scale come back as Quaternion(0, 0, 0, 1) and Vector3(1, 1, 1).
    const Transform t =
        popExpression<Transform>(L, "{position = {x = 1, y = 2, z = 3}}",
                                 Transform(Vector3(5, 5, 5), Quaternion(1, 0, 0, 0), Vector3()));
    EXPECT_EQ(t.position, Vector3(1, 2, 3));
    EXPECT_EQ(t.rotation, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(t.scale, Vector3(1, 1, 1));

    // An absent min in a box comes back as the zero vector.
    const AABBox box = popExpression<AABBox>(L, "{max = {x = 1, y = 1, z = 1}}");
    EXPECT_EQ(box.min, Vector3(0, 0, 0));
    EXPECT_EQ(box.max, Vector3(1, 1, 1));
}

TEST(LuaConversion, PopReadsTheLastArgumentFromTheTopAndDefaultsWhatIsMissing)
{
    LuaState L;
    lua_pushnumber(L, 1.5);
    lua_pushstring(L, "b");
    int a = 9;
    String b;
    // The last argument takes the top slot and earlier ones take the slots below, so a gets 1.5
    // floored to 1 and b gets "b".
    LUtil::pop(L, a, b);
    EXPECT_EQ(a, 1);
    EXPECT_STREQ(b.c_str(), "b");
    EXPECT_EQ(lua_gettop(L), 0);

    lua_pushnumber(L, 4);
    float x = 9.0f;
    float y = 9.0f;
    float z = 9.0f;
    // With one value for three arguments, z takes it and x and y are reset to 0 rather than kept
    // at 9.
    LUtil::pop(L, x, y, z);
    EXPECT_EQ(z, 4.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(x, 0.0f);
}

TEST(LuaConversion, ValueTablesCarryTheScriptsMetatablesWhenDefined)
{
    LuaState L;
    // Pushed before any Vector global exists, the table has no metatable but still carries w = 0.
    LUtil::pushType(L, Vector3(1, 2, 3));
    lua_setglobal(L, "bare");
    // Defining these globals is enough for later pushes to attach them as metatables, including on
    // the nested tables of a transform.
    ASSERT_EQ(runLua(L, "Vector = {}; Quaternion = {}; SRT = {}"), "");
    LUtil::pushType(L, Vector3(1, 2, 3));
    lua_setglobal(L, "v");
    LUtil::pushType(L, Transform(Vector3(2, 2, 2), Quaternion(0, 0, 1, 0), Vector3(4, 5, 6)));
    lua_setglobal(L, "t");
    LUtil::pushType(L, Vector4(1, 2, 3, 4));
    lua_setglobal(L, "v4");
    evalLua(L, "getmetatable(bare) == nil and bare.w == 0"
               " and getmetatable(v) == Vector and v.__index == Vector and v.x == 1 and v.z == 3 and v.w == 0"
               " and getmetatable(t) == SRT and getmetatable(t.position) == Vector and t.position.w == 0"
               " and getmetatable(t.rotation) == Quaternion and t.rotation.z == 1 and t.scale.x == 2"
               " and v4.w == 4");
    EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST(LuaConversion, ArraysStoreTheirNumberedEntriesAndReportWrongLengths)
{
    LuaState L;
    // visited counts every entry found in field a, and a warning follows when that count differs
    // from the size. Example: {1, 2, [7] = 7} visits 3 entries, matches size 3 and stores only
    // indices 1 and 2. {1, 2} visits 2 and warns, and the extra x key makes 4 and warns. A missing
    // or non-table a visits nothing, warns nothing and leaves out untouched.
    const struct
    {
        const char* table;
        unsigned visited;
        float expected[3];
        bool warned;
    } cases[] = {
        {"{a = {1, 2, [7] = 7}}", 3, {1, 2, -1}, false},
        {"{a = {1, 2}}", 2, {1, 2, -1}, true},
        {"{a = {1, 2, 3, x = 4}}", 4, {1, 2, 3}, true},
        {"{a = 5}", 0, {-1, -1, -1}, false},
        {"{}", 0, {-1, -1, -1}, false},
    };
    for (const auto& c : cases)
    {
        evalLua(L, c.table);
        float out[3] = {-1, -1, -1};
        const unsigned warnings = Log::getWarningCount();
        EXPECT_EQ(LUtil::popArray(L, "a", out, 3), c.visited) << c.table;
        EXPECT_EQ(Log::getWarningCount() > warnings, c.warned) << c.table;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.table << " " << i;
        // Reading the array pops only what it pushed, so the outer table stays while a is removed.
        EXPECT_EQ(lua_gettop(L), 1) << c.table; // the outer table stays
        lua_settop(L, 0);
    }
}

TEST(LuaConversion, KeyValuesAndElementsLeaveTheTableInPlace)
{
    LuaState L;
    evalLua(L, "{n = 3, s = 'x', 'first', 'second'}");
    int n = 0;
    String s;
    String element;
    float missing = 5.0f;
    // Found keys return true and leave the table in place, so several reads can follow one push.
    EXPECT_TRUE(LUtil::popKeyValue(L, "n", n));
    EXPECT_TRUE(LUtil::popKeyValue(L, "s", s));
    // An absent key returns false and keeps the target at 5.
    EXPECT_FALSE(LUtil::popKeyValue(L, "absent", missing));
    // Indices are zero-based: index 1 reads Lua entry [2], "second", and index 2 asks for the
    // absent [3] and leaves element as it was.
    EXPECT_TRUE(LUtil::popArrayElement(L, 1, element));
    EXPECT_FALSE(LUtil::popArrayElement(L, 2, element));
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(s.c_str(), "x");
    EXPECT_EQ(missing, 5.0f);
    EXPECT_STREQ(element.c_str(), "second");
    // Writes written = 2.5 into the table on top of the stack.
    LUtil::pushKeyValue(L, "written", 2.5f);
    // The field exists but is not a table, so this returns false; it still leaves one value on the
    // stack, which the next line pops.
    EXPECT_TRUE(LUtil::popTableBegin(L, "written") == false);
    lua_pop(L, 1);
    float written = 0;
    EXPECT_TRUE(LUtil::popKeyValue(L, "written", written));
    EXPECT_EQ(written, 2.5f);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST(LuaStackChecker, SetsTheTopBackWhenTheScopeEnds)
{
    LuaState L;
    lua_pushnil(L);
    {
        // Restores the top recorded here when the scope ends, dropping the two pushed numbers.
        ZORBEL_LUA_STACK_CHECK(L);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
    }
    EXPECT_EQ(lua_gettop(L), 1);
    {
        // getTop gives the depth recorded at construction, here 1, even after the pop.
        LStackChecker checker(L, __FILE__, __LINE__);
        lua_pop(L, 1);
        EXPECT_EQ(checker.getTop(), 1);
    }
    EXPECT_EQ(lua_gettop(L), 1); // the popped slot comes back (as nil)
}

// Binds the four classes the way the engine's table does: Transform before Actor.
class LuaObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Arguments are module name, function list, class record name and base record name.
        // Transform is bound before Actor so Actor can find its base. Memory names a base that is
        // not bound here, so it ends up with no __base and no metatable.
        LUtil::bindType_(L, "Object", nullptr, "LApiObject", nullptr);
        static const luaL_Reg TRANSFORM[] = {{"getKind", &getKind}, {nullptr, nullptr}};
        LUtil::bindType_(L, "Transform", TRANSFORM, "LApiTransform", "LApiObject");
        LUtil::bindType_(L, "Actor", nullptr, "LApiActor", "LApiTransform");
        LUtil::bindType_(L, "Scene", nullptr, "LApiScene", "LApiObject");
        LUtil::bindType_(L, "Memory", nullptr, "LApiMemory", "LApi");
        ASSERT_EQ(lua_gettop(L), 0);
    }

    // Pops its argument as a transform and returns the handle value. An object whose class does
    // not descend from LApiTransform reads as 0, which the tests use to see where conversion
    // refuses.
    static int getKind(lua_State* L)
    {
        LApiTransform transform;
        LUtil::pop(L, transform);
        lua_pushnumber(L, transform.getHandle().getValue());
        return 1;
    }

    LuaState L;
};

TEST_F(LuaObjects, DerivedObjectsConvertWhereTheirBaseIsExpected)
{
    // An actor converts where its own class or any ancestor is expected. A scene is no transform,
    // and a table that was never pushed as an object, a non-table, nil or an unbound class name
    // all give 0.
    LUtil::pushNativeType_(L, 0x00010005u, "LApiActor");
    lua_setglobal(L, "actor");
    LUtil::pushNativeType_(L, 0x00020006u, "LApiScene");
    lua_setglobal(L, "scene");
    const struct
    {
        const char* expression;
        const char* className;
        u32 expected;
    } cases[] = {
        {"actor", "LApiTransform", 0x00010005u},
        {"actor", "LApiActor", 0x00010005u},
        {"actor", "LApiObject", 0x00010005u},
        {"scene", "LApiTransform", 0u},
        {"scene", "LApiObject", 0x00020006u},
        {"{__object = 5}", "LApiObject", 0u},
        {"'text'", "LApiObject", 0u},
        {"nil", "LApiTransform", 0u},
        {"actor", "LApiNothing", 0u},
    };
    for (const auto& c : cases)
    {
        evalLua(L, c.expression);
        EXPECT_EQ(LUtil::popNativeType_(L, c.className), c.expected) << c.expression << " as " << c.className;
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // Through a binding: the Actor module inherits Transform's functions.
    evalLua(L,
            "Actor.getKind(actor) == 0x00010005 and Scene.getKind == nil and Transform.getKind(scene) == 0");
    EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(LuaObjects, ModuleAndClassTablesLinkAsBound)
{
    // Each module is its own metatable with __index pointing at the base module. Its __base holds
    // the base class record from the registry, and that record names the module and indexes into
    // it.
    evalLua(L, "Actor.__base == debug.getregistry().LApiTransform and getmetatable(Actor) == Actor"
               " and Actor.__index == Transform and debug.getregistry().LApiActor.__name == 'Actor'"
               " and debug.getregistry().LApiActor.__index == Actor and Object.__base == nil"
               " and Memory.__base == nil and getmetatable(Memory) == nil");
    EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(LuaObjects, OneTablePerHandleForGood)
{
    // The second push finds the table already made for handle 77 and returns it unchanged, so its
    // class stays LApiActor.
    LUtil::pushNativeType_(L, 77, "LApiActor");
    LUtil::pushNativeType_(L, 77, "LApiScene");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_setglobal(L, "a");
    lua_setglobal(L, "b");
    evalLua(L, "getmetatable(a) == debug.getregistry().LApiActor and a.getKind ~= nil");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    ASSERT_EQ(runLua(L, "a = nil b = nil collectgarbage()"), "");
    LUtil::pushNativeType_(L, 77, "LApiActor");
    // The table is held in the globals table under the handle as light userdata, so clearing the
    // script variables and collecting does not free it.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(77));
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
}

TEST_F(LuaObjects, ACircleOfBasesEndsTheLookup)
{
    // Pointing Scene's base at its own record makes a loop; the lookup must end with 0 instead of
    // spinning.
    ASSERT_EQ(runLua(L, "Scene.__base = debug.getregistry().LApiScene"), "");
    LUtil::pushNativeType_(L, 9, "LApiScene");
    EXPECT_EQ(LUtil::popNativeType_(L, "LApiTransform"), 0u);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaObjects, AClassMatchedBeforeIsCheckedAgainWhenTheTableChanges)
{
    LUtil::pushNativeType_(L, 0x00010005u, "LApiActor");
    lua_setglobal(L, "actor");
    const struct
    {
        const char* change;
        u32 expected;
    } cases[] = {
        {"", 0x00010005u},
        {"rawset(actor, '__object', 3)", 0u}, // not a handle
        {"setmetatable(actor, debug.getregistry().LApiScene)", 0u},
        {"setmetatable(actor, {})", 0u},
        {"setmetatable(actor, debug.getregistry().LApiActor) rawset(actor, '__object', nil)", 0u},
    };
    for (const auto& c : cases)
    {
        // The first read remembers the class; the change must still be seen by the next.
        lua_getglobal(L, "actor");
        LUtil::popNativeType_(L, "LApiActor");
        ASSERT_EQ(runLua(L, c.change), "");
        lua_getglobal(L, "actor");
        EXPECT_EQ(LUtil::popNativeType_(L, "LApiActor"), c.expected) << c.change;
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST(LuaObjectStates, ANewStateNeverMatchesAClosedOnesClasses)
{
    // States made one after another often reuse the same memory: each must find its own class
    // tables, whatever the one before it had remembered at the same addresses.
    for (int round = 0; round < 8; ++round)
    {
        LuaState L;
        // A different binding order each round moves the tables around.
        if (round % 2 == 0)
        {
            LUtil::bindType_(L, "Scene", nullptr, "LApiScene", nullptr);
            LUtil::bindType_(L, "Actor", nullptr, "LApiActor", nullptr);
        }
        else
        {
            LUtil::bindType_(L, "Actor", nullptr, "LApiActor", nullptr);
            LUtil::bindType_(L, "Scene", nullptr, "LApiScene", nullptr);
        }
        LUtil::pushNativeType_(L, 0x00010005u, "LApiActor");
        LUtil::pushNativeType_(L, 0x00020006u, "LApiScene");
        // Duplicates the scene so it can be read under the wrong class and then the right one; the
        // actor below is checked the same way.
        lua_pushvalue(L, -1);
        EXPECT_EQ(LUtil::popNativeType_(L, "LApiActor"), 0u) << round;
        EXPECT_EQ(LUtil::popNativeType_(L, "LApiScene"), 0x00020006u) << round;
        lua_pushvalue(L, -1);
        EXPECT_EQ(LUtil::popNativeType_(L, "LApiScene"), 0u) << round;
        EXPECT_EQ(LUtil::popNativeType_(L, "LApiActor"), 0x00010005u) << round;
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

class LuaCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Log.debug collects error messages in handled, and App.fail always raises. The App table
        // left on top by SetUp is where call looks up functions by name.
        ASSERT_EQ(runLua(L, "handled = {}\n"
                            "Log = { debug = function(m) handled[#handled + 1] = m end }\n"
                            "App = {}\n"
                            "function App.answer(a, b, c) return a == 1 and b == 'two' and c == nil end\n"
                            "function App.name(...) return select('#', ...) .. ' args' end\n"
                            "function App.fail(n) error('broken ' .. n) end\n"),
                  "");
        lua_getglobal(L, "App");
    }
    // Evaluates #handled and pops it, leaving the stack as before.
    int handledCount()
    {
        evalLua(L, "#handled");
        const int count = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return count;
    }
    LuaState L;
};

TEST_F(LuaCall, CallsWithoutSelfAndConvertsTheResult)
{
    EXPECT_TRUE((LUtil::call<bool>(L, "answer", 1, "two")));
    // name reports three arguments, so call passes exactly the given values with no self in front.
    EXPECT_STREQ((LUtil::call<String>(L, "name", 1.0f, true, 3)).c_str(), "3 args");
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(handledCount(), 0);
}

TEST_F(LuaCall, AMissingFunctionGivesTheDefaultWithoutTouchingLog)
{
    // Any read of Log now raises, so a call that consulted Log would be seen failing.
    ASSERT_EQ(runLua(L, "Log = setmetatable({}, {__index = function() error('Log was touched') end})"), "");
    const u32 errors = LSingletonHolder<LErrorReporter>::get(L)->getErrorCount();
    EXPECT_FALSE(LUtil::call<bool>(L, "absent"));
    EXPECT_STREQ(LUtil::call<String>(L, "absent").c_str(), "");
    LUtil::call<void>(L, "absent");
    EXPECT_EQ(LSingletonHolder<LErrorReporter>::get(L)->getErrorCount(), errors);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCall, ErrorsReachLogDebugAndAreCountedWhenTheyRepeat)
{
    LErrorReporter* reporter = LSingletonHolder<LErrorReporter>::get(L);
    const unsigned logged = Log::getErrorCount();
    for (int i = 0; i < 25; ++i)
        LUtil::call<void>(L, "fail", 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(handledCount(), 25);
    evalLua(L, "handled[1]:find('broken 1') ~= nil");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(reporter->getErrorCount(), 25u);
    EXPECT_EQ(reporter->getRepeatCount(), 24u);
    // The first error, then its count at 10 repeats: two lines for 25 failures.
    EXPECT_EQ(Log::getErrorCount(), logged + 2);
    // A different message resets the repeat count, and returns the bool default, false.
    EXPECT_FALSE(LUtil::call<bool>(L, "fail", 2));
    EXPECT_EQ(reporter->getRepeatCount(), 0u);
    // The total of the old error, then the new one.
    EXPECT_EQ(Log::getErrorCount(), logged + 4);
}

TEST_F(LuaCall, ALogThatIsNoTableGivesAnErrorLineNotAPanic)
{
    const struct
    {
        const char* setup;
    } cases[] = {{"Log = 5"},
                 {"Log = { debug = 'not a function' }"},
                 {"Log = nil"},
                 {"setmetatable(_G, {__index = function(_, k) error('strict: ' .. k) end}) Log = nil"}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(runLua(L, c.setup), "");
        const unsigned logged = Log::getErrorCount();
        EXPECT_FALSE(LUtil::call<bool>(L, "fail", 3)) << c.setup;
        EXPECT_GT(Log::getErrorCount(), logged) << c.setup;
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_TRUE(LUtil::call<bool>(L, "answer", 1, "two")) << c.setup;
    }
}

TEST_F(LuaCall, ReplacingLogDebugHandsTheNextErrorToTheNewHandler)
{
    // The engine keeps its handler between calls; a replaced (or removed and restored) Log.debug
    // must still be the one that sees the next error.
    const struct
    {
        const char* setup;
        int handled;
        int other;
    } cases[] = {{"", 1, 0},
                 {"Log.debug = function(m) other[#other + 1] = m end", 1, 1},
                 {"Log.debug = nil", 1, 1},
                 {"Log.debug = function(m) handled[#handled + 1] = m end", 2, 1}};
    ASSERT_EQ(runLua(L, "other = {}"), "");
    for (const auto& c : cases)
    {
        ASSERT_EQ(runLua(L, c.setup), "");
        EXPECT_FALSE(LUtil::call<bool>(L, "fail", 4)) << c.setup;
        EXPECT_EQ(handledCount(), c.handled) << c.setup;
        evalLua(L, "#other");
        EXPECT_EQ(lua_tonumber(L, -1), c.other) << c.setup;
        lua_pop(L, 1);
        EXPECT_EQ(lua_gettop(L), 1);
    }
}

TEST(LuaFields, EveryNameReadsItsOwnFieldWhateverBufferItCameFrom)
{
    // Names are remembered as Lua strings by their text: a buffer reused for another name, and
    // more distinct names than are remembered, must each still read their own field.
    LuaState L;
    // 1500 distinct names are read twice through one reused buffer, so each lookup must go by the
    // text, not the buffer's address.
    ASSERT_EQ(runLua(L, "t = {} for i = 1, 1500 do t['name' .. i] = i end"), "");
    lua_getglobal(L, "t");
    char name[32];
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 1; i <= 1500; ++i)
        {
            std::snprintf(name, sizeof(name), "name%d", i);
            // Pushes the field of the table at the given index; an absent name pushes nil.
            LUtil::getField(L, -1, name);
            ASSERT_EQ(lua_tonumber(L, -1), i) << name;
            lua_pop(L, 1);
        }
    }
    LUtil::getField(L, -1, "absent");
    EXPECT_TRUE(lua_isnil(L, -1));
    // Pops the nil result and the table itself.
    lua_pop(L, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Counts live instances so the test can see when a holder creates or destroys its object.
struct Counted
{
    Counted() { ++s_live; }
    ~Counted() { --s_live; }
    int value = 0;
    static inline int s_live = 0;
};

TEST(LuaSingletonHolder, OneObjectPerStateGoneWithTheState)
{
    // A null state yields no object rather than one shared instance.
    EXPECT_EQ(LSingletonHolder<Counted>::get(nullptr), nullptr);
    {
        LuaState a;
        LuaState b;
        Counted* first = LSingletonHolder<Counted>::get(a);
        first->value = 4;
        EXPECT_EQ(LSingletonHolder<Counted>::get(a), first);
        EXPECT_NE(LSingletonHolder<Counted>::get(b), first);
        EXPECT_EQ(LSingletonHolder<Counted>::get(a)->value, 4);
        EXPECT_EQ(lua_gettop(a), 0);
        // Two states made two objects; both are destroyed with their states, bringing the count to
        // 0 below.
        EXPECT_EQ(Counted::s_live, 2);
    }
    EXPECT_EQ(Counted::s_live, 0);
    // A state made where a closed one was gets an object of its own, never the freed one.
    for (int round = 0; round < 8; ++round)
    {
        LuaState c;
        // A fresh state must get a newly constructed object with value 0, not one left by an
        // earlier state at the same address.
        Counted* object = LSingletonHolder<Counted>::get(c);
        EXPECT_EQ(object->value, 0) << round;
        EXPECT_EQ(Counted::s_live, 1) << round;
        object->value = round + 1;
        EXPECT_EQ(LSingletonHolder<Counted>::get(c), object);
    }
    EXPECT_EQ(Counted::s_live, 0);
}
} // namespace
} // namespace ZORBEL::test

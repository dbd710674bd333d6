// The bindings LBind makes, driven by scripts against an object that records what it is given: how
// arguments are read, what a carrier that does not resolve gets, and what comes back.
#include "LuaTestSupport.h"

#include "core/Log.h"
#include "core/TObjectManager.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"

#include <string>

namespace ZORBEL
{
// Two carrier classes over one base let the tests hand the Gadget bindings a carrier of the wrong
// class. The global w is an LApiWidget that wraps a real Gadget, and every binding keyed on
// LApiGadget must refuse it.
class LApiGadget : public LApiObject
{
    ZORBEL_RTTI(LApiGadget, LApiObject)
};
class LApiWidget : public LApiObject
{
    ZORBEL_RTTI(LApiWidget, LApiObject)
};
} // namespace ZORBEL

namespace ZORBEL::test
{
namespace
{
// The part that dialOf reaches, so that field writes and method calls through an accessor have a
// target. The starting values -1 and 9 are sentinels: they show that a refused write never landed.
struct Dial
{
    void turn(u32 steps) { turns += steps; }

    f32 level = -1.0f;
    Vector3 tint{9.0f, 9.0f, 9.0f};
    u32 turns = 0;
};

// An engine object with one method of each kind the bindings call. It gives its handle up in its
// teardown, as engine objects do.
struct Gadget
{
    ~Gadget() { TObjectManager<void>::releaseObject(this); }

    // Every mutator counts into calls, so a test can tell a call that was made with defaulted
    // arguments from a call that was never made. One parameter is unsigned and one is signed, so
    // both kinds of number reading get exercised.
    void setSize(u32 w, i32 h)
    {
        ++calls;
        width = w;
        height = h;
    }
    void setLabel(const char* text)
    {
        ++calls;
        label = text;
    }
    void setOffset(const Vector3& value)
    {
        ++calls;
        offset = value;
    }
    void setTurn(const Quaternion& value)
    {
        ++calls;
        turn = value;
    }
    void ping() { ++calls; }
    const String& getLabel() const { return label; }
    u32 getWidth() const { return width; }
    // The comparison is done in i64 so that a negative height is not converted to unsigned. Width
    // 0 and height -4 give 0 > -4, which is true, where u32 arithmetic would compare 0 with
    // 4294967292.
    bool isWide() const { return i64(width) > i64(height); }
    // Returns 7 rather than 0 on a match, so a real result can be told apart from a
    // value-initialised or missing one.
    int find(const char* name) const { return label == String(name) ? 7 : -1; }

    int calls = 0;
    u32 width = 1;
    i32 height = 1;
    String label{"start"};
    Vector3 offset{5.0f, 5.0f, 5.0f};
    Quaternion turn{0.5f, 0.5f, 0.5f, 0.5f};
    Dial dial;
};

Dial& dialOf(Gadget& gadget)
{
    return gadget.dial;
}

// A free function that takes the gadget as its first parameter and is bound like a method. For
// width 6, height 2 and scale 0.5 it gives 6.
f32 area(const Gadget& gadget, f32 scale)
{
    return f32(gadget.width) * f32(gadget.height) * scale;
}

// Shorthand that binds CALL so that it runs on the Gadget behind an LApiGadget carrier.
template <auto CALL> constexpr lua_CFunction onGadget = LBind::method<LApiGadget, Gadget, CALL>;

// Registered as the functions of the Lua type Gadget in SetUp. The nullptr pair ends the list, as
// luaL_Reg arrays require.
const luaL_Reg GADGET[] = {
    {"setSize", onGadget<&Gadget::setSize>},
    {"setLabel", onGadget<&Gadget::setLabel>},
    {"setOffset", onGadget<&Gadget::setOffset>},
    {"setTurn", onGadget<&Gadget::setTurn>},
    {"ping", onGadget<&Gadget::ping>},
    {"getLabel", onGadget<&Gadget::getLabel>},
    {"getWidth", onGadget<&Gadget::getWidth>},
    {"isWide", onGadget<&Gadget::isWide>},
    {"find", onGadget<&Gadget::find>},
    {"area", onGadget<&area>},
    {"setLevel", LBind::field<LApiGadget, Gadget, &Dial::level, &dialOf>},
    {"setTint", LBind::field<LApiGadget, Gadget, &Dial::tint, &dialOf>},
    {"turnDial", LBind::method<LApiGadget, Gadget, &Dial::turn, &dialOf>},
    {"destroy", LBind::freeHandle<LApiGadget>},
    {nullptr, nullptr},
};

// A live gadget "g", a gadget behind a carrier of another class "w", and a gadget whose handle
// was freed "gone".
class LuaBindings : public LuaFixture<>
{
protected:
    // The handle manager must start before publish creates handles, and Object is bound before the
    // two types that name LApiObject as their base. For "gone", the handle is freed after it is
    // pushed, so the Lua value keeps a handle that no longer resolves.
    void SetUp() override
    {
        L = m_lua;
        ASSERT_TRUE(m_handles.onStartup());
        LUtil::bindType_(L, "Object", nullptr, "LApiObject", nullptr);
        LUtil::bindType_(L, "Gadget", GADGET, "LApiGadget", "LApiObject");
        LUtil::bindType_(L, "Widget", nullptr, "LApiWidget", "LApiObject");
        publish("g", m_gadgetCarrier, &m_gadget);
        publish("w", m_widgetCarrier, &m_widget);
        LApiGadget gone;
        publish("gone", gone, &m_gone);
        gone.freeHandle();
    }

    // The carrier's handle refers to the gadget. pushType leaves the Lua value on the stack, and
    // lua_setglobal pops it into the named global.
    template <typename T> void publish(const char* name, T& carrier, Gadget* gadget)
    {
        carrier.newHandle(gadget, TObjectHandle<void>::INVALID);
        LUtil::pushType(L, carrier);
        lua_setglobal(L, name);
    }

    // Runs one call and gives the number of values it returned, -1 when it failed.
    int resultCount(const std::string& call)
    {
        // select('#', ...) counts every returned value, nils included, so "no values" and "one
        // nil" stay distinct.
        const std::string error = run("results = select('#', " + call + ")");
        EXPECT_EQ(error, "") << call;
        // Every binding must leave the stack as it found it, whether it succeeded or refused.
        EXPECT_EQ(lua_gettop(L), 0) << call;
        return error.empty() && check("type(results) == 'number'") ? static_cast<int>(count()) : -1;
    }
    lua_Number count()
    {
        lua_getglobal(L, "results");
        // The global is read and then popped, so the stack stays balanced for the check in
        // resultCount.
        const lua_Number n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }

    // Members are destroyed in reverse order, so the gadgets release their handles while m_handles
    // still exists.
    TObjectManager<void> m_handles;
    LuaState m_lua;
    Gadget m_gadget;
    Gadget m_widget;
    Gadget m_gone;
    LApiGadget m_gadgetCarrier;
    LApiWidget m_widgetCarrier;
};

// The expected values show 2.9 read as 2 and -0.5 read as -1. A string or a table reads as 0
// rather than being converted. A negative value for the unsigned parameter still makes the call,
// with 0 and one warning.
TEST_F(LuaBindings, ArgumentsAreReadByTheParameterTypesFromTheTopAndTheCallIsMadeOnce)
{
    const struct
    {
        const char* call;
        bool called;
        u32 width;
        i32 height;
        unsigned warnings;
    } cases[] = {
        {"Gadget.setSize(g, 3, -4)", true, 3, -4, 0},
        {"Gadget.setSize(g, 2.9, -0.5)", true, 2, -1, 0},
        {"Gadget.setSize(g, -3, 4)", true, 0, 4, 1}, // a negative unsigned is an argument error
        {"Gadget.setSize(g, '5', {})", true, 0, 0, 0},
        {"Gadget.setSize(g, nil, 4)", true, 0, 4, 0},
        {"g:setSize(3, 4)", true, 3, 4, 0},
        // Arguments are taken from the top: one too few or too many and the carrier is not one.
        {"Gadget.setSize(g, 3)", false, 1, 1, 0},
        {"Gadget.setSize(g, 3, 4, 5)", false, 1, 1, 0},
        {"Gadget.setSize()", false, 1, 1, 0},
        // Carriers that do not resolve to a gadget.
        {"Gadget.setSize(nil, 3, 4)", false, 1, 1, 0},
        {"Gadget.setSize({}, 3, 4)", false, 1, 1, 0},
        {"Gadget.setSize(w, 3, 4)", false, 1, 1, 0},
        {"Gadget.setSize(gone, 3, 4)", false, 1, 1, 0},
    };
    for (const auto& c : cases)
    {
        // Reset before each case, so that each row's expectations stand alone.
        m_gadget.calls = 0;
        m_gadget.width = 1;
        m_gadget.height = 1;
        const unsigned warnings = Log::getWarningCount();
        // setSize returns nothing, so a refused call also gives zero values rather than raising an
        // error.
        EXPECT_EQ(resultCount(c.call), 0) << c.call;
        EXPECT_EQ(m_gadget.calls, c.called ? 1 : 0) << c.call;
        EXPECT_EQ(m_gadget.width, c.width) << c.call;
        EXPECT_EQ(m_gadget.height, c.height) << c.call;
        EXPECT_EQ(Log::getWarningCount() - warnings, c.warnings) << c.call;
        EXPECT_EQ(m_widget.calls + m_gone.calls, 0) << c.call;
    }
}

TEST_F(LuaBindings, MissingOrMistypedValuesAreValueInitialisedNotTheObjectsOwn)
{
    ASSERT_EQ(run("Gadget.setOffset(g, {x = 2})"), "");
    // Fields missing from the table are value-initialised. They do not keep the gadget's earlier
    // 5s.
    EXPECT_EQ(m_gadget.offset, Vector3(2.0f, 0.0f, 0.0f));
    ASSERT_EQ(run("Gadget.setOffset(g, 7)"), "");
    EXPECT_EQ(m_gadget.offset, Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(run("Gadget.setTurn(g, nil)"), "");
    // nil gives the identity quaternion. A table with only w keeps zeros for x, y and z.
    EXPECT_EQ(m_gadget.turn, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(run("Gadget.setTurn(g, {w = 0.5})"), "");
    EXPECT_EQ(m_gadget.turn, Quaternion(0.0f, 0.0f, 0.0f, 0.5f));

    const struct
    {
        const char* call;
        const char* label;
    } texts[] = {{"Gadget.setLabel(g, 'hello')", "hello"}, {"Gadget.setLabel(g, 12)", "12"},
                 {"Gadget.setLabel(g, {})", ""},           {"Gadget.setLabel(g, 'x')", "x"},
                 {"Gadget.setLabel(g, nil)", ""},          {"Gadget.setLabel(g, true)", ""}};
    for (const auto& c : texts)
    {
        ASSERT_EQ(run(c.call), "");
        EXPECT_STREQ(m_gadget.label.c_str(), c.label) << c.call;
    }
    // Four vector and quaternion calls plus six label calls make 10. Every call was made, even
    // with mistyped arguments.
    EXPECT_EQ(m_gadget.calls, 10);
}

TEST_F(LuaBindings, GettersGiveOneValueForAGadgetAndNothingOtherwise)
{
    m_gadget.width = 6;
    m_gadget.height = 2;
    EXPECT_TRUE(
        check("Gadget.getWidth(g) == 6 and Gadget.getLabel(g) == 'start' and Gadget.isWide(g) == true"));
    EXPECT_TRUE(
        check("Gadget.find(g, 'start') == 7 and Gadget.find(g, 'other') == -1 and Gadget.find(g, {}) == -1"));
    // area(g, 0.5) is 6 * 2 * 0.5 = 6. A string scale reads as 0, so the area is 0.
    EXPECT_TRUE(check("Gadget.area(g, 0.5) == 6 and Gadget.area(g, 'x') == 0"));
    const struct
    {
        const char* call;
        int results;
    } cases[] = {
        {"Gadget.getWidth(g)", 1},       {"Gadget.ping(g)", 0},        {"Gadget.getWidth(nil)", 0},
        {"Gadget.getWidth(w)", 0},       {"Gadget.getWidth(gone)", 0}, {"Gadget.getWidth({})", 0},
        {"Gadget.getWidth(g, 1)", 0},    {"Gadget.getWidth()", 0},     {"Gadget.find(g)", 0},
        {"Gadget.find(g, 'a', 'b')", 0}, {"Gadget.area(w, 1)", 0},     {"Gadget.getLabel(gone)", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultCount(c.call), c.results) << c.call;
    // The getters are const and never touch calls, so only ping counts.
    EXPECT_EQ(m_gadget.calls, 1); // the one ping
    EXPECT_EQ(m_widget.calls + m_gone.calls, 0);
}

TEST_F(LuaBindings, APartOfTheObjectTakesCallsAndFieldWrites)
{
    // setTint with only y writes (0, 1, 0). turnDial(3) takes turns from 0 to 3.
    ASSERT_EQ(run("Gadget.setLevel(g, 0.25) Gadget.setTint(g, {y = 1}) Gadget.turnDial(g, 3)"), "");
    EXPECT_EQ(m_gadget.dial.level, 0.25f);
    EXPECT_EQ(m_gadget.dial.tint, Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(m_gadget.dial.turns, 3u);
    // 'high' reads as level 0, and 2.5 reads as 2 steps, taking turns from 3 to 5.
    ASSERT_EQ(run("Gadget.setLevel(g, 'high') Gadget.turnDial(g, 2.5)"), "");
    EXPECT_EQ(m_gadget.dial.level, 0.0f);
    EXPECT_EQ(m_gadget.dial.turns, 5u);
    // Nothing reaches the dial of a carrier that does not resolve, nor of a short call.
    ASSERT_EQ(
        run("Gadget.setLevel(w, 1) Gadget.setLevel(gone, 1) Gadget.setLevel(nil, 1) Gadget.setLevel(g)\n"
            "Gadget.setTint(w, {x = 1}) Gadget.turnDial(w, 1) Gadget.turnDial(gone, 1)"),
        "");
    EXPECT_EQ(m_gadget.dial.level, 0.0f);
    EXPECT_EQ(m_gadget.dial.turns, 5u);
    // The widget's dial keeps its sentinels, so no write went through the wrong-class carrier.
    EXPECT_EQ(m_widget.dial.level, -1.0f);
    EXPECT_EQ(m_widget.dial.tint, Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(m_widget.dial.turns + m_gone.dial.turns, 0u);
    EXPECT_EQ(resultCount("Gadget.setLevel(g, 1)"), 0);
}

TEST_F(LuaBindings, DestroyFreesOnlyAHandleOfItsClassAndLeavesTheObject)
{
    // destroy on a carrier of another class, on nil or on an already freed handle does nothing,
    // and returns no values.
    EXPECT_EQ(resultCount("Gadget.destroy(w)"), 0);
    EXPECT_EQ(m_widgetCarrier.resolve(), &m_widget); // another class's carrier is not freed
    EXPECT_EQ(resultCount("Gadget.destroy(nil)"), 0);
    EXPECT_EQ(resultCount("Gadget.destroy(gone)"), 0);
    EXPECT_EQ(resultCount("Gadget.destroy(g)"), 0);
    // Freeing leaves the Lua value g in place, but its handle no longer resolves, so later calls
    // through it give nothing and a second destroy is harmless.
    EXPECT_EQ(m_gadgetCarrier.resolve(), nullptr);
    EXPECT_EQ(resultCount("Gadget.getWidth(g)"), 0);
    EXPECT_EQ(resultCount("Gadget.destroy(g)"), 0);
    // The object stays with its owner, untouched.
    EXPECT_EQ(m_gadget.calls, 0);
    EXPECT_EQ(m_gadget.width, 1u);
}
} // namespace
} // namespace ZORBEL::test

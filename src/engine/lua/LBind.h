#pragma once

#include "core/String.h"
#include "engine/lua/LApiObject.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LuaHeaders.h"

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ZORBEL
{
// The one shape most module functions share, written once: read the carrier (the first argument)
// and the call's arguments with LUtil::pop, resolve the carrier, make one call on the object, push
// what it returns. Arguments follow LUtil's rules (missing or mistyped ones give the type's
// default, value-initialised for the table kinds); a carrier that does not resolve makes no call
// and returns nothing. Functions with fallbacks or argument rules of their own are written out.
namespace LBind
{
namespace detail
{
// The signature of what a binding calls: a method of the object (or of one of its bases), or a
// function whose first parameter is the object.
template <typename F> struct Signature;
template <typename C, typename R, typename... A> struct Signature<R (C::*)(A...)>
{
    using Result = R;
    using Args = std::tuple<A...>;
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)>
{
};
template <typename O, typename R, typename... A> struct Signature<R (*)(O&, A...)>
{
    using Result = R;
    using Args = std::tuple<A...>;
};

// What an argument is read into: texts as String, everything else as itself.
template <typename A>
using Stored =
    std::conditional_t<std::is_same_v<std::decay_t<A>, const char*>, String, std::remove_cvref_t<A>>;

template <typename A> decltype(auto) pass(Stored<A>& value)
{
    if constexpr (std::is_same_v<std::decay_t<A>, const char*>)
        return value.c_str();
    else
        return (value);
}

// The type of a data member.
template <typename F> struct Member;
template <typename C, typename T> struct Member<T C::*>
{
    using Type = T;
};

template <typename Args, std::size_t... I>
std::tuple<Stored<std::tuple_element_t<I, Args>>...> storage(std::index_sequence<I...>);

// The object a carrier stands for, or the part of it that PART gives (a node's camera or
// light); null when the carrier does not resolve.
template <typename Object, auto PART> auto* target(const LApiObject& carrier)
{
    Object* object = carrier.resolveAs<Object>();
    if constexpr (std::is_null_pointer_v<decltype(PART)>)
        return object;
    else
        return object ? &std::invoke(PART, *object) : nullptr;
}
} // namespace detail

// A module function that calls CALL on the object of the carrier (of class Carrier, registered
// as Object; PART, when given, goes on from that object to the one CALL belongs to). CALL's
// parameters are the further arguments, in order; its result, when it has one, is returned.
template <typename Carrier, typename Object, auto CALL, auto PART = nullptr> int method(lua_State* L)
{
    using Signature = detail::Signature<decltype(CALL)>;
    using Args = typename Signature::Args;
    constexpr auto INDICES = std::make_index_sequence<std::tuple_size_v<Args>>();
    Carrier carrier;
    decltype(detail::storage<Args>(INDICES)) args;
    std::apply([L, &carrier](auto&... arg) { LUtil::pop(L, carrier, arg...); }, args);
    auto* object = detail::target<Object, PART>(carrier);
    if (!object)
        return 0;
    auto invoke = [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto)
    {
        return std::invoke(CALL, *object, detail::pass<std::tuple_element_t<I, Args>>(std::get<I>(args))...);
    };
    if constexpr (std::is_void_v<typename Signature::Result>)
    {
        invoke(INDICES);
        return 0;
    }
    else
    {
        LUtil::pushType(L, invoke(INDICES));
        return 1;
    }
}

// A module function that sets FIELD of the object (or of its PART) to the one further argument.
template <typename Carrier, typename Object, auto FIELD, auto PART = nullptr> int field(lua_State* L)
{
    Carrier carrier;
    typename detail::Member<decltype(FIELD)>::Type value{};
    LUtil::pop(L, carrier, value);
    if (auto* object = detail::target<Object, PART>(carrier))
        std::invoke(FIELD, *object) = value;
    return 0;
}

// destroy for objects a script may only let go of: the handle is freed, the object stays with its
// owner. Nothing happens for a carrier that does not resolve.
template <typename Carrier> int freeHandle(lua_State* L)
{
    Carrier carrier;
    LUtil::pop(L, carrier);
    if (carrier.resolve())
        carrier.freeHandle();
    return 0;
}
} // namespace LBind
} // namespace ZORBEL

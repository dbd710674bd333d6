/*
 * Gives gtest helpers that compare vectors, quaternions and matrices with an absolute tolerance.
 * They return AssertionResult so a failure prints the actual and expected values. It also defines
 * a float pi and a quaternion builder from an axis and an angle.
 */
#pragma once

#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ZORBEL::test
{
inline constexpr f32 PI_F = 3.14159265358979f;

// Every one of the n components within tol; the message shows both sets of components.
inline ::testing::AssertionResult nearComponents(const f32* actual, const f32* expected, u32 n, f32 tol)
{
    bool close = true;
    for (u32 i = 0; i < n; ++i)
        close = close && std::fabs(actual[i] - expected[i]) <= tol;
    if (close)
    {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (u32 i = 0; i < n; ++i)
        failure << (i == 0 ? "(" : ", ") << actual[i];
    for (u32 i = 0; i < n; ++i)
        failure << (i == 0 ? ") != (" : ", ") << expected[i];
    return failure << ")";
}

inline ::testing::AssertionResult near(const Vector3& actual, const Vector3& expected, f32 tol = 1e-5f)
{
    return nearComponents(actual.data(), expected.data(), 3, tol);
}

inline ::testing::AssertionResult near(const Quaternion& actual, const Quaternion& expected, f32 tol = 1e-5f)
{
    return nearComponents(actual.data(), expected.data(), 4, tol);
}

// The same rotation: q and -q are equal as rotations.
inline ::testing::AssertionResult sameRotation(const Quaternion& actual, const Quaternion& expected,
                                               f32 tol = 1e-5f)
{
    // q and -q are both tried. On failure, the report compares against expected only.
    if (near(actual, expected, tol) || near(actual, -expected, tol))
    {
        return ::testing::AssertionSuccess();
    }
    return near(actual, expected, tol);
}

inline ::testing::AssertionResult near(const Matrix4& actual, const Matrix4& expected, f32 tol = 1e-5f)
{
    for (u32 i = 0; i < 16; ++i)
    {
        // The negated <= makes a NaN element fail rather than pass.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tol))
        {
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual.m[i] << " != " << expected.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

inline Quaternion axisAngle(f32 ax, f32 ay, f32 az, f32 angle)
{
    Quaternion q;
    // The axis is handed to setAxisAngle as given. The tests pass unnormalised axes such as (1, 1,
    // 0).
    q.setAxisAngle(Vector3(ax, ay, az), angle);
    return q;
}
} // namespace ZORBEL::test

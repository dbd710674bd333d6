#pragma once

#include "sablo/vector.h"

namespace sablo
{
// 16 floats in storage order; element 4r + c is row r, column c; points are column vectors
// (translation in 3, 7, 11), except lookAt, which lays its elements out as documented there.
struct Matrix
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static const Matrix identity;

    Matrix copy() const { return *this; }
    Matrix operator+(const Matrix& other) const;
    // The general inverse; a singular matrix is left unchanged.
    void invert();
    // The point (x, y, z, w) as a column vector.
    Vector transform(const Vector& v) const;
    // Rows s, u, -f, translation in 12 to 14.
    static Matrix lookAt(const Vector& eye, const Vector& target, const Vector& up);
    // Radians.
    static Matrix perspectiveFovX(float fovX, float aspect, float nearZ, float farZ);
    static Matrix perspectiveFovY(float fovY, float aspect, float nearZ, float farZ);
};
} // namespace sablo

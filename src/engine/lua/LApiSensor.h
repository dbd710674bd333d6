#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module Sensor: the sensor manager's motion sensors and sensor fusion.
class LApiSensor
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL

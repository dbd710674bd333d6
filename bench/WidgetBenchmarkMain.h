#pragma once

// The main of the shell's widget benchmarks: Qt's offscreen platform unless the caller chose one,
// and the application on main's stack, so that it goes before Qt's own statics at exit.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

inline int runWidgetBenchmarks(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

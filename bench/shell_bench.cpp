// The shell's display data and views. The story display table built from the bundle on every
// lookup (as a screen without the cache would) beside a lookup in the cached table (goal: a cached
// lookup under 10 us); and a 200 x 200 view with its cached shadow painted 1000 times beside the
// same view without shadow (goal: at most 1.5 times).
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/View.h"
#include "WidgetBenchmarkMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace ZORBEL;

namespace
{
const Bundle& bundle()
{
    static const Bundle s_bundle(ZORBEL_SHELL_RESOURCES);
    return s_bundle;
}

const Strings& strings()
{
    static const Strings s_strings = []
    {
        Strings loaded;
        loaded.load(bundle().stringsDir(), "en");
        return loaded;
    }();
    return s_strings;
}

void BM_MetaDataBuiltForEachLookup(benchmark::State& state)
{
    for (auto _ : state)
    {
        MetaData table(bundle(), strings());
        benchmark::DoNotOptimize(table.getItemById(4));
    }
}
BENCHMARK(BM_MetaDataBuiltForEachLookup);

void BM_MetaDataCachedLookup(benchmark::State& state)
{
    MetaDataCache cache(bundle(), strings());
    cache.get();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache.getItemById(4));
    }
}
BENCHMARK(BM_MetaDataCachedLookup);

void paintView(benchmark::State& state, bool shadow)
{
    View root(QRectF(0, 0, 240, 240), nullptr);
    root.setBackgroundColor(Qt::white);
    auto* card = new View(QRectF(20, 20, 200, 200), &root);
    card->setBackgroundColor(QColor(92, 107, 192));
    if (shadow)
    {
        card->addShadows(Qt::black);
    }
    QImage target(root.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
    {
        root.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_ViewPaintWithoutShadow(benchmark::State& state)
{
    paintView(state, false);
}
BENCHMARK(BM_ViewPaintWithoutShadow)->Iterations(1000);

void BM_ViewPaintWithCachedShadow(benchmark::State& state)
{
    paintView(state, true);
}
BENCHMARK(BM_ViewPaintWithCachedShadow)->Iterations(1000);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}

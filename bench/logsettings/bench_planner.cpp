// The disk space planner with 25 logs: one full paint of the chart, and one drag step (hours
// written and the chart repainted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "capture/logsettings/core/driveinfo.h"
#include "capture/logsettings/core/tests/plannertestlogs.h"
#include "capture/logsettings/windows/plannerchart.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "testsupport/testsandbox.h"

namespace {
// Times the planner's chart by rendering it into an off-screen image, so each iteration is a
// complete, synchronous paint. Each benchmark builds its own planner, whose drive source is
// replaced before the logs are added, so the figures used do not come from the machine's disks.
// The drag benchmark is a single press, a move and paint per iteration, and one release at the
// end.
struct Planner {
    Planner()
    {
        DriveInfo::setSource({[](const QString& path) { return DriveInfo::WindowsDriveKey(path); },
                              [](const QString&) { return 2e12; }});
        for (int i = 1; i <= 25; ++i) {
            logs.push_back(plannerLog(qint16(i), QStringLiteral("Log %1").arg(i), 48, 96, 200));
            planner.AddLog(QStringLiteral("C:\\L%1").arg(i), *logs.back());
        }
        planner.resize(900, 400);
        planner.show();
    }
    // Declared before the planner so that it is destroyed after it. The pointers keep each CLog at
    // its address while the vector grows.
    std::vector<std::unique_ptr<CLog>> logs;
    uDiskSpaceCalc planner;
};
}

static void BM_PlannerPaint25Bars(benchmark::State& state)
{
    Planner p;
    QWidget* chart = p.planner.picSliders();
    QImage image(chart->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        chart->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PlannerPaint25Bars)->Unit(benchmark::kMillisecond);

static void BM_PlannerDragStep(benchmark::State& state)
{
    Planner p;
    DiskSpacePlannerModel& model = p.planner.model();
    QWidget* chart = p.planner.picSliders();
    QImage image(chart->size(), QImage::Format_RGB32);
    // A copy, so the centre of the swing stays put while the drag changes the model.
    const PlannedLog bar = model.DriveLogs().at(0);
    model.press(1, bar.ProductionEnd, 300);
    double x = bar.ProductionEnd;
    double step = 45;
    for (auto _ : state) {
        x += step;
        // Turns the drag round once it passes 3000 either side: 67 steps of 45 reach 3015, and the
        // next move goes back to 2970.
        if (x > bar.ProductionEnd + 3000 || x < bar.ProductionEnd - 3000)
            step = -step;
        model.pointerMove(x, 300);
        chart->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    model.release();
}
BENCHMARK(BM_PlannerDragStep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One paint of a 120 x 30 hover button: classic, themed, alpha 128 over its parent, and with a drop part.
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

enum Look { Classic, Themed, Alpha, Drop };

void paintFace(benchmark::State& state)
{
    QWidget parent;
    parent.resize(160, 70);
    HoverCommand b(&parent);
    b.setGeometry(20, 20, 120, 30);
    b.setCaption(QStringLiteral("&Open Log"));
    switch (state.range(0)) {
    case Themed: b.setXPThemed(true); break;
    case Alpha: b.setAlphaTransparency(128); break;
    case Drop: b.setDropMenu(std::make_shared<cHovBtnDropMenu>()); break;
    default: break;
    }
    parent.show();
    for (auto _ : state) {
        QImage face = b.renderFace();
        benchmark::DoNotOptimize(face.constBits());
    }
}

// The whole road of a repaint: the face and its copy to the window, as the parent renders it.
void paintOnParent(benchmark::State& state)
{
    QWidget parent;
    parent.resize(160, 70);
    HoverCommand b(&parent);
    b.setGeometry(20, 20, 120, 30);
    if (state.range(0) == Alpha)
        b.setAlphaTransparency(128);
    parent.show();
    QImage target(120, 30, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        b.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

}  // namespace

BENCHMARK(paintFace)->Arg(Classic)->Arg(Themed)->Arg(Alpha)->Arg(Drop)->Unit(benchmark::kMicrosecond);
BENCHMARK(paintOnParent)->Arg(Classic)->Arg(Alpha)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A directory of 5,000 logs: building the tree that shows it, and merging its file into a new
// directory through the manager (every entry added through the tree).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include "directories/core/dirmanagerlogic.h"
#include "Common/Components/DirTree/windows/avdirtree.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "testsupport/testsandbox.h"

namespace {
constexpr int kEntries = 5000;

std::shared_ptr<CArvoDirectory> bigDirectory()
{
    auto dir = CArvoDirectory::create();
    for (int i = 0; i < kEntries; ++i) {
        auto e = std::make_shared<CArvoDirEntry>();
        e->setEntryType(AVLog);
        e->setName(QStringLiteral("Log %1").arg(i));
        // Only text: nothing here creates these folders, and the index keeps names and locations
        // distinct.
        e->setLocation(QStringLiteral("/logs/L%1").arg(i));
        dir->AddSubEntry(e);
    }
    return dir;
}
}

static void BM_ShowFiveThousandEntries(benchmark::State& state)
{
    const auto dir = bigDirectory();
    // One tree serves all iterations, so from the second on it is given a directory while already
    // showing one.
    AVDirTree tree;
    for (auto _ : state)
        tree.setDirectory(dir);
}
BENCHMARK(BM_ShowFiveThousandEntries)->Unit(benchmark::kMillisecond);

static void BM_MergeFiveThousandEntries(benchmark::State& state)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/big.dir");
    bigDirectory()->Save(file);
    for (auto _ : state) {
        // Tree, hooks and logic are made anew, untimed, so each merge starts from a new directory;
        // they are destroyed at the end of the body, with the clock running.
        state.PauseTiming();
        AVDirTree tree;
        DirManagerLogic::Hooks hooks;
        // Fixed answers in place of dialogs, so that no question can hold up the run.
        hooks.msgBox = [](const QString&, int) { return 6; };
        hooks.customBox = [](const QString&, const QStringList&) { return QStringLiteral("No"); };
        hooks.chooseMerge = [&file] { return file; };
        hooks.showDirectory = [&tree](const std::shared_ptr<CArvoDirectory>& d) { tree.setDirectory(d); };
        hooks.addToTree = [&tree](std::shared_ptr<CArvoDirEntry>& entry) {
            // Asked for on each call, so the entry goes into the directory the tree holds at that
            // moment.
            std::shared_ptr<CArvoDirEntry> root = tree.Directory();
            return tree.AddEntry(root, entry, true);
        };
        DirManagerLogic logic(hooks);
        logic.NewDirectory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(logic.Merge());
    }
}
BENCHMARK(BM_MergeFiveThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    // Widgets need a QApplication, not just a QCoreApplication, and AVDirTree is constructed
    // inside the benchmarks.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

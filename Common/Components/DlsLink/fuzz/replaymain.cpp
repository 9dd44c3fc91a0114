// Runs a fuzz target's entry point over files and folders of inputs (the seed corpus in CI).
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdio>

// The fuzz target linked in defines both functions. This main takes the place of libFuzzer's own
// driver and calls them in its order: initialise once, then one call per input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    // Comes before the arguments are read, because it gets pointers to argc and argv and may
    // change them.
    LLVMFuzzerInitialize(&argc, &argv);
    int runs = 0;
    auto runFile = [&runs](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return false;
        }
        const QByteArray data = f.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        ++runs;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                if (!runFile(it.next()))
                    return 1;
        } else if (!runFile(arg)) {
            return 1;
        }
    }
    std::printf("%d inputs replayed\n", runs);
    // A run without a single input fails too, so an empty corpus folder does not pass as success.
    return runs > 0 ? 0 : 1;
}

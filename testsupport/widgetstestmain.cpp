// main() of every window test program: sandbox first (offscreen Qt), then a QApplication, then GoogleTest;
// the writers and workers the tests left end before the application and the statics they use.
// In the larger-fonts run only the texts-fit check of the screenshots decides the outcome: the
// other checks hold for the design's 96 dots per inch, so their failures are only counted.
#include "testsupport/testsandbox.h"
#include "testsupport/textfit.h"
#include "shared/general/programthreads.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

namespace {

// Prints the tests whose other checks failed at the larger fonts, one line each.
class QuietPrinter : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (info.result()->Failed())
            ++m_failed;
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        std::cout << "[ larger fonts ] " << unit.test_to_run_count() << " tests run, " << m_failed
                  << " with failures (those of the texts-fit check count: "
                  << testsupport::largerFontsFailures() << ")\n";
    }

private:
    int m_failed = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    if (!testsupport::largerFontsRun()) {
        const int rc = RUN_ALL_TESTS();
        ProgramThreads::EndUnlessDrained(rc);
        return rc;
    }
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new QuietPrinter);
    const int others = RUN_ALL_TESTS();   // counted by the printer, not the outcome
    static_cast<void>(others);
    const int rc = testsupport::largerFontsFailures() > 0 ? 1 : 0;
    ProgramThreads::EndUnlessDrained(rc);
    return rc;
}

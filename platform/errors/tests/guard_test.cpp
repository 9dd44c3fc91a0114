// The guard around slots and ticks: every kind of exception stops there and reaches the report.
#include "platform/errors/guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Checks that the guard turns whatever a body throws into one report and a false result. Each
// table row holds a body that throws and the fields the report should then carry; a second test
// covers a normal return and a report that throws itself.
struct ThrowCase {
    const char* name;
    std::function<void()> body;
    bool raised;
    qint32 number;
    const char* source;
    const char* description;
};

TEST(Guard, EveryKindOfExceptionStopsAndIsReported)
{
    // The int 42 matches neither typed handler and ends in the catch-all, where number and source
    // keep their defaults.
    const ThrowCase cases[] = {
        {"raised error", [] { throw RaisedError(380, QStringLiteral("CLog.Load"), QStringLiteral("Invalid property value")); },
         true, 380, "CLog.Load", "Invalid property value"},
        {"standard exception", [] { throw std::runtime_error("disk gone"); }, false, 0, "", "disk gone"},
        {"not an exception class", [] { throw 42; }, false, 0, "", "unknown exception"},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CaughtError seen;
        int reports = 0;
        const bool ok = platform::guarded(c.body, [&](const platform::CaughtError& e) {
            // Copied because the error object lives inside guarded() and is gone once that
            // returns.
            seen = e;
            ++reports;
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(seen.raised, c.raised);
        EXPECT_EQ(seen.number, c.number);
        EXPECT_EQ(seen.source, QString::fromUtf8(c.source));
        EXPECT_EQ(seen.description, QString::fromUtf8(c.description));
    }
}

TEST(Guard, ANormalReturnIsNotReportedAndAFailingReportIsDropped)
{
    int reports = 0;
    EXPECT_TRUE(platform::guarded([] {}, [&](const platform::CaughtError&) { ++reports; }));
    EXPECT_EQ(reports, 0);
    // guarded() is noexcept, so a report failure that got out of it would end the process instead
    // of failing the test.
    EXPECT_FALSE(platform::guarded([] { throw 1; }, [](const platform::CaughtError&) { throw std::logic_error("report"); }));
}

}  // namespace

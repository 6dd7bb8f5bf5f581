// Entry point of the real-server suite: one QApplication, the server's address
// from the command line or the environment, and the suite's objects made once.
#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

#include "RealServer.h"

// What CTest takes for "skipped" (SKIP_RETURN_CODE in CMakeLists.txt).
constexpr int kSkipped = 77;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<QString> why = RealServer::ReadAddress(argc, argv)) {
        std::fprintf(stderr, "Real-server tests skipped: %s\n", qPrintable(*why));
        return kSkipped;
    }
    ::testing::AddGlobalTestEnvironment(new RealServer::Environment);
    return RUN_ALL_TESTS();
}

#include "Kelvor/input/TouchDelivery.h"
#include "platform/SerialQueue.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Test discovery runs this binary at build time, outside the test environment and without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TouchDelivery::keepEveryMove();   // as the app's main() does, for the tests that touch its views
    QGuiApplication app(argc, argv);
    const SerialQueue::ShutdownGuard queues;   // as the programs do, before the application object goes
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once

#include <QTest>

#include "platform/application.h"
#include "platform/fbtext.h"
#include "platform/signals.h"
#include "support/nothrow.h"

// QTEST_MAIN with the program's application object, so exceptions leaving
// event handlers take the same road as in the program. An exception that
// gets past a handler's own boundary into Qt's dispatch ends the test; one
// out of a test function ends the program with its class and message (wrap
// calls that may throw in CASVENTO_NO_THROW to fail just that test). The
// process starts as the program does: termination signals blocked before
// any thread exists, texts for the database client in an 8-bit encoding.
#define CASVENTO_TEST_MAIN(TestObject) CASVENTO_TEST_MAIN_WITH_CHILD(TestObject, [](int, char **) { return -1; })

// The same for a test program that starts itself again as a child process:
// Child(argc, argv) runs first, right after the signals are blocked, and its
// result ends the process unless it is -1 (not started as a child).
#define CASVENTO_TEST_MAIN_WITH_CHILD(TestObject, Child)                     \
    int main(int argc, char **argv)                                          \
    {                                                                        \
        BlockTerminationSignals();                                           \
        if (const int childResult = (Child)(argc, argv); childResult != -1)  \
            return childResult;                                              \
        TApplication app(argc, argv);                                        \
        UseEightBitLocale();                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                             \
        app.EscapedIsFatal = true;                                           \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        try {                                                                \
            return QTest::qExec(&tc, argc, argv);                            \
        } catch (...) {                                                      \
            /* Qt Test names no cause; the rest of the run is lost. */       \
            qCritical("Unhandled exception ended the test program: %s",      \
                      qPrintable(DescribeCurrentException()));               \
            return 1;                                                        \
        }                                                                    \
    }

#pragma once

#include <functional>

#include <QString>
#include <QTest>

// The exception being handled, as "EIdException: Read timed out.": its
// class, and its message when it has one. Only inside a catch block.
QString DescribeCurrentException();

// What call threw, described as above; empty when it returned.
QString ThrownBy(const std::function<void()> &call);

// Runs the statement; an exception out of it fails the test function with
// its class and message. Left to Qt Test it would end the whole program
// ("terminate called") and the test functions after it would never run.
#define CASVENTO_NO_THROW(...)                                                           \
    do {                                                                                 \
        const QString casventoThrown = ThrownBy([&] { __VA_ARGS__; });                   \
        if (!casventoThrown.isEmpty())                                                   \
            QFAIL(qPrintable(QStringLiteral(#__VA_ARGS__ " threw ") + casventoThrown));  \
    } while (false)

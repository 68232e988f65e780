/*
 * Turns the exception in flight into text. className demangles the type reported by the C++ ABI,
 * and DescribeCurrentException rethrows the exception to read Message or what() according to its
 * kind. ThrownBy runs a call and returns that text, or an empty string when the call returned
 * normally.
 */
#include "support/nothrow.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/exceptions.h"

namespace {
QString className(const std::type_info *type)
{
    if (!type)
        return QStringLiteral("an exception of unknown type");
    int status = 0;
    // __cxa_demangle allocates with malloc, hence the std::free deleter. If demangling fails, the
    // mangled name is used instead.
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                           &std::free);
    return QString::fromLocal8Bit(status == 0 && name ? name.get() : type->name());
}
} // namespace

QString DescribeCurrentException()
{
    // Read from the exception object itself: the project's classes carry
    // their text in Message, others in what().
    const QString type = className(abi::__cxa_current_exception_type());
    try {
        // Rethrowing works only while an exception is being handled.
        throw;
    } catch (const Exception &e) {
        return type + QStringLiteral(": ") + e.Message;
    } catch (const std::exception &e) {
        return type + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return type;
    }
}

QString ThrownBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (...) {
        return DescribeCurrentException();
    }
    return {};
}

/*
 * Out-of-line members of the base exception, and the silent abort.
 */
#include "platform/exceptions.h"

Exception::Exception(QString message) : Message(std::move(message)) {}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    // Rebuilt on each call, so the pointer holds only until the next what().
    m_what = Message.toUtf8();
    return m_what.constData();
}

void Exception::Raise() const
{
    throw *this;
}

void Abort()
{
    throw EAbort();
}

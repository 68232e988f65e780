#pragma once

#include <cstdint>
#include <exception>

#include <QByteArray>
#include <QString>

// The exception classes the program tells apart, with the ancestry the error
// texts rely on (an EIBO_ISCError is an EDatabaseError; an EIB_ISCError is not).
class Exception : public std::exception
{
public:
    explicit Exception(QString message = {});
    ~Exception() override;

    const char *what() const noexcept override;
    // Throws a copy with the dynamic type of *this.
    [[noreturn]] virtual void Raise() const;

    QString Message;

private:
    mutable QByteArray m_what;
};

#define CASVENTO_EXCEPTION(Name, Base)                                       \
    class Name : public Base                                                 \
    {                                                                        \
    public:                                                                  \
        using Base::Base;                                                    \
        [[noreturn]] void Raise() const override { throw *this; }            \
    };

// The silent abort: the application drops it without a word.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    [[noreturn]] void Raise() const override { throw *this; }
};

CASVENTO_EXCEPTION(EDatabaseError, Exception)
CASVENTO_EXCEPTION(EMathError, Exception)
CASVENTO_EXCEPTION(EInvalidGraphic, Exception)
CASVENTO_EXCEPTION(EConvertError, Exception)
CASVENTO_EXCEPTION(ERegistryException, Exception)
CASVENTO_EXCEPTION(EClipboardException, Exception)
CASVENTO_EXCEPTION(EPrinter, Exception)
CASVENTO_EXCEPTION(EInOutError, Exception)
CASVENTO_EXCEPTION(EFOpenError, Exception)
CASVENTO_EXCEPTION(EIB_Error, Exception)
// FTP client errors; socket failures carry the Windows socket number in the text.
CASVENTO_EXCEPTION(EIdException, Exception)
CASVENTO_EXCEPTION(EIdSocketError, EIdException)
CASVENTO_EXCEPTION(EIdReplyError, EIdException)

// Firebird errors, both with the first status code of the status vector.
class EIBO_ISCError : public EDatabaseError
{
public:
    EIBO_ISCError(QString message, int32_t errcode) : EDatabaseError(std::move(message)), ERRCODE(errcode) {}
    [[noreturn]] void Raise() const override { throw *this; }
    int32_t ERRCODE;
};

class EIB_ISCError : public EIB_Error
{
public:
    EIB_ISCError(QString message, int32_t errcode) : EIB_Error(std::move(message)), ERRCODE(errcode) {}
    [[noreturn]] void Raise() const override { throw *this; }
    int32_t ERRCODE;
};

// Leaves the current operation silently.
[[noreturn]] void Abort();

#pragma once

// The error objects of the system. Errors travel as exceptions of class
// Exception and its descendants; ClassName() is what the last-resort box
// names. Every Exception remembers the code address that made it (the raise
// site), so the last-resort text can name the module and the offset in it.

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(const QString &message);
    Exception(const Exception &other);
    Exception &operator=(const Exception &other);
    ~Exception() override;

    const QString &Message() const { return m_message; }
    void SetMessage(const QString &message);

    virtual const char *ClassName() const { return "Exception"; }
    // Throws a copy of this object with its dynamic type preserved.
    [[noreturn]] virtual void Raise() const { throw *this; }
    virtual Exception *Clone() const { return new Exception(*this); }

    // The code address at which the error was made (inside its module).
    const void *RaiseAddress() const { return m_address; }

    const char *what() const noexcept override { return m_utf8.constData(); }

protected:
    Exception(const QString &message, const void *address);

private:
    QString m_message;
    QByteArray m_utf8;
    const void *m_address = nullptr;
};

// Declares a class derived from Base with its own ClassName, copying and
// rethrowing with its own type. The constructors are the base's.
#define QB_DECLARE_EXCEPTION(Name, Base)                                        \
    class Name : public Base                                                    \
    {                                                                           \
    public:                                                                     \
        using Base::Base;                                                       \
        const char *ClassName() const override { return #Name; }               \
        [[noreturn]] void Raise() const override { throw *this; }               \
        Exception *Clone() const override { return new Name(*this); }          \
    };

// Silent errors: ReportError shows nothing for these.
QB_DECLARE_EXCEPTION(EAbort, Exception)
// Raised by the data-access classes.
QB_DECLARE_EXCEPTION(EDatabaseError, Exception)
// Stream and file errors.
QB_DECLARE_EXCEPTION(EStreamError, Exception)
QB_DECLARE_EXCEPTION(EReadError, EStreamError)
QB_DECLARE_EXCEPTION(EWriteError, EStreamError)
QB_DECLARE_EXCEPTION(EFOpenError, EStreamError)
QB_DECLARE_EXCEPTION(EFilerError, EStreamError)
// Picture errors ("Bitmap image is not valid", "Unknown picture file extension").
QB_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
// An operating-system error with its code ("System Error.  Code: %d.").
QB_DECLARE_EXCEPTION(EOSError, Exception)
// Errors of the component reader and of property values.
QB_DECLARE_EXCEPTION(EClassNotFound, EFilerError)
QB_DECLARE_EXCEPTION(EPropertyError, Exception)
QB_DECLARE_EXCEPTION(EComponentError, Exception)
QB_DECLARE_EXCEPTION(EInvalidOperation, Exception)

// Errors of the database layer.
QB_DECLARE_EXCEPTION(EOleError, Exception)
class EOleSysError : public EOleError
{
public:
    EOleSysError(const QString &message, qint32 errorCode);
    const char *ClassName() const override { return "EOleSysError"; }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception *Clone() const override { return new EOleSysError(*this); }
    qint32 ErrorCode() const { return m_errorCode; }

private:
    qint32 m_errorCode;
};

// A failure reported by the database layer: the layer's error code and its
// description as the message.
class EOleException : public EOleSysError
{
public:
    EOleException(const QString &message, qint32 errorCode, const QString &source = QString());
    const char *ClassName() const override { return "EOleException"; }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception *Clone() const override { return new EOleException(*this); }
    const QString &Source() const { return m_source; }

private:
    QString m_source;
};

// An error of another kind (a standard library or third-party exception) as
// the system's error: its text, or its class name when it has no text.
Exception ToException(const std::exception &e);

class TComponent;

// "%s: %s" with the component's name and the text, the form the data-access
// classes give their messages; the bare text when the component has no name.
QString ComponentMessage(const QString &text, const TComponent *component);

// Raises EDatabaseError, prefixed with the component's name when one is given.
[[noreturn]] void DatabaseError(const QString &text, const TComponent *component = nullptr);

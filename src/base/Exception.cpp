/*
 * Builds error objects that hold their text twice, as a QString and as UTF-8 for what(), along
 * with the code address recorded at construction. The helpers turn component errors and foreign
 * exceptions into such objects.
 */
#include "Exception.h"
#include "Component.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

// The raise site is the code that constructs the error object: the return
// address of this constructor, which must therefore never be inlined.
__attribute__((noinline)) Exception::Exception(const QString &message)
    : m_message(message)
    , m_utf8(message.toUtf8())
    , m_address(__builtin_extract_return_addr(__builtin_return_address(0)))
{
}

Exception::Exception(const QString &message, const void *address)
    : m_message(message)
    , m_utf8(message.toUtf8())
    , m_address(address)
{
}

Exception::Exception(const Exception &other) = default;
Exception &Exception::operator=(const Exception &other) = default;
Exception::~Exception() = default;

void Exception::SetMessage(const QString &message)
{
    // Both copies must change together. A pointer obtained earlier from what() must not be used
    // after this.
    m_message = message;
    m_utf8 = message.toUtf8();
}

// The address is taken here because a base constructor would see one that lies inside this
// constructor.
EOleSysError::EOleSysError(const QString &message, qint32 errorCode)
    : EOleError(message, __builtin_extract_return_addr(__builtin_return_address(0)))
    , m_errorCode(errorCode)
{
}

EOleException::EOleException(const QString &message, qint32 errorCode, const QString &source)
    : EOleSysError(message, errorCode)
    , m_source(source)
{
}

QString ComponentMessage(const QString &text, const TComponent *component)
{
    if (component && !component->Name().isEmpty())
        return QStringLiteral("%1: %2").arg(component->Name(), text);
    return text;
}

void DatabaseError(const QString &text, const TComponent *component)
{
    throw EDatabaseError(ComponentMessage(text, component));
}

Exception ToException(const std::exception &e)
{
    QString text = QString::fromLocal8Bit(e.what());
    if (text.isEmpty()) {
        int status = 0;
        // typeid gives the mangled name of e's dynamic type. The demangled copy is allocated with
        // malloc, so it is released with free, which accepts null.
        char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        if (status == 0 && name)
            text = QString::fromLatin1(name);
        std::free(name);
    }
    // The address recorded lies in this function, not where e was thrown.
    return Exception(text);
}

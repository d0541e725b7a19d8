// Errors of other kinds taken into the system's error class: their text, or
// their class name when they have none.

#include "base/Exception.h"

#include <QtTest>
#include <new>
#include <stdexcept>

namespace {

struct Silent : std::exception
{
    const char *what() const noexcept override { return ""; }
};

} // namespace

class TestException : public QObject
{
    Q_OBJECT

private slots:
    void otherErrorsKeepTheirText()
    {
        QCOMPARE(ToException(std::runtime_error("Disk full")).Message(), QStringLiteral("Disk full"));
        QCOMPARE(ToException(std::runtime_error("Диск заповнено")).Message(), QStringLiteral("Диск заповнено"));
        QCOMPARE(QString::fromLatin1(ToException(std::bad_alloc()).ClassName()), QStringLiteral("Exception"));
        QCOMPARE(ToException(std::bad_alloc()).Message(), QStringLiteral("std::bad_alloc"));
    }

    void anErrorWithoutTextIsNamedByItsClass()
    {
        const Exception e = ToException(Silent());
        QCOMPARE(e.Message(), QStringLiteral("(anonymous namespace)::Silent"));
    }
};

QTEST_APPLESS_MAIN(TestException)
#include "tst_exception.moc"

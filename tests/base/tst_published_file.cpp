// Publishing a file: what appears under the name (and what stays there)
// for each state of the name, a write that fails, and a file given up.

#include "base/Exception.h"
#include "base/PublishedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The names in the folder, hidden ones included.
QStringList Names(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// While it lives, files of this process can grow to `bytes` at most; a
// write past that fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
};

} // namespace

class TestPublishedFile : public QObject
{
    Q_OBJECT

private slots:
    void theNameIsReplacedOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("before"); // what the name holds: none, file, link, dangling
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("published");
        for (const bool replace : {false, true}) {
            const char *how = replace ? "replace" : "never replace";
            QTest::addRow("a free name, %s", how) << QStringLiteral("none") << replace << true;
            QTest::addRow("a file, %s", how) << QStringLiteral("file") << replace << replace;
            QTest::addRow("a link to a file, %s", how) << QStringLiteral("link") << replace << replace;
            QTest::addRow("a dangling link, %s", how) << QStringLiteral("dangling") << replace << replace;
        }
    }
    void theNameIsReplacedOnlyWhenAsked()
    {
        QFETCH(QString, before);
        QFETCH(bool, replace);
        QFETCH(bool, published);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.pdf"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        if (before == QLatin1String("file"))
            Write(target, "old");
        if (before == QLatin1String("link") || before == QLatin1String("dangling")) {
            if (before == QLatin1String("link"))
                Write(elsewhere, "what the link names");
            QVERIFY(QFile::link(elsewhere, target));
        }
        const QStringList namesBefore = Names(dir.path());
        {
            PublishedFile out(target);
            QCOMPARE(out.File().write("new"), 3);
            // Nothing appears under the name before it is published.
            QCOMPARE(Names(dir.path()).size(), namesBefore.size() + 1);
            QCOMPARE(out.Publish(replace ? PublishedFile::Replace::Allowed : PublishedFile::Replace::Never), published);
        }
        // Only the name itself, no temporary file, is left.
        QStringList namesAfter = namesBefore;
        if (before == QLatin1String("none"))
            namesAfter << QStringLiteral("out.pdf");
        QCOMPARE(Names(dir.path()), namesAfter);
        const QFileInfo info(target);
        if (published) {
            QVERIFY(!info.isSymLink());
            QCOMPARE(Read(target), QByteArray("new"));
        } else {
            QCOMPARE(info.isSymLink(), before != QLatin1String("file"));
            if (before == QLatin1String("file"))
                QCOMPARE(Read(target), QByteArray("old"));
        }
        // What a link named is never written through.
        if (before == QLatin1String("link"))
            QCOMPARE(Read(elsewhere), QByteArray("what the link names"));
        if (before == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(elsewhere));
    }

    void theFileHasTheModeAsked_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("owner only") << 0600;
        QTest::newRow("as a new file") << int(PublishedFile::NewFileMode());
    }
    void theFileHasTheModeAsked()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("bank"));
        PublishedFile out(target, mode_t(mode));
        QVERIFY(out.Publish(PublishedFile::Replace::Never));
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), mode);
    }

    // A disk that takes no more (here: a file size limit, which holds for
    // every user): the failure is reported and nothing is left.
    void aWriteThatFailsIsReportedAndLeavesNothing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("a new name") << false;
        QTest::newRow("over an old file") << true;
    }
    void aWriteThatFailsIsReportedAndLeavesNothing()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        if (replace)
            Write(target, "old");
        const QStringList namesBefore = Names(dir.path());
        QString message;
        {
            PublishedFile out(target);
            {
                const FileSizeLimit limit(64 * 1024);
                const QByteArray chunk(16 * 1024, 'x');
                for (int i = 0; i < 16; ++i)
                    out.File().write(chunk);
                try {
                    out.Publish(replace ? PublishedFile::Replace::Allowed : PublishedFile::Replace::Never);
                } catch (const Exception &e) {
                    message = e.Message();
                }
            }
        }
        QVERIFY2(message.startsWith(QStringLiteral("Cannot write '%1': ").arg(target)), qPrintable(message));
        QCOMPARE(Names(dir.path()), namesBefore);
        QCOMPARE(Read(target), replace ? QByteArray("old") : QByteArray("(none)"));
    }

    // A file given up (an error, or the writer stopped) leaves nothing.
    void aFileNotPublishedLeavesNothing()
    {
        QTemporaryDir dir;
        {
            PublishedFile out(dir.filePath(QStringLiteral("out.xml")));
            out.File().write("half");
            out.File().flush();
        }
        QCOMPARE(Names(dir.path()), QStringList());
    }

    // A link made under a temporary name gets its name the same way.
    void aLinkMadeBesideGetsTheName()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("place"));
        Write(target, "old");
        const QString temp = dir.filePath(QStringLiteral(".place.new"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("bank")), temp));
        QVERIFY(!PublishedFile::Rename(temp, target, PublishedFile::Replace::Never));
        QCOMPARE(Read(target), QByteArray("old"));
        QVERIFY(PublishedFile::Rename(temp, target, PublishedFile::Replace::Allowed));
        QCOMPARE(QFileInfo(target).symLinkTarget(), dir.filePath(QStringLiteral("bank")));
        QCOMPARE(Names(dir.path()), QStringList{QStringLiteral("place")});
    }

    void aFolderThatCannotBeWrittenIsNamed()
    {
        const QString missing = QDir::tempPath() + QStringLiteral("/quizbank-no-such-folder/out.pdf");
        QVERIFY_THROWS_EXCEPTION(Exception, PublishedFile{missing});
    }
};

QTEST_GUILESS_MAIN(TestPublishedFile)
#include "tst_published_file.moc"

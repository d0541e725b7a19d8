#include "store/jet/JetProvider.h"

#include "base/Exception.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetHeader.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/JetReaderProcess.h"
#include "store/jet/JetRecordset.h"
#include "store/jet/JetSource.h"
#include "store/jet/JetWritableRecordset.h"
#include "store/jet/JetWriteAccess.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {

using namespace JetProtocol;

constexpr qint32 kProviderError = qint32(0x80004005u);
// What one answer of the reader may hold beyond the file's own size: a
// sound file's answer is its text (at most three bytes of UTF-8 for each
// byte stored) with a few bytes for each cell, and the reader refuses long
// values that add up to more than the file.
constexpr qint64 kAnswerSlackBytes = qint64(64) << 20;
constexpr qint64 kAnswerBytesPerFileByte = 8;

[[noreturn]] void Fail(const QString &message)
{
    throw EOleException(message, kProviderError);
}

class JetConnection final : public IDbConnection
{
public:
    explicit JetConnection(JetSource source)
        : m_source(std::move(source))
    {
    }

    std::unique_ptr<IDbRecordset> OpenTable(const QString &commandText) override
    {
        QString name = commandText;
        if (name.size() >= 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            name = name.mid(1, name.size() - 2);
        if (name.isEmpty())
            Fail(QStringLiteral("No table name was given"));
        auto source = std::make_shared<JetSource>(m_source);
        // Writable or not is decided here, once, before the rows are read.
        QString readOnlyReason;
        std::unique_ptr<JetTableWriting> writing = JetOpenForWriting(*source, name, readOnlyReason);
        source->Stamp();
        QStringList args = source->ReaderOptions();
        if (!source->options.readLongBinaryAtOpen)
            args << QStringLiteral("--defer-long-binary") << QStringLiteral("--first-rows-whole")
                 << QString::number(qMax(0, source->options.longBinaryRowsAtOpen));
        args << QStringLiteral("--") << source->path << QStringLiteral("dump") << name;
        // The answer is read into the snapshot as it arrives.
        // A null is one byte of the answer but a whole cell of the rows: the
        // rows may hold a quarter as many cells as the answer has bytes.
        JetTableReader table(source->path, source->options.outputLimitBytes / 4);
        RunJetReader(source->path, args, source->options, [&table](QByteArrayView piece) { table.Feed(piece); });
        table.Finish();
        if (writing && !JetSameColumns(*writing, table.Columns())) {
            writing.reset();
            readOnlyReason = QStringLiteral("The columns of the table '%1' of '%2' are not read alike by the reader and "
                                            "the writer")
                                 .arg(name, source->path);
        }
        if (writing)
            return JetWritableRecordset(std::move(source), table, std::move(writing));
        return std::make_unique<JetRecordset>(std::move(source), table, readOnlyReason);
    }

    QString BankIdentity() const override { return QStringLiteral("jet:") + QFileInfo(m_source.path).canonicalFilePath(); }

private:
    JetSource m_source;
};

JetSource CheckedSource(const QString &filePath, const DbConnectRequest &request, const JetOptions &options)
{
    JetSource source;
    source.path = QFileInfo(filePath).absoluteFilePath();
    source.options = options;
    source.options.outputLimitBytes = qBound<qint64>(1, options.outputLimitBytes, qint64(2000) << 20);

    QFile file(source.path);
    if (!file.exists())
        Fail(QStringLiteral("Could not find file '%1'").arg(source.path));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("The file '%1' cannot be opened: %2").arg(source.path, file.errorString()));
    const QByteArray firstPage = file.read(4096);
    const JetFileHeader header = JetReadHeader(firstPage, file.size(), source.path);
    source.header = header;
    source.userName = request.userName;
    const qint64 answerLimit = kAnswerSlackBytes + kAnswerBytesPerFileByte * file.size();
    file.close();
    // The answer is bounded by the file, whatever its rows claim.
    source.options.outputLimitBytes = qMin(source.options.outputLimitBytes, answerLimit);

    // No workgroup file: the default account is the only one.
    if (!request.userName.isEmpty() && request.userName.compare(QLatin1String("Admin"), Qt::CaseInsensitive) != 0)
        Fail(QStringLiteral("Not a valid account name or password"));
    if (header.hasPassword) {
        if (!header.passwordReadable)
            Fail(QStringLiteral("The database password of '%1' cannot be checked here; the file is not opened")
                     .arg(source.path));
        if (request.password != header.password)
            Fail(QStringLiteral("Not a valid password"));
    } else if (!request.password.isEmpty()) {
        Fail(QStringLiteral("Not a valid account name or password"));
    }
    return source;
}

} // namespace

bool JetHasSignature(const QByteArray &head)
{
    // The signature's text without its closing zero byte: a file that
    // carries it is a Jet file, and the header check then says what is
    // wrong with it.
    const QByteArray at4 = head.mid(4, 15);
    return at4 == QByteArrayLiteral("Standard Jet DB") || at4 == QByteArrayLiteral("Standard ACE DB");
}

namespace {

bool ClaimsJet(const DbTarget &target) { return JetHasSignature(target.head); }

std::unique_ptr<IDbConnection> ConnectJet(const DbTarget &target) { return JetConnect(target.filePath, target.request); }

} // namespace

const DbProvider &JetDbProvider()
{
    static const DbProvider provider{"Jet", ClaimsJet, ConnectJet, nullptr, nullptr};
    return provider;
}

std::unique_ptr<IDbConnection> JetConnect(const QString &filePath, const DbConnectRequest &request)
{
    return JetConnect(filePath, request, JetOptions());
}

std::unique_ptr<IDbConnection> JetConnect(const QString &filePath, const DbConnectRequest &request,
                                          const JetOptions &options)
{
    return std::make_unique<JetConnection>(CheckedSource(filePath, request, options));
}

QStringList JetTableNames(const QString &filePath, const DbConnectRequest &request, const JetOptions &options)
{
    const JetSource source = CheckedSource(filePath, request, options);
    QStringList args = source.ReaderOptions();
    args << QStringLiteral("--") << source.path << QStringLiteral("tables");
    return JetParseTables(RunJetReader(source.path, args, source.options), source.path);
}

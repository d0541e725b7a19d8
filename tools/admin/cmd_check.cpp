// quizbank-admin check: reads every record's picture with the editor's own
// reader and lists the records whose picture cannot be read, with the
// message the editor would show; in a question table also the answers that
// are not one of "А" "Б" "В" "Г" and the options that are empty.

#include "AdminCommon.h"
#include "PictureTable.h"

#include "base/Exception.h"
#include "exchange/Question.h"
#include "store/picture/Graphics.h"

#include <algorithm>
#include <array>
#include <cstdio>

int CmdCheck(const QStringList &args);

// The `extern` matters: a const at namespace scope is otherwise private to its source file, and
// other files could not link to it.
extern const AdminCommand kCheckCommand = {
    "check",
    {"[--table NAME] [--field NAME] [--user NAME] [--password-stdin] [BANK]"},
    "list the questions whose picture cannot be read",
    "Reads the picture of every question in BANK (a question bank, an Access\n"
    ".mdb file, opened as the editor opens it, or a server's postgresql:// URI)\n"
    "as the editor reads it, and lists every question whose picture\n"
    "cannot be read, with the editor's message.\n"
    "Exit status 1 when any picture cannot be read.\n",
    PictureTableOptionList(),
    true,
    CmdCheck};

int CmdCheck(const QStringList &args)
{
    PictureTableOptions options;
    ParsePictureTableOptions(args, kCheckCommand, options);
    if (options.operands.size() > 1)
        CommandUsageError(kCheckCommand, QStringLiteral("check takes at most one bank"));
    const QString bank = options.operands.isEmpty() ? DefaultBankPath() : options.operands[0];
    const PictureTable t = OpenPictureTable(bank, options);
    try {
        // The answer and option columns, when the table has them all.
        int answerColumn = -1;
        // -1 stands for a column not found. Names must match exactly, and if two columns bore the
        // same name the later one would be taken.
        std::array<int, 4> optionColumns = {-1, -1, -1, -1};
        const auto &columns = t.rows->Columns();
        for (int c = 0; c < columns.size(); ++c) {
            if (columns[c].name == QStringLiteral("Відповідь"))
                answerColumn = c;
            for (size_t k = 0; k < 4; ++k)
                if (columns[c].name == OptionLetters()[k])
                    optionColumns[k] = c;
        }
        // The answers and options are checked only when all five columns are there. With three of
        // the four option columns, one entry stays -1, the find stops at it, and the table is
        // checked for its pictures alone.
        const bool questions = answerColumn >= 0 && std::find(optionColumns.begin(), optionColumns.end(), -1) == optionColumns.end();
        const int rowCount = t.rows->RowCount();
        int failed = 0, empty = 0, badAnswers = 0, emptyOptions = 0;
        for (int r = 0; r < rowCount; ++r) {
            // Names a record in the output: "# 17" when its number is 17, or, with no number
            // column or a null in it, its place counted from 1, so r = 2 gives "row 3".
            const auto id = [&] {
                return t.number >= 0 && !t.rows->IsNull(r, t.number)
                           ? QStringLiteral("# %1").arg(t.rows->Value(r, t.number).toString())
                           : QStringLiteral("row %1").arg(r + 1);
            };
            if (questions) {
                // A null answer becomes an empty string, so AnswerProblem judges it like an empty
                // text.
                const QString answer = t.rows->IsNull(r, answerColumn) ? QString() : t.rows->Value(r, answerColumn).toString();
                const QString problem = AnswerProblem(answer);
                if (!problem.isEmpty()) {
                    ++badAnswers;
                    std::printf("%s: %s\n", id().toUtf8().constData(), problem.toUtf8().constData());
                }
                for (size_t k = 0; k < 4; ++k) {
                    const int c = optionColumns[k];
                    // An option of nothing but spaces counts as empty too.
                    if (t.rows->IsNull(r, c) || t.rows->Value(r, c).toString().trimmed().isEmpty()) {
                        ++emptyOptions;
                        std::printf("%s: option %s is empty\n", id().toUtf8().constData(), OptionLetters()[k].toUtf8().constData());
                    }
                }
            }
            // Read after the answer and option checks, because a record without a picture leaves
            // the loop body here and would otherwise skip them.
            const QByteArray content = t.Picture(r);
            if (content.isEmpty()) {
                ++empty;
                continue;
            }
            // This inner try keeps one unreadable picture from ending the run: it is counted and
            // listed, and the loop goes on. An exception from reading the rows themselves goes to
            // the outer catch and stops the command.
            try {
                (void)LoadPictureFromField(content);
            } catch (const Exception &e) {
                ++failed;
                std::printf("%s: %s\n", id().toUtf8().constData(), OneLine(e.Message()).toUtf8().constData());
            }
        }
        // The readable pictures are what is left over: 10 records with 2 failed and 3 empty give
        // 5.
        std::printf("%d records checked: %d pictures readable, %d unreadable, %d without a picture", rowCount,
                    rowCount - failed - empty, failed, empty);
        if (questions)
            std::printf("; %d bad answers, %d empty options", badAnswers, emptyOptions);
        std::printf("\n");
        // A record without a picture is no failure, but a bad answer or an empty option is one,
        // just like an unreadable picture.
        return failed || badAnswers || emptyOptions ? ExitFailure : ExitOk;
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}

/*
 * Starts the editor: information options end the process before TApplication exists, which then
 * takes Qt's own options out, so that what remains is checked strictly before any window is
 * created.
 */
#include "Application.h"
#include "CommandLine.h"
#include "ui/Unit1.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    AnswerInformationOptions(argc, argv);
    TApplication application(argc, argv);
    const StartRequest request = ReadStartRequest(QCoreApplication::arguments());
    if (!request.usageError.isEmpty())
        return ReportUsageError(request.usageError);
    InitializeApplication();
    if (request.connectionString.isEmpty())
        CreateMainWindow(Form1);
    else
        CreateMainWindow(Form1, TForm1::StoredDefinition(), request.connectionString);
    RunMessageLoop();
    return application.ExitCode();
}

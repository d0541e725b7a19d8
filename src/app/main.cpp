/*
 * Runs the start steps in order, then returns the application's exit code.
 */
#include "Application.h"
#include "ui/Unit1.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    InitializeApplication();
    CreateMainWindow(Form1);
    RunMessageLoop();
    return application.ExitCode();
}

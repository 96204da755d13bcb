// The program's command line, run as a separate process.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The program is built beside the tests' folder.
QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lantern");
}

struct Outcome {
    bool Finished;
    QProcess::ExitStatus Status;
    int Code;
    QString Out;
    QString Err;
};

Outcome RunProgram(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(ProgramPath(), arguments);
    const bool finished = process.waitForFinished(30000);
    if (!finished)
        process.kill();
    return {finished, process.exitStatus(), process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return environment;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "program not built at " << ProgramPath().toStdString();
    }
};

} // namespace

TEST_F(Program, HelpAndVersionNeedNoDisplay)
{
    const Outcome help = RunProgram({"--help"}, WithoutDisplay());
    ASSERT_TRUE(help.Finished);
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: lantern"));

    const Outcome version = RunProgram({"--version"}, WithoutDisplay());
    EXPECT_EQ(version.Code, 0);
    EXPECT_TRUE(version.Out.startsWith("lantern ")) << version.Out.toStdString();
}

TEST_F(Program, WithoutADisplayItExplainsTheRemediesInsteadOfAborting)
{
    QProcessEnvironment unreachable = WithoutDisplay();
    unreachable.insert("DISPLAY", ":9999"); // nobody answers there
    const struct Case {
        const char* name;
        QProcessEnvironment environment;
    } cases[] = {{"no display", WithoutDisplay()}, {"unreachable display", unreachable}};
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram({}, c.environment);
        ASSERT_TRUE(outcome.Finished) << c.name;
        EXPECT_EQ(outcome.Status, QProcess::NormalExit) << c.name; // no abort, no core
        EXPECT_EQ(outcome.Code, 1) << c.name;
        EXPECT_TRUE(outcome.Err.contains("DISPLAY")) << c.name;
        EXPECT_TRUE(outcome.Err.contains("-platform vnc")) << c.name;
        EXPECT_TRUE(outcome.Err.contains("-platform offscreen")) << c.name;
    }
}

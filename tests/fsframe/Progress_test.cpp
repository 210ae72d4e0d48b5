/*
 * Checks that the progress server passes each report on to its current client and that a null
 * client stands in when none is installed. The test clients count or log the calls, so the tests
 * can compare order and values. RunJob shows the sequence expected of a job: stage, maximum and
 * start, then a poll before each unit, and End even after a cancel.
 */
#include "fsframe/Progress.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Always asks to cancel, so an answer of 1 or 0 tells whether this client or the null client is
// installed.
class CountingClient : public IProgress_Client
{
public:
    int nEnds = 0;
    void End() override { ++nEnds; }
    int IsCanceled() override { return 1; }
};
}  // namespace

TEST(Progress, ServerWithoutClientReportsIntoTheNullClient)
{
    IProgress_Server server;
    server.SetStage(PS_LOAD_FILES);
    server.SetMaxValue(10);
    server.Start();
    EXPECT_EQ(0, server.IsCanceled());
    server.End();
    EXPECT_EQ(GetNullProgressClient(), server.GetProgressClient());
}

TEST(Progress, NullInstallsTheNullClientAgain)
{
    IProgress_Server server;
    CountingClient client;
    server.SetProgressClient(&client);
    EXPECT_EQ(1, server.IsCanceled());
    server.End();
    EXPECT_EQ(1, client.nEnds);
    server.SetProgressClient(nullptr);
    EXPECT_EQ(0, server.IsCanceled());
    server.End();
    // The count stays at 1, so the replaced client is no longer called.
    EXPECT_EQ(1, client.nEnds);
}

namespace
{
// Writes every report it gets as one line of text.
class RecordingClient : public IProgress_Client
{
public:
    std::string strLog;
    int bCancel = 0;
    void SetStage(u16 wStage) override { strLog += "stage " + std::to_string(wStage) + "\n"; }
    void SetMaxValue(i64 s64Max) override { strLog += "max " + std::to_string(s64Max) + "\n"; }
    void SetValue(i64 s64Value) override { strLog += "value " + std::to_string(s64Value) + "\n"; }
    void Start() override { strLog += "start\n"; }
    void End() override { strLog += "end\n"; }
    int IsCanceled() override
    {
        strLog += "canceled?\n";
        return bCancel;
    }
};

// A job in the reporting order: it polls before each unit and ends also when stopped.
int RunJob(IProgress_Server& server, int nUnits)
{
    server.SetStage(PS_BUILD_TREE);
    server.SetMaxValue(nUnits);
    server.Start();
    int nDone = 0;
    for (; nDone < nUnits; ++nDone)
    {
        // Polling comes before the unit, so a job cancelled from the outset does no work and
        // reports no value.
        if (server.IsCanceled())
            break;
        server.SetValue(nDone + 1);
    }
    server.End();
    return nDone;
}
}  // namespace

TEST(Progress, ServerForwardsEveryReportUnchanged)
{
    IProgress_Server server;
    RecordingClient client;
    server.SetProgressClient(&client);
    server.SetStage(PS_SAVE_FILE);
    server.SetMaxValue(0x123456789ALL);  // sizes above 4 GB keep every bit
    server.SetValue(-1);
    server.Start();
    server.End();
    EXPECT_EQ("stage 3\nmax 78187493530\nvalue -1\nstart\nend\n", client.strLog);
}

TEST(Progress, CancelledJobStillEnds)
{
    IProgress_Server server;
    RecordingClient client;
    client.bCancel = 1;
    server.SetProgressClient(&client);
    EXPECT_EQ(0, RunJob(server, 5));
    EXPECT_EQ("stage 4\nmax 5\nstart\ncanceled?\nend\n", client.strLog);
}

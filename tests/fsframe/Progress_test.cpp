#include "fsframe/Progress.h"

#include <gtest/gtest.h>

namespace
{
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
    EXPECT_EQ(1, client.nEnds);
}

/*
 * Checks memory and processor figures, first from fixed texts in the format of Linux proc files,
 * then from the running process and machine. The fixed texts allow exact results, while the live
 * values can only be held to bounds and to their relation to each other.
 */
#include "platform/ProcessFacts.h"

#include <gtest/gtest.h>

using namespace brimwell;

TEST(ProcessFacts, ReadsMemoryAndProcessorTimesFromProcFiles)
{
    const QByteArray status = "Name:\tbrimwell\nVmSize:\t  204800 kB\nVmRSS:\t   10240 kB\nRssAnon:\t    8192 kB\nVmSwap:\t    1024 kB\n";
    // The command name may hold spaces and parentheses; utime 250, stime 50 ticks.
    const QByteArray stat = "1234 (odd) name) S 1 1234 1234 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 4 0 100 209715200 2560";
    // The last argument is the number of ticks per second, so 250 ticks are 2.5 s. The footprint
    // is anonymous plus swapped memory, 8192 + 1024 = 9216 kB. The command name itself contains
    // ")", so the fields can only be counted from the last one.
    const ProcessResourceUsage usage = processResourceUsageFrom(status, stat, 100);
    EXPECT_EQ(usage.residentBytes, 10240u * 1024);
    EXPECT_EQ(usage.virtualBytes, 204800u * 1024);
    EXPECT_EQ(usage.footprintBytes, (8192u + 1024u) * 1024);
    EXPECT_DOUBLE_EQ(usage.userCPUSeconds, 2.5);
    EXPECT_DOUBLE_EQ(usage.systemCPUSeconds, 0.5);

    // Missing lines and an unreadable stat text leave zeros instead of failing.
    const ProcessResourceUsage partial = processResourceUsageFrom("VmRSS: 4 kB\n", "garbage", 100);
    EXPECT_EQ(partial.footprintBytes, 4096u) << "falls back to the resident size";
    EXPECT_EQ(partial.virtualBytes, 0u);
    EXPECT_EQ(partial.userCPUSeconds, 0.0);
}

TEST(ProcessFacts, TheRunningProcessAndMachineReportPlausibleValues)
{
    const ProcessResourceUsage usage = currentProcessResourceUsage();
    EXPECT_GT(usage.residentBytes, 0u);
    EXPECT_GE(usage.virtualBytes, usage.residentBytes);
    const SystemFacts facts = currentSystemFacts();
    EXPECT_TRUE(facts.operatingSystemVersion.startsWith("Linux ")) << facts.operatingSystemVersion.toStdString();
    EXPECT_GE(facts.processorCount, facts.activeProcessorCount);
    EXPECT_GT(facts.activeProcessorCount, 0);
    EXPECT_GT(facts.physicalMemoryBytes, 0u);
    EXPECT_GT(facts.uptimeSeconds, 0);
}

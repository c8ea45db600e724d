/*
 * Pins the folder layout: helpers, libraries and resources are found under one prefix, and the
 * folder of the running test program must begin with that same prefix.
 */
#include "platform/ApplicationBundle.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace brimwell;

TEST(ApplicationBundle, FoldersSitBesideTheExecutablesFolder)
{
    const QString prefix = ApplicationBundle::prefix();
    EXPECT_TRUE(QCoreApplication::applicationDirPath().startsWith(prefix));
    EXPECT_EQ(ApplicationBundle::helperPath("BrimwellCoreHelper"), prefix + "/libexec/brimwell/BrimwellCoreHelper");
    EXPECT_EQ(ApplicationBundle::librariesFolder(), prefix + "/lib/brimwell");
    EXPECT_EQ(ApplicationBundle::resourcesFolder(), prefix + "/share/brimwell");
}

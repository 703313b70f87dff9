#include "core/CancelledException.h"

#include <gtest/gtest.h>

namespace
{
void stopWork()
{
	throw Veltra::CancelledException();
}
}

TEST(CancelledException, IsCaughtByItsOwnTypeWithItsMessage)
{
	try
	{
		stopWork();
		FAIL() << "nothing thrown";
	}
	catch(const Veltra::CancelledException& e)
	{
		EXPECT_EQ(e.what(), "Cancelled");
	}
}

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct Counted : public ThreadSafeRefCounted
{
	explicit Counted(int* deletions_) : deletions(deletions_) {}
	~Counted() override { ++*deletions; }
	int* deletions;
};

struct PlainCounted : public RefCounted
{
	explicit PlainCounted(int* deletions_) : deletions(deletions_) {}
	~PlainCounted() override { ++*deletions; }
	int* deletions;
};
}

TEST(Reference, LastHolderDeletesAndAssignmentReleasesOld)
{
	int deleted_a = 0, deleted_b = 0;
	{
		Reference<Counted> a(new Counted(&deleted_a));
		Reference<Counted> copy = a;
		EXPECT_EQ(a->getRefCount(), 2);
		copy = Reference<Counted>(new Counted(&deleted_b));
		EXPECT_EQ(a->getRefCount(), 1);
		copy = copy; // self-assignment keeps the object alive
		EXPECT_EQ(deleted_b, 0);
		a = copy;
		EXPECT_EQ(deleted_a, 1);
	}
	EXPECT_EQ(deleted_b, 1);

	int plain_deleted = 0;
	{
		Reference<PlainCounted> p(new PlainCounted(&plain_deleted));
		Reference<PlainCounted> q(p);
		EXPECT_EQ(p->getRefCount(), 2);
	}
	EXPECT_EQ(plain_deleted, 1);
}

TEST(Reference, ConcurrentCopiesDeleteExactlyOnce)
{
	int deleted = 0;
	{
		Reference<Counted> shared(new Counted(&deleted));
		std::vector<std::thread> threads;
		for(int t = 0; t < 8; ++t)
			threads.emplace_back([shared]() {
				for(int i = 0; i < 100000; ++i)
				{
					Reference<Counted> local = shared;
					(void)local;
				}
			});
		for(auto& th : threads)
			th.join();
		EXPECT_EQ(shared->getRefCount(), 1);
	}
	EXPECT_EQ(deleted, 1);
}

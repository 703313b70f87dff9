/*
 * Checks HashMap's growth point, iteration order and string hash, and the ordering and joining of
 * Veltra::String. The growth, replacement and erase tests use small SceneNodeUID keys and expect
 * key & (bucket count - 1) as the bucket, so their orders can be worked out by hand. keysInOrder
 * turns a walk over the map into a list to compare.
 */
#include "sdk/HashMap.h"

#include "sdk/SceneNode.h"
#include "sdk/VeltraString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Veltra::String;
using Veltra::SceneNodeUID;

namespace
{

template <class Map>
std::vector<uint32_t> keysInOrder(const Map& m)
{
	std::vector<uint32_t> keys;
	for(const auto& e : m)
		keys.push_back(e.first.value());
	return keys;
}

TEST(HashMapTest, GrowsOnlyPastEightEntriesPerBucketAndKeepsBucketOrder)
{
	HashMap<SceneNodeUID, int> m;
	// 32 entries are exactly 8 * 4, and only a count above that limit grows the table.
	for(uint32_t i = 1; i <= 32; ++i)
		m.insert(SceneNodeUID(i), (int)i);
	EXPECT_EQ(m.numBuckets(), 4u);
	EXPECT_EQ(m.size(), 32u);

	// The 33rd entry doubles the table before it is placed. Old bucket 1 splits into 1, 9, 17, 25
	// and 5, 13, 21, 29, and key 33 then joins the first group, as 33 & 7 = 1.
	m.insert(SceneNodeUID(33), 33);
	EXPECT_EQ(m.numBuckets(), 8u);
	EXPECT_EQ(m.size(), 33u);

	// Bucket 0 upwards, each bucket in insertion order.
	std::vector<uint32_t> expected;
	for(uint32_t b = 0; b < 8; ++b)
		for(uint32_t i = 1; i <= 33; ++i)
			if((i & 7) == b)
				expected.push_back(i);
	EXPECT_EQ(keysInOrder(m), expected);
	for(uint32_t i = 1; i <= 33; ++i)
		EXPECT_EQ(m.find(SceneNodeUID(i))->second, (int)i);
}

TEST(HashMapTest, InsertOfExistingKeyReplacesValueWithoutGrowing)
{
	HashMap<SceneNodeUID, int> m;
	m.insert(SceneNodeUID(5), 1);
	m.insert(SceneNodeUID(1), 2);
	m.insert(SceneNodeUID(5), 3);
	EXPECT_EQ(m.size(), 2u);
	EXPECT_EQ(m.find(SceneNodeUID(5))->second, 3);
	// 5 & 3 and 1 & 3 are both 1, so the keys share a bucket, and a replaced value leaves 5 in its
	// place ahead of 1.
	EXPECT_EQ(keysInOrder(m), (std::vector<uint32_t>{ 5, 1 }));
}

TEST(HashMapTest, EraseKeepsTheOrderOfTheOthers)
{
	HashMap<SceneNodeUID, int> m;
	for(uint32_t i : { 1u, 5u, 9u, 2u })
		m.insert(SceneNodeUID(i), 0);
	EXPECT_TRUE(m.erase(SceneNodeUID(5)));
	EXPECT_FALSE(m.erase(SceneNodeUID(5)));
	// 1, 5 and 9 shared bucket 1, which closes up to 1, 9; key 2 comes later from bucket 2.
	EXPECT_EQ(keysInOrder(m), (std::vector<uint32_t>{ 1, 9, 2 }));
	EXPECT_TRUE(m.find(SceneNodeUID(5)) == m.end());
	EXPECT_EQ(m.size(), 3u);
}

TEST(HashMapTest, StringKeysUseFNV1aOfSignExtendedBytes)
{
	const std::string keys[] = { "", "a", "tex/a.png", "\xC3\xA9t\xC3\xA9" };
	for(const std::string& k : keys)
	{
		uint64_t h = 14695981039346656037ull;
		for(char c : k)
		{
			// For the byte 0xC3 this mixes in 0xFFFFFFFFFFFFFFC3.
			h ^= (uint64_t)(int64_t)(signed char)c;
			h *= 1099511628211ull;
		}
		EXPECT_EQ(HashMapHash<String>::hash(String(k)), h) << k;
	}
	// A byte above 127 differs from the unsigned reading, which would change bucket order.
	uint64_t unsigned_h = (14695981039346656037ull ^ 0xC3ull) * 1099511628211ull;
	EXPECT_NE(HashMapHash<String>::hash(String("\xC3")), unsigned_h);
}

TEST(HashMapTest, EmptyMapIteratesNothing)
{
	HashMap<String, String> m;
	// With no entry to stop at, begin() runs through all four buckets to the end position.
	EXPECT_TRUE(m.begin() == m.end());
	EXPECT_TRUE(m.find(String("x")) == m.end());
}

TEST(VeltraStringTest, OrderTakesBytesAsSigned8BitAndPrefixFirst)
{
	std::vector<String> v = { String("b"), String("\xC3"), String("ab"), String("a"), String("") };
	std::sort(v.begin(), v.end());
	ASSERT_EQ(v.size(), 5u);
	EXPECT_EQ(v[0], "");
	EXPECT_EQ(v[1], "\xC3"); // -61 sorts before ASCII letters
	EXPECT_EQ(v[2], "a");
	EXPECT_EQ(v[3], "ab");
	EXPECT_EQ(v[4], "b");
	// The lengths are explicit, so the zero byte counts as content.
	EXPECT_TRUE(String("a", 1) != String("a\0", 2));
	EXPECT_EQ(String(3, '\t'), "\t\t\t");
	EXPECT_EQ((String("x") + "y" + String("z")).str(), "xyz");
}

} // namespace

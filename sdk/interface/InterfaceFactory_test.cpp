/*
 * Checks that the in-process factory makes objects for exact names only, and that a new object
 * arrives unowned with its destroy function set. One table of names drives both tests: the first
 * separates built names from unbuilt ones, the second derives near misses from each name. Output
 * pointers start at a non-null dummy value, so a refusal that leaves them unwritten is noticed.
 */
#include "sdk/interface/VeltraContext.h"

#include "sdk/interface/ImageMapDLLAPI.h"
#include "sdk/InterfaceBase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// The factory's eight names in their order, and whether the object behind each is built yet.
struct Entry { const char* name; bool built; };
// An unbuilt name is expected to be refused exactly like an unknown one, so a flag here has to
// change together with the factory.
const Entry entries[] = {
	{ "VeltraInterface", false }, { "ToneMapperDLLAPI", false }, { "ImageSaverDLLAPI", false },
	{ "HardwareInfoDLLAPI", false }, { "MaterialSerialisationDLLAPI", false }, { "ImageMapDLLAPI", true },
	{ "TextureManagerDLLAPI", false }, { "DataManagerDLLAPI", false },
};

// Every name one edit away: each letter in the other case, each byte dropped, a byte added at
// each place, each byte changed.
std::vector<std::string> mutationsOf(const std::string& name)
{
	std::vector<std::string> out;
	for(size_t i = 0; i < name.size(); ++i)
	{
		std::string s = name;
		// The cast matters because the character functions are undefined for negative char values.
		if(std::isalpha((unsigned char)s[i]))
		{
			s[i] = std::isupper((unsigned char)s[i]) ? (char)std::tolower((unsigned char)s[i]) : (char)std::toupper((unsigned char)s[i]);
			out.push_back(s);
		}
		out.push_back(name.substr(0, i) + name.substr(i + 1));
		s = name;
		s[i] = (char)(s[i] + 1);
		out.push_back(s);
	}
	// The bound includes name.size(), so a byte is also added at the end. With '\0' there, a
	// comparison as C strings would wrongly match.
	for(size_t i = 0; i <= name.size(); ++i)
		for(const char c : { ' ', 'I', '\0' })
			out.push_back(name.substr(0, i) + std::string(1, c) + name.substr(i));
	return out;
}

} // namespace

TEST(InterfaceFactory, BuiltNamesMakeNewObjectsWithCountZero)
{
	for(const Entry& e : entries)
	{
		InterfaceBase* ob = reinterpret_cast<InterfaceBase*>(0x1);
		const int32_t result = createInstanceInProcess(String(e.name), &ob);
		if(!e.built)
		{
			EXPECT_EQ(result, SDKResult_NoSuchInterface) << e.name;
			EXPECT_EQ(ob, nullptr);
			continue;
		}
		ASSERT_EQ(result, SDKResult_OK) << e.name;
		ASSERT_NE(ob, nullptr);
		EXPECT_EQ(ob->refCount, 0);
		EXPECT_EQ(ob->destroyFunc, &destroyInterfaceObject);

		InterfaceBase* second = nullptr;
		ASSERT_EQ(createInstanceInProcess(String(e.name), &second), SDKResult_OK);
		EXPECT_NE(second, ob); // a new object each time
		// With a count of 0 no handle owns the object, so the test destroys it directly.
		second->destroyFunc(second);
		{
			Handle<InterfaceBase> h(ob);
			EXPECT_EQ(ob->refCount, 1);
		}
	}
	InterfaceBase* image_map = nullptr;
	ASSERT_EQ(createInstanceInProcess(String("ImageMapDLLAPI"), &image_map), SDKResult_OK);
	EXPECT_NE(dynamic_cast<ImageMapDLLAPI*>(image_map), nullptr);
	destroyInterfaceObject(image_map);
}

TEST(InterfaceFactory, EveryNameOneEditAwayIsUnknown)
{
	for(const Entry& e : entries)
		for(const std::string& m : mutationsOf(e.name))
		{
			InterfaceBase* ob = reinterpret_cast<InterfaceBase*>(0x1);
			EXPECT_EQ(createInstanceInProcess(String(m), &ob), SDKResult_NoSuchInterface) << e.name << " -> '" << m << "'";
			EXPECT_EQ(ob, nullptr);
		}
	// No mutation yields an empty name, so that case is checked separately.
	InterfaceBase* ob = reinterpret_cast<InterfaceBase*>(0x1);
	EXPECT_EQ(createInstanceInProcess(String(), &ob), SDKResult_NoSuchInterface);
	EXPECT_EQ(ob, nullptr);
}

/*
 * Checks createInstanceInProcess from both sides: the listed names must give new, uncounted
 * objects of the right class, and near misses must give SDKResult_NoSuchInterface and null. Both
 * tests walk the same table of names, and the second feeds each name through a generator of
 * one-byte edits. Objects come back with count 0, so each test path has to destroy them or hand
 * them to a Handle.
 */
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/HardwareInfoDLLAPI.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/ImageMapDLLAPI.h"
#include "sdk_client/MaterialSerialisationDLLAPI.h"
#include "sdk_client/RenderBufferDLLAPI.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/InterfaceBase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// The factory's nine names in their order, and whether the object behind each is built yet.
struct Entry { const char* name; bool built; };
const Entry entries[] = {
	{ "VeltraInterface", true }, { "ToneMapperDLLAPI", true }, { "ImageSaverDLLAPI", true },
	{ "HardwareInfoDLLAPI", true }, { "MaterialSerialisationDLLAPI", true }, { "ImageMapDLLAPI", true },
	{ "TextureManagerDLLAPI", true }, { "DataManagerDLLAPI", true }, { "RenderBufferDLLAPI", true },
};

// Every name one edit away: each letter in the other case, each byte dropped, a byte added at
// each place, each byte changed.
std::vector<std::string> mutationsOf(const std::string& name)
{
	// A name of n letters gives 3n edits in the first loop and 3(n + 1) in the second: the 15
	// letters of "VeltraInterface" make 45 + 48 = 93.
	std::vector<std::string> out;
	for(size_t i = 0; i < name.size(); ++i)
	{
		std::string s = name;
		if(std::isalpha((unsigned char)s[i]))
		{
			s[i] = std::isupper((unsigned char)s[i]) ? (char)std::tolower((unsigned char)s[i]) : (char)std::toupper((unsigned char)s[i]);
			out.push_back(s);
		}
		out.push_back(name.substr(0, i) + name.substr(i + 1));
		// Starts again from the name, since s may still carry the changed case.
		s = name;
		s[i] = (char)(s[i] + 1);
		out.push_back(s);
	}
	// Runs to i == size so that a byte is also appended. The appended '\0' catches a comparison
	// that stops at the terminator instead of checking the length.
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
		// A non-null start value, so that a null afterwards proves the factory wrote it.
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
		// No handle ever held this object, so it is destroyed directly.
		second->destroyFunc(second);
		{
			// The first handle takes the count from 0 to 1; ob is not used after this block.
			Handle<InterfaceBase> h(ob);
			EXPECT_EQ(ob->refCount, 1);
		}
	}
	// Each name makes its own class.
	const auto isClassOf = [](const char* name, auto* typed) {
		// typed is a null pointer that only carries the class to cast to. EXPECT is used because
		// ASSERT cannot return from a lambda with a bool result.
		InterfaceBase* ob = nullptr;
		EXPECT_EQ(createInstanceInProcess(String(name), &ob), SDKResult_OK) << name;
		const bool is_class = dynamic_cast<decltype(typed)>(ob) != nullptr;
		destroyInterfaceObject(ob);
		return is_class;
	};
	EXPECT_TRUE(isClassOf("ImageMapDLLAPI", (ImageMapDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("HardwareInfoDLLAPI", (HardwareInfoDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("TextureManagerDLLAPI", (TextureManagerDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("DataManagerDLLAPI", (DataManagerDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("MaterialSerialisationDLLAPI", (MaterialSerialisationDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("ImageSaverDLLAPI", (ImageSaverDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("ToneMapperDLLAPI", (ToneMapperDLLAPI*)nullptr));
	EXPECT_TRUE(isClassOf("VeltraInterface", (VeltraInterfaceImpl*)nullptr));
	EXPECT_TRUE(isClassOf("RenderBufferDLLAPI", (RenderBufferDLLAPI*)nullptr));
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
	// The edits never produce an empty name, so it is tried separately.
	InterfaceBase* ob = reinterpret_cast<InterfaceBase*>(0x1);
	EXPECT_EQ(createInstanceInProcess(String(), &ob), SDKResult_NoSuchInterface);
	EXPECT_EQ(ob, nullptr);
}

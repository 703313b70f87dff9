// A host's view of libveltra_sdk.so: loaded by absolute path, used only through its four
// exports, with the host's allocator installed.
#include "sdk_client/VeltraSDKExports.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"
#include "sdk_client/MaterialSerialisationDLLAPI.h"

#include "scene_io/MaterialIO.h"
#include "sdk/InterfaceBase.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/SDKMemoryTestUtils.h"
#include "core/DynamicLib.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

using namespace Veltra;
using namespace SDKMemoryTestUtils;

namespace
{

// Names of the symbols a shared library exports: the defined global and weak entries of its
// dynamic symbol table.
std::set<std::string> exportedSymbols(const std::string& path)
{
	const std::string file = FileUtils::readEntireFile(path);
	const char* base = file.data();
	if(file.size() < sizeof(Elf64_Ehdr))
		throw std::runtime_error(path + " is too short for an ELF file");
	const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
	if(std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
		throw std::runtime_error(path + " is not a 64-bit ELF file");
	const Elf64_Shdr* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
	std::set<std::string> names;
	for(int i = 0; i < eh->e_shnum; ++i)
	{
		if(sections[i].sh_type != SHT_DYNSYM)
			continue;
		const char* strtab = base + sections[sections[i].sh_link].sh_offset;
		const Elf64_Sym* syms = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
		const size_t n = sections[i].sh_size / sizeof(Elf64_Sym);
		for(size_t k = 0; k < n; ++k)
		{
			const int bind = ELF64_ST_BIND(syms[k].st_info);
			if(syms[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE))
				names.insert(strtab + syms[k].st_name);
		}
	}
	return names;
}

std::string makeBaseDir(const TestUtils::TempDir& tmp, const std::string& name, bool with_data)
{
	const std::string base = tmp.file(name);
	std::filesystem::create_directories(base);
	if(with_data)
	{
		std::filesystem::create_directories(base + "/data");
		std::ofstream f(base + "/data/dirdata.bin", std::ios::binary);
		const std::string zeros(SobolDirectionNumbers::NUM_BYTES, '\0');
		f.write(zeros.data(), (std::streamsize)zeros.size());
	}
	return base;
}

class VeltraSDKLibraryTest : public testing::Test
{
protected:
	void SetUp() override
	{
		const std::string path = VELTRA_SDK_LIBRARY_PATH;
		ASSERT_EQ(path[0], '/') << path;
		lib.open(path);
		createInstance = (CreateInstanceFunc)lib.getFuncPointer("veltraCreateInstance");
		init = (GlobalInitFunc)lib.getFuncPointer("veltraGlobalLibraryInit");
		shutdown = (GlobalShutdownFunc)lib.getFuncPointer("veltraGlobalLibraryShutdown");
		setHooks = (SetMemAllocFunctionsFunc)lib.getFuncPointer("setMemAllocFunctions");

		// The host's allocator, in the library and in this host alike, so every block can be
		// followed from its allocation to its release.
		resetRecords();
		const MemAllocFunctions hooks = countingHooks();
		setHooks(&hooks);
		installMemAllocFunctions(hooks);
	}
	void TearDown() override
	{
		const MemAllocFunctions none = { nullptr, nullptr, nullptr, nullptr };
		if(setHooks)
			setHooks(&none);
		installMemAllocFunctions(none);
	}

	DynamicLib lib;
	CreateInstanceFunc createInstance = nullptr;
	GlobalInitFunc init = nullptr;
	GlobalShutdownFunc shutdown = nullptr;
	SetMemAllocFunctionsFunc setHooks = nullptr;
	TestUtils::TempDir tmp;
};

} // namespace

TEST_F(VeltraSDKLibraryTest, ExportsExactlyTheFourEntryPoints)
{
	EXPECT_EQ(exportedSymbols(VELTRA_SDK_LIBRARY_PATH),
		(std::set<std::string>{ "veltraCreateInstance", "veltraGlobalLibraryInit", "veltraGlobalLibraryShutdown", "setMemAllocFunctions" }));
	for(const char* hidden : { "createInstanceInProcess", "_ZN6Veltra9sdkMallocEm", "_Z17globalLibraryInitRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE" })
		EXPECT_THROW(lib.getFuncPointer(hidden), Veltra::Exception) << hidden;
}

// Counted start and stop, and the error text of a failed start made on the host's heap.
TEST_F(VeltraSDKLibraryTest, InitAndShutdownAreCountedAndFailuresReportTheirReason)
{
	const String good(makeBaseDir(tmp, "good", true));
	const String bare(makeBaseDir(tmp, "bare", false)); // no data directory: a real start fails
	const std::map<void*, uint64_t> blocks_before = plain.live;
	const int allocs_before = plain.allocs;

	// An unmatched shutdown does not push the count below zero: the next init really starts.
	EXPECT_EQ(shutdown(), 0);
	{
		String error;
		EXPECT_EQ(init(bare, error), 1);
		EXPECT_NE(error.str().find("dirdata.bin"), std::string::npos) << error.str();
		ASSERT_GT(error.size(), 16u);
		EXPECT_EQ(plain.live.count(error.data()), 1u); // the library made it with the host's allocFunc
	}
	EXPECT_EQ(plain.live, blocks_before); // every block of the failed init went back through freeFunc
	EXPECT_EQ(plain.stray_frees, 0);
	EXPECT_GT(plain.allocs, allocs_before);

	// init, init, shutdown, shutdown, init: the second init only counts (its directory is not
	// looked at), and after the balancing shutdowns the next init starts again.
	String error("untouched");
	EXPECT_EQ(init(good, error), 0);
	EXPECT_EQ(init(bare, error), 0);
	EXPECT_EQ(error, "untouched");
	EXPECT_EQ(shutdown(), 0);
	EXPECT_EQ(shutdown(), 0);
	EXPECT_EQ(init(bare, error), 1);
	EXPECT_NE(error, "untouched");
	EXPECT_EQ(init(good, error), 0);
	EXPECT_EQ(shutdown(), 0);
	EXPECT_EQ(shutdown(), 0); // surplus: harmless
}

TEST_F(VeltraSDKLibraryTest, CreatesRegisteredObjectsDestroyedByTheLibrary)
{
	const String names[] = { "ImageMapDLLAPI", "imagemapdllapi", "ImageMapDLLAPI ", "ImageMapDLLAP", "", "MaterialSerialisationDLLAPIx" };
	const int allocs = plain.allocs;
	InterfaceBase* ob = nullptr;
	ASSERT_EQ(createInstance(names[0], &ob), 0);
	ASSERT_NE(ob, nullptr);
	EXPECT_EQ(ob->refCount, 0);
	ASSERT_NE(ob->destroyFunc, nullptr);
	EXPECT_NE(ob->destroyFunc, &destroyInterfaceObject); // the library's own routine, not the host's
	{
		Handle<InterfaceBase> a(ob);
		Handle<InterfaceBase> b(a);
		EXPECT_EQ(ob->refCount, 2);
	} // released here, through the library's destroyFunc

	for(size_t i = 1; i < std::size(names); ++i)
	{
		InterfaceBase* none = reinterpret_cast<InterfaceBase*>(0x1);
		EXPECT_EQ(createInstance(names[i], &none), 3) << names[i].str();
		EXPECT_EQ(none, nullptr);
	}
	EXPECT_EQ(plain.allocs, allocs); // names are compared in place, short or long
}

// A host merges a material file into its own scene through the library's object and gets every
// block back when it lets go of the object, the nodes and the scene.
TEST_F(VeltraSDKLibraryTest, MergesAMaterialIntoTheHostsScene)
{
	// The material file, written with the host's own copy of the writer: a blend of one diffuse.
	const std::string path = tmp.file("mix.vlm");
	{
		Reference<SceneNodeRoot> source = new SceneNodeRoot();
		SceneNodeRef red = new SceneNodeMaterial(new DiffuseMaterial());
		red->setName("red");
		source->addNode(red);
		Reference<BlendMaterial> blend = new BlendMaterial();
		blend->a_mat_uid = blend->b_mat_uid = (int32_t)red->getUID().value();
		SceneNodeRef mix = new SceneNodeMaterial(blend);
		mix->setName("mix");
		source->addNode(mix);
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		source->traverse(bind);
		MaterialIO::saveMaterialFile(path, mix, 0);
	}

	const std::map<void*, uint64_t> plain_before = plain.live;
	const std::map<void*, uint64_t> aligned_before = aligned.live;
	const int plain_allocs_before = plain.allocs;
	{
		Reference<SceneNodeRoot> scene = new SceneNodeRoot();
		scene->addNode(new SceneNodeMaterial(new DiffuseMaterial())); // UID 1
		InterfaceBase* ob = nullptr;
		ASSERT_EQ(createInstance(String("MaterialSerialisationDLLAPI"), &ob), 0);
		ASSERT_NE(ob, nullptr);
		Handle<MaterialSerialisationDLLAPI> api(static_cast<MaterialSerialisationDLLAPI*>(ob));

		Vector<SceneNodeRef> nodes;
		api->loadMaterialIntoScene(String(path), scene, nodes);
		ASSERT_EQ(nodes.size(), 2u);
		EXPECT_EQ(nodes[0]->getName(), "red");
		EXPECT_EQ(nodes[0]->getUID().value(), 3u); // the file's 1 and 2, moved past the scene's 1
		EXPECT_EQ(nodes[1]->getUID().value(), 4u);
		EXPECT_EQ(scene->getNodeForUID(SceneNodeUID(4)), nodes[1].getPointer());
		EXPECT_EQ(scene->change_counter, 2u);
		const BlendMaterial& blend = static_cast<const BlendMaterial&>(*static_cast<const SceneNodeMaterial&>(*nodes[1]).material);
		EXPECT_EQ(blend.a_mat.getPointer(), nodes[0].getPointer());

		// The library's failure reaches the host as the SDK's exception.
		Vector<SceneNodeRef> none;
		const std::string message = TestUtils::messageOf<VeltraException>(
			[&] { api->loadMaterialIntoScene(String(tmp.file("missing.vlm")), scene, none); });
		EXPECT_EQ(message.find("Failed to load material: "), 0u) << message;
		EXPECT_TRUE(none.empty());
		EXPECT_EQ(scene->change_counter, 2u);
	}
	EXPECT_EQ(plain.live, plain_before);
	EXPECT_EQ(aligned.live, aligned_before);
	EXPECT_GT(plain.allocs, plain_allocs_before); // the nodes and their strings came from the host's heap
	EXPECT_EQ(plain.stray_frees, 0);
	EXPECT_EQ(aligned.stray_frees, 0);
}

// The built plug-in as the host runs it: through the runner maxsim, and as a file (what it links
// and exports).

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/PluginLibrary.h"
#include "exporters/max/source/objects/VertexNormalsControl.h"
#include "sdk_client/testsupport/RunCommand.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

const std::string bin_dir = VELTRA_BIN_DIR;
const std::string plugin = bin_dir + "/plugins/VeltraMax.so";

CommandResult maxsim(const std::string& options)
{
	return runCommand("'" + bin_dir + "/maxsim' " + options + " '" + plugin + "' 2>&1");
}

const std::vector<std::string> class_rows = {
	"  0: \"Veltra Renderer\", super class 0xF00, Class_ID (0x3FFB19AE, 0x2D151BD1), category \"\"",
	"  1: \"Veltra Blend\", super class 0xC00, Class_ID (0x5C760239, 0x050A3C7B), category \"Veltra\"",
	"  2: \"Veltra Coating\", super class 0xC00, Class_ID (0x32F209E8, 0x206517C3), category \"Veltra\"",
	"  3: \"Veltra Material\", super class 0xC00, Class_ID (0x251D571F, 0x5F297386), category \"Veltra\"",
	"  4: \"Veltra Exit Portal\", super class 0xC00, Class_ID (0x0FB33897, 0x4EB60223), category \"Veltra\"",
	"  5: \"Veltra DoubleSided\", super class 0xC00, Class_ID (0x69E467D0, 0x204225FB), category \"Veltra\"",
	"  6: \"Veltra Settings\", super class 0xC00, Class_ID (0x20B61860, 0x514F452C), category \"Veltra\"",
	"  7: \"Veltra External\", super class 0xC00, Class_ID (0x13E42A38, 0x0DF45BC3), category \"Veltra\"",
	"  8: \"Veltra Environment\", super class 0xC10, Class_ID (0x4DFF0B89, 0x67D54E67), category \"Environment\"",
	"  9: \"Veltra Spectrum\", super class 0xC10, Class_ID (0x3580095F, 0x36971962), category \"3D Maps\"",
	"  10: \"Veltra Texture\", super class 0xC10, Class_ID (0x22984629, 0x2C2D0C6D), category \"3D Maps\"",
	"  11: \"Veltra SunSky\", super class 0xC10, Class_ID (0x22E026DA, 0x41BB101E), category \"Environment\"",
	"  12: \"Veltra Noise\", super class 0xC10, Class_ID (0x146023CB, 0x1E77279C), category \"3D Maps\"",
	"  13: \"Veltra Texture Sampling\", super class 0xC10, Class_ID (0x353E3D51, 0x40DF4952), category \"3D Maps\"",
	"  14: \"Veltra Viewer\", super class 0xC10, Class_ID (0x0A882207, 0x37877F81), category \"3D Maps\"",
	"  15: \"Veltra Mesh Options\", super class 0x810, Class_ID (0x777D3D37, 0x7D197173), category \"Veltra\"",
	"  16: \"VM_Camera\", super class 0x20, Class_ID (0x4040499E, 0x56DE0E02), category \"Veltra\"",
	"  17: \"Veltra Mesh\", super class 0x10, Class_ID (0x6D471CEE, 0x7A74049E), category \"Veltra\"",
	"  18: \"VM_Light\", super class 0x30, Class_ID (0x713D5CD9, 0x6AAB69F0), category \"Veltra\"",
	"  19: \"VM_Model_Properties\", super class 0x1160, Class_ID (0x3D143F80, 0x03646429), category \"Veltra\"",
	"  20: null",
};

} // namespace

// The five library functions in the host's order: the version, the description, a start that
// registers the properties tab, and the twenty classes of the registry, none for index 20.
TEST(Plugin, StartsInTheHostThroughTheRunner)
{
	const CommandResult r = maxsim("");
	ASSERT_EQ(r.status, 0) << r.text;
	ASSERT_GE(r.lines.size(), 4u) << r.text;
	EXPECT_EQ(r.lines[0], "LibVersion: 0x55F03700");
	EXPECT_EQ(r.lines[1], "LibDescription: Veltra Renderer for 3ds Max 0.7.4 using SDK 4.2.21 (Brusk Technologies Ltd.)");
	EXPECT_EQ(r.lines[2], "LibInitialize: true");
	EXPECT_EQ(r.lines[3], "LibNumberClasses: 20");
	EXPECT_EQ(linesBetween(r.lines, "LibNumberClasses:", "Material browser"), class_rows);
	EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Tabs: 1"), r.lines.end()) << r.text;
	EXPECT_EQ(r.lines.back(), "Log: 0") << r.text;
}

// The browser offers the fourteen materials and maps only while the plug-in's renderer is
// current; the host's own classes always.
TEST(Plugin, MaterialBrowserFollowsTheCurrentRenderer)
{
	const CommandResult scanline = maxsim("");
	ASSERT_EQ(scanline.status, 0) << scanline.text;
	EXPECT_EQ(linesBetween(scanline.lines, "Material browser with \"Default Scanline Renderer\": 2", "Tabs:"),
		(std::vector<std::string>{ "  Standard", "  Bitmap" }));

	const CommandResult veltra = maxsim("--renderer 3FFB19AE,2D151BD1");
	ASSERT_EQ(veltra.status, 0) << veltra.text;
	std::vector<std::string> expected = { "  Standard", "  Bitmap" };
	for(size_t i = 1; i <= 14; ++i)
	{
		const std::string& row = class_rows[i];
		const size_t open = row.find('"') + 1;
		expected.push_back("  " + row.substr(open, row.find('"', open) - open));
	}
	EXPECT_EQ(linesBetween(veltra.lines, "Material browser with \"Veltra Renderer\": 16", "Tabs:"), expected);
}

// A refused tab fails the start; a missing SDK directory does not, and is logged once.
TEST(Plugin, RefusedTabAndMissingDirectory)
{
	const CommandResult refused = maxsim("--refuse-tabs");
	EXPECT_EQ(refused.status, 1) << refused.text;
	EXPECT_NE(std::find(refused.lines.begin(), refused.lines.end(), "LibInitialize: false"), refused.lines.end()) << refused.text;
	EXPECT_EQ(refused.text.find("LibNumberClasses"), std::string::npos) << refused.text;

	TestUtils::TempDir tmp("maxsim");
	const CommandResult missing = maxsim("--program-path '" + tmp.path() + "/3dsmax'");
	EXPECT_EQ(missing.status, 0) << missing.text;
	EXPECT_EQ(linesBetween(missing.lines, "Log: 1", "\x01"), (std::vector<std::string>{ "  error, dialog, VeltraMax Error: Veltra Renderer SDK: \"" +
		tmp.path() + "/plugins/VeltraMax\" could not be found on this system. VeltraMax will not render." })) << missing.text;

	// A plug-in is loaded by the path named, never looked for.
	EXPECT_EQ(runCommand("'" + bin_dir + "/maxsim' VeltraMax.so 2>&1").status, 2);
}

// The plug-in links no SDK, LLVM, Embree or OpenCL library and exports the host's five library
// functions and the VertexNormalsControl constructor only.
TEST(Plugin, LinksAndExports)
{
	const CommandResult dynamic = runCommand("readelf -d '" + plugin + "'");
	ASSERT_EQ(dynamic.status, 0);
	for(const std::string& line : dynamic.lines)
		if(line.find("(NEEDED)") != std::string::npos)
		{
			for(const char* name : { "veltra_sdk", "veltra_rt_sdk", "LLVM", "llvm", "embree", "OpenCL" })
				EXPECT_EQ(line.find(name), std::string::npos) << line;
		}

	const CommandResult symbols = runCommand("nm -D --defined-only '" + plugin + "'");
	ASSERT_EQ(symbols.status, 0);
	std::vector<std::string> names;
	for(const std::string& line : symbols.lines)
		names.push_back(line.substr(line.find_last_of(' ') + 1));
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{ "LibClassDesc", "LibDescription", "LibInitialize", "LibNumberClasses", "LibVersion",
		"_ZN20VertexNormalsControlC1Ev" })) << symbols.text;
}

// The exported constructor, called as another module calls it: the flag set, the table empty.
TEST(Plugin, ExportedVertexNormalsControl)
{
	void* lib = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(lib, nullptr) << ::dlerror();
	typedef void (*Constructor)(VertexNormalsControl*);
	const Constructor construct = (Constructor)::dlsym(lib, "_ZN20VertexNormalsControlC1Ev");
	ASSERT_NE(construct, nullptr);
	alignas(VertexNormalsControl) unsigned char storage[sizeof(VertexNormalsControl)];
	std::fill(std::begin(storage), std::end(storage), (unsigned char)0);
	VertexNormalsControl* control = reinterpret_cast<VertexNormalsControl*>(storage);
	construct(control);
	EXPECT_TRUE(control->enabled);
	EXPECT_EQ(control->callbacks.Count(), 0);
	control->~VertexNormalsControl();
	::dlclose(lib);
}

// Every exported function, called by a host whose calls throw: none lets the exception through;
// a start that met one is refused, and the other functions answer as before.
TEST(Plugin, NoExportLetsAHostExceptionThrough)
{
	void* lib = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(lib, nullptr) << ::dlerror();
	const auto description = (const MaxSDK::MCHAR* (*)())::dlsym(lib, "LibDescription");
	const auto classes = (int (*)())::dlsym(lib, "LibNumberClasses");
	const auto class_desc = (MaxSDK::ClassDesc* (*)(int))::dlsym(lib, "LibClassDesc");
	const auto version = (MaxSDK::ULONG (*)())::dlsym(lib, "LibVersion");
	const auto initialise = (int (*)())::dlsym(lib, "LibInitialize");
	const auto construct = (void (*)(VertexNormalsControl*))::dlsym(lib, "_ZN20VertexNormalsControlC1Ev");
	ASSERT_TRUE(description && classes && class_desc && version && initialise && construct);
	for(const char* call : { "GetInterface", "RegisterTab" })
	{
		SCOPED_TRACE(call);
		MaxSDK::state().throwingCalls = { call };
		int started = -1;
		EXPECT_NO_THROW(started = initialise());
		EXPECT_EQ(started, 0);
		EXPECT_NO_THROW(EXPECT_NE(description(), nullptr));
		EXPECT_NO_THROW(EXPECT_EQ(classes(), 20));
		EXPECT_NO_THROW(EXPECT_NE(class_desc(0), nullptr));
		EXPECT_NO_THROW(EXPECT_EQ(class_desc(20), nullptr));
		EXPECT_NO_THROW(EXPECT_EQ(version(), MaxSDK::VERSION_3DSMAX));
		alignas(VertexNormalsControl) unsigned char storage[sizeof(VertexNormalsControl)] = {};
		VertexNormalsControl* control = reinterpret_cast<VertexNormalsControl*>(storage);
		EXPECT_NO_THROW(construct(control));
		control->~VertexNormalsControl();
	}
	MaxSDK::state().throwingCalls.clear();
	// Left loaded: the refused starts made objects of the plug-in that the process ends with.
}

// The real plug-in's renderer through the runner: the class name is the version text while the
// renderer list shows the descriptor's name; the host's frame buffer follows "export_on".
TEST(Plugin, RendererThroughTheRunner)
{
	const CommandResult r = maxsim("--renderer 3FFB19AE,2D151BD1 --describe-renderer");
	ASSERT_EQ(r.status, 0) << r.text;
	const std::vector<std::string> expected = { "Renderer: \"Veltra 4.2.21 (0.7.4)\", listed as \"Veltra Renderer\", vendor \"Veltra MAX\"",
		"  parameters: 82, version 2", "  export 0: frame buffer used", "  export 1: frame buffer not used" };
	const auto at = std::find(r.lines.begin(), r.lines.end(), expected[0]);
	ASSERT_NE(at, r.lines.end()) << r.text;
	ASSERT_GE(r.lines.end() - at, 4) << r.text;
	EXPECT_EQ(std::vector<std::string>(at, at + 4), expected) << r.text;
}

// The plug-in's camera, created by the runner with a drag of 50 units: targeted, named by the
// host, focused on its target, with the default field of view of 45 degrees.
TEST(Plugin, CreatesItsCameraThroughTheRunner)
{
	const CommandResult r = maxsim("--create-camera");
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_NE(r.text.find("Camera: \"VM_Camera_001\", target \"VM_Camera_001.Target\"\n  fov 0.7854, target distance 50.00, ortho 0\n"), std::string::npos)
		<< r.text;
}

// Modules named with --module are in the host's module list when the plug-in starts, under
// their file names and in their order; one that does not load stops the runner.
TEST(Plugin, RunnerLoadsModulesIntoTheHostList)
{
	const std::string modules = bin_dir + "/fakescatter/";
	const CommandResult r = maxsim("--module '" + modules + "MultiScatter.so' --module '" + modules + "../fakescatter/MultiScatterIncomplete.so'");
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_EQ(linesBetween(r.lines, "Modules: 2", "Tabs:"), (std::vector<std::string>{ "  MultiScatter.so", "  MultiScatterIncomplete.so" })) << r.text;
	EXPECT_EQ(maxsim("").text.find("Modules:"), std::string::npos);

	const CommandResult absent = maxsim("--module '" + modules + "Absent.so'");
	EXPECT_EQ(absent.status, 2) << absent.text;
	EXPECT_NE(absent.text.find("maxsim: cannot load module: " + modules + "Absent.so"), std::string::npos) << absent.text;
	EXPECT_EQ(absent.text.find("LibVersion"), std::string::npos) << absent.text;
}

// The composite and layered materials, made by the runner through the built plug-in's
// descriptors: each answers the export interface, has its sub-maps and opens its automatic
// rollouts in the material editor; the exit portal has no block and no dialog.
TEST(Plugin, CompositeMaterialsThroughTheRunner)
{
	const CommandResult r = maxsim("--renderer 3FFB19AE,2D151BD1 --material 'Veltra Blend' --material 'Veltra Exit Portal' "
		"--material 'Veltra Coating' --material 'Veltra DoubleSided'");
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_EQ(linesBetween(r.lines, "Material \"Veltra Blend\"", "Material \"Veltra Exit Portal\""),
		(std::vector<std::string>{ "  sub-map 0 \"Blend map\" on 1", "  rollout 128 \"Parameters\"",
			"  rollout 128 category 4000, labels: \"Material A\", \"Material B\", \"Blend amount\", \"Blend map\", \"Blend map enabled\", "
			"\"Binary blend\"" })) << r.text;
	EXPECT_NE(r.text.find("Material \"Veltra Blend\": export interface yes, sub-materials 2, parameters 6\n"), std::string::npos) << r.text;
	EXPECT_NE(r.text.find("Material \"Veltra Exit Portal\": export interface yes, sub-materials 0, parameters 0\n"
						  "Material \"Veltra Coating\": export interface yes, sub-materials 1, parameters 39\n"),
		std::string::npos) << r.text;
	EXPECT_NE(r.text.find("  sub-map 3 \"Fresnel scale map\" on 1\n"), std::string::npos) << r.text;
	EXPECT_NE(r.text.find("  rollout 150 \"Parameters\"\n  rollout 151 \"Maps\"\n"
						  "  rollout 150 category 4000, labels: \"Emission spectrum\", \"Emission enabled\", \"Light layer\"\n"
						  "  rollout 151 category 4000, labels: \"Absorption Spectrum\", \"Emission map\", \"Bump map\", \"Displacement map\", "
						  "\"Fresnel scale map\", \"Normal map\", \"Roughness map\", \"Thickness map\"\n"
						  "Material \"Veltra DoubleSided\": export interface yes, sub-materials 2, parameters 47\n"),
		std::string::npos) << r.text;
	EXPECT_NE(r.text.find("  sub-map 10 \"Normal map\" on 1\n  rollout 153 \"Parameters\"\n  rollout 154 \"Maps\"\n"
						  "  rollout 153 category 4000, labels: \"Back material\", \"Emission spectrum\", \"Emission enabled\", \"Front material\", "
						  "\"Light layer\"\n"),
		std::string::npos) << r.text;
	EXPECT_EQ(r.lines.back(), "Log: 0") << r.text;
}

// The settings and the external material through the runner and the built plug-in: the export
// interface, the base as the one sub-material, and their automatic rollouts.
TEST(Plugin, WrappingAndFileMaterialsThroughTheRunner)
{
	const CommandResult r = maxsim("--renderer 3FFB19AE,2D151BD1 --material 'Veltra Settings' --material 'Veltra External'");
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_NE(r.text.find("Material \"Veltra Settings\": export interface yes, sub-materials 1, parameters 3\n  rollout 161 \"Parameters\"\n"
						  "  rollout 161 category 4000, labels: none\n"
						  "Material \"Veltra External\": export interface yes, sub-materials 0, parameters 1\n  rollout 147 \"Parameters\"\n"
						  "  rollout 147 category 4000, labels: none\n"),
		std::string::npos) << r.text;
	EXPECT_EQ(r.lines.back(), "Log: 0") << r.text;
}

// Labels from the plug-in's string table in the stand-in's render of the dialogs: the render
// setup's rollups and the main material's rollouts, each in the host's standard category.
TEST(Plugin, RolloutsShowTheirLabelsThroughTheRunner)
{
	const CommandResult r = maxsim("--renderer 3FFB19AE,2D151BD1 --render-setup --material 'Veltra Material'");
	ASSERT_EQ(r.status, 0) << r.text;
	for(const char* line : {
			"  \"Main\" category 4000, labels: \"Super sampling\", \"Maximum Contribution\", \"Samples limit\", \"Sampling method\", "
			"\"Render with alpha\", \"Use Clamped Contributions\", \"Use samples limit\"\n",
			"  \"Tonemapping\" category 4000, labels: \"Reinhard burn\", \"EV adjust\", \"Camera film ISO\", \"Tonemapping method\", "
			"\"Reinhard prescale\", \"Linear scale\"\n",
			"  \"Export\" category 4000, labels: \"Export scene filename\", \"Export and render\"\n",
			"  rollout 156 category 4000, labels: \"Material definition\"\n",
			"  rollout 152 category 4000, labels: \"Albedo\", \"Sigma\"\n",
			"  rollout 155 category 4000, labels: \"Emission spectrum\", \"Light layer\", \"Emission enabled\"\n" })
		EXPECT_NE(r.text.find(line), std::string::npos) << line << r.text;
}

// Every exception family derives from Veltra::Exception, and every failing input reaches its
// caller as the family the function promises (not as another family, the root or std::bad_alloc).

#include "scene_io/SceneParser.h"
#include "scene_io/VeltraScenePacker.h"
#include "scene_io/XMLParseUtils.h"
#include "scene_io/models/GLTFLoader.h"
#include "scene_io/models/OBJLoader.h"
#include "scene_io/models/PLYLoader.h"
#include "scene_io/models/STLLoader.h"
#include "sdk/Mesh.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "graphics/BMPCodec.h"
#include "graphics/EXRCodec.h"
#include "graphics/FloatCodec.h"
#include "graphics/GIFCodec.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/JPEGCodec.h"
#include "graphics/KTXCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/RGBECodec.h"
#include "graphics/TGACodec.h"
#include "graphics/TIFFCodec.h"
#include "core/ArgumentParser.h"
#include "core/CancelledException.h"
#include "core/FileUtils.h"
#include "core/MyThread.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"
#include "core/VeltraXMLDoc.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeindex>
#include <typeinfo>

// These checks run at compile time, so a family that loses its base stops the build instead of
// failing a test. std::is_base_of_v is also true for a private or ambiguous base, which a catch
// handler for the root would not match, so the last test below throws some of the families and
// catches them as the root.
static_assert(std::is_base_of_v<Veltra::Exception, FileUtils::FileUtilsExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, StringUtilsExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, PlatformUtils::PlatformUtilsExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, ArgumentParserExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, MyThreadExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, VeltraXMLDocExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, Veltra::CancelledException>);
static_assert(std::is_base_of_v<Veltra::Exception, ImFormatExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, Veltra::VeltraException>);
static_assert(std::is_base_of_v<Veltra::Exception, Veltra::SceneParserExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, Veltra::SceneParseUtilsExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, VeltraScenePackerExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, OBJLoaderExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, PLYLoaderExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, STLLoaderExcep>);
static_assert(std::is_base_of_v<Veltra::Exception, GLTFLoaderExcep>);

namespace
{

// The dynamic class of what f() throws: its type for a project exception, a marker otherwise.
std::string thrownClass(const std::function<void()>& f)
{
	// The order of the handlers matters: std::bad_alloc derives from std::exception, so behind
	// that handler its own marker could never be returned. Anything outside these three types,
	// such as a thrown integer, leaves this function and fails the test as an unexpected
	// exception.
	try
	{
		f();
	}
	catch(Veltra::Exception& e)
	{
		// The exception is caught by reference, so it isn't sliced and typeid can see the derived
		// class. An OBJLoaderExcep is reported as itself, while a plain Veltra::Exception that
		// escaped conversion is reported as the root and fails the comparison.
		return typeid(e).name();
	}
	catch(std::bad_alloc&)
	{
		return "std::bad_alloc";
	}
	catch(std::exception& e)
	{
		// The message is kept in the marker so that a failed row shows which library error slipped
		// through unconverted.
		return std::string("std::exception: ") + e.what();
	}
	// Reached only when f() returns normally. The marker equals no promised type name, so an input
	// that is wrongly accepted fails its row too.
	return "<nothing thrown>";
}

// One row of the table: an action that has to fail, and the exact class it has to fail with. A
// class derived from the promised one does not count as a match.
struct FamilyCase
{
	// Printed when the row fails, since the mangled type names alone would not tell which input
	// was at fault.
	const char* what;
	// Takes the temporary directory as an argument, but the rows below reach it through their
	// captures and leave the parameter unnamed.
	std::function<void(const TestUtils::TempDir&)> run;
	// std::type_index is used because std::type_info can't be copied into a struct, while this
	// wrapper can.
	std::type_index promised;
};

} // namespace

TEST(ExceptionFamilies, FailingInputsGiveThePromisedClass)
{
	// Declared before the table because the lambdas hold references to it and build paths in it
	// while the rows run.
	TestUtils::TempDir tmp("veltra_families");
	const std::string garbage = tmp.file("garbage.bin");
	FileUtils::writeEntireFile(garbage, std::string("\x01\x02 this is not any format\n\xff\xfe", 30));
	// The parent folder is not created here, so this path fails for reading and for writing alike.
	// The EXR and PNG write rows depend on that.
	const std::string missing = tmp.file("missing/none.bin");
	// The model rows share these two objects. Only the exception class is compared, so whatever a
	// failed load leaves in them has no effect on the result.
	Veltra::Mesh mesh;
	std::vector<ImportedModelMaterial> mats;

	// The rows do nothing until the loop below calls them. Most read the garbage file or the
	// missing path; others make their own input, such as "12x" with a letter after the digits, a
	// face line in an OBJ file that declares no vertices, or a scene whose camera element is never
	// closed. The two runCodec rows throw from inside the codec body, which tests the conversion
	// of an allocation failure without having to exhaust memory.
	const FamilyCase cases[] = {
		{ "missing file", [&](auto&) { FileUtils::readEntireFile(missing); }, typeid(FileUtils::FileUtilsExcep) },
		{ "bad number", [&](auto&) { StringUtils::stringToUInt64("12x"); }, typeid(StringUtilsExcep) },
		{ "bad option", [&](auto&) { ArgumentParser({ "prog", "scene.vls", "--nope" }, ArgumentParser::SyntaxMap()); }, typeid(ArgumentParserExcep) },
		{ "XML syntax", [&](auto&) { VeltraXMLDoc doc("<a><b></a>", 10); }, typeid(VeltraXMLDocExcep) },
		{ "XML missing file", [&](auto&) { VeltraXMLDoc doc(missing); }, typeid(VeltraXMLDocExcep) },
		{ "BMP", [&](auto&) { BMPCodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "EXR", [&](auto&) { EXRCodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "EXR write", [&](auto&) { const float p[3] = {}; EXRCodec::write(p, 1, 1, 3, false, missing, "", EXRCodec::SaveOptions()); }, typeid(ImFormatExcep) },
		{ "float", [&](auto&) { FloatCodec::read(missing); }, typeid(ImFormatExcep) },
		{ "GIF", [&](auto&) { GIFCodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "JPEG", [&](auto&) { JPEGCodec::read(tmp.path(), garbage); }, typeid(ImFormatExcep) },
		{ "JPEG missing", [&](auto&) { JPEGCodec::read(tmp.path(), missing); }, typeid(ImFormatExcep) },
		{ "KTX", [&](auto&) { KTXCodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "PNG", [&](auto&) { PNGCodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "PNG write", [&](auto&) { const uint8_t p[3] = {}; PNGCodec::writePixels(p, 1, 1, 3, missing); }, typeid(ImFormatExcep) },
		{ "RGBE", [&](auto&) { RGBECodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "TGA", [&](auto&) { TGACodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "TIFF", [&](auto&) { TIFFCodec::read(garbage); }, typeid(ImFormatExcep) },
		{ "codec out of memory", [&](auto&) { runCodec(garbage, [] { throw std::bad_alloc(); }); }, typeid(ImFormatExcep) },
		{ "codec image too large", [&](auto&) { runCodec(garbage, [] { throw Veltra::Exception("Failed to create image (memory allocation failure)"); }); }, typeid(ImFormatExcep) },
		{ "mesh file", [&](auto&) { Veltra::Mesh::readFromFile(garbage, mesh); }, typeid(Veltra::VeltraException) },
		{ "OBJ", [&](auto&) { FileUtils::writeEntireFile(tmp.file("a.obj"), std::string("f 1 2 3\n")); loadOBJFile(tmp.file("a.obj"), mesh, 1, mats); }, typeid(OBJLoaderExcep) },
		{ "OBJ missing", [&](auto&) { loadOBJFile(missing, mesh, 1, mats); }, typeid(OBJLoaderExcep) },
		{ "PLY", [&](auto&) { loadPLYFile(garbage, mesh, 1); }, typeid(PLYLoaderExcep) },
		{ "STL", [&](auto&) { loadSTLFile(garbage, mesh, 1); }, typeid(STLLoaderExcep) },
		{ "glTF", [&](auto&) { loadGLTFFile(garbage, mesh, 1, mats); }, typeid(GLTFLoaderExcep) },
		{ "scene syntax", [&](auto&) { FileUtils::writeEntireFile(tmp.file("s.vls"), std::string("<scene><camera></scene>")); SceneParser().parseSceneFile(tmp.path(), tmp.file("s.vls")); }, typeid(Veltra::SceneParserExcep) },
		{ "scene missing", [&](auto&) { SceneParser().parseSceneFile(tmp.path(), missing); }, typeid(Veltra::SceneParserExcep) },
		{ "packed scene", [&](auto&) { VeltraScenePacker::unpackScene(garbage, tmp.file("unpacked")); }, typeid(VeltraScenePackerExcep) },
	};
	// EXPECT_EQ records a mismatch and goes on, so one run reports every family that is wrong. The
	// left side is a std::string, so the names are compared by content and not by pointer.
	for(const FamilyCase& c : cases)
		EXPECT_EQ(thrownClass([&] { c.run(tmp); }), c.promised.name()) << c.what;
}

TEST(ExceptionFamilies, OneHandlerAtTheEdgeCatchesEveryFamily)
{
	// What a program's edge relies on: the root catches each family with its own message.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { throw ImFormatExcep("codec"); }), "codec");
	// The second constructor argument does not show up in the text: the root sees "scene" and not
	// the 12.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { throw Veltra::SceneParserExcep("scene", 12); }), "scene");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { throw FileUtils::FileUtilsExcep("file"); }), "file");
	// This class is thrown without arguments, so the text comes from the class itself.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { throw Veltra::CancelledException(); }), "Cancelled");
}

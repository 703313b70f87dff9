/*
 * Runs checkSceneFile() on real paths and checks its exit code, error lines and summary lines. The
 * bundled scene shows the success path; other tests write small broken or odd scenes into a
 * temporary directory and expect the complaint to name the file and, where there is one, the line
 * and column. Many scene texts are put together from the fixture strings below, so adding or
 * moving a newline in a fixture changes the positions the tests look for.
 */
#include "console/SceneCheck.h"

#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace
{
// Compares whole lines, leading spaces included: "Mesh: 6" does not match "  Mesh: 6".
bool hasLine(const BufferedPrintOutput& out, const std::string& line)
{
	return std::find(out.lines.begin(), out.lines.end(), line) != out.lines.end();
}

// Gives failure messages the complete captured output, so a failed check shows what was printed.
std::string joined(const BufferedPrintOutput& out)
{
	std::string s;
	for(const std::string& line : out.lines)
		s += line + "\n";
	return s;
}

// UID 10, all on one line: placed before an element, it moves that element down by exactly one
// line.
const char* const MATERIAL = "<material><uid>10</uid><name>White</name><diffuse><albedo><constant><rgb><rgb>0.7 0.7 0.7</rgb>"
	"<gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n";
// Also a single line, with UID 20; the mesh is embedded, so no mesh file is needed.
const char* const TRIANGLE = "<mesh><uid>20</uid><name>Tri</name><embedded_2><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/>"
	"<t v=\"0 1 2\" m=\"0\"/><used_material_name>default</used_material_name></embedded_2></mesh>\n";

// With TRIANGLE and MATERIAL in the scene, the UIDs "20" and "10" resolve, while "21" or "11"
// leaves a dangling reference.
std::string model(const std::string& geometry_uid, const std::string& material_uid)
{
	return "<model2><uid>30</uid><name>Thing</name><geometry_uid>" + geometry_uid + "</geometry_uid><pos>0 0 0</pos>"
		"<materials><uid>" + material_uid + "</uid></materials></model2>\n";
}

// A scene file: the XML declaration and "<scene>" on lines 1 and 2, the body from line 3 on.
std::string sceneText(const std::string& body)
{
	return "<?xml version=\"1.0\"?>\n<scene>\n" + body + "</scene>\n";
}
}

TEST(SceneCheck, BundledExampleSceneReadsCompletely)
{
	const std::string path = std::string(VELTRA_SOURCE_DIR) + "/examples/cornell_box.vls";
	BufferedPrintOutput out, err;
	ASSERT_EQ(checkSceneFile(path, { FileUtils::getDirectory(path) }, out, err), 0) << joined(err);

	EXPECT_TRUE(err.lines.empty()) << joined(err);
	EXPECT_TRUE(hasLine(out, "  image size: 512 x 512"));
	EXPECT_TRUE(hasLine(out, "  Mesh: 6"));
	EXPECT_TRUE(hasLine(out, "  Object: 6"));
	EXPECT_TRUE(hasLine(out, "  Material: 4"));
}

TEST(SceneCheck, BrokenScenesFailWithFileLineAndWhatIsWrong)
{
	TestUtils::TempDir tmp("veltra_scenecheck");
	FileUtils::writeEntireFile(tmp.file("garbage.obj"), std::string("v 0 0 0\nf 1 2 x\n"));
	FileUtils::writeEntireFile(tmp.file("garbage.vlmesh"), std::string("not a mesh at all"));

	const struct { const char* what; std::string body; std::string message; std::string place; } cases[] = {
		{ "parse error", "\n<camera>\n\t<camera_type>fisheye</camera_type></camera>\n", "Unknown camera_type 'fisheye'", "line 5, column 3" },
		{ "missing material", std::string(TRIANGLE) + MATERIAL + model("20", "11"), "Failed to find material for UID 11", "line 5, column 2" },
		{ "missing geometry", std::string(MATERIAL) + "\n" + model("21", "10"), "Failed to find geometry for UID 21", "line 5, column 2" },
		{ "garbage OBJ file", std::string(MATERIAL) + "<mesh><uid>20</uid><name>M</name><external><path>garbage.obj</path></external></mesh>\n" +
			model("20", "10"), "\n  in file '" + tmp.file("garbage.obj") + "'", "line 4, column 2" },
		{ "garbage mesh file", std::string(MATERIAL) + "\n<mesh><uid>20</uid><name>M</name><external><path>garbage.vlmesh</path></external></mesh>\n" +
			model("20", "10"), "Error while reading mesh '" + tmp.file("garbage.vlmesh") + ": Invalid magic number.", "line 5, column 2" },
		{ "width 0", "\n<renderer_settings><width>0</width></renderer_settings>\n", "Image width must be at least 1, not 0.", "line 4, column 2" },
		{ "height -5", "<renderer_settings>\n<height>-5</height></renderer_settings>\n", "Image height must be at least 1, not -5.", "line 3, column 2" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::string path = tmp.file("broken.vls");
		FileUtils::writeEntireFile(path, sceneText(c.body));
		BufferedPrintOutput out, err;
		EXPECT_EQ(checkSceneFile(path, { tmp.path() }, out, err), 1);
		ASSERT_FALSE(err.lines.empty());
		// Other output may come before the error, so only the last entry is examined.
		const std::string& e = err.lines.back();
		// Searching backwards from position 0 can match only at the start, which makes this a
		// prefix test.
		EXPECT_EQ(e.rfind("Error: ", 0), 0u) << e;
		EXPECT_EQ(e.find("Excep"), std::string::npos) << e; // no exception class names
		EXPECT_NE(e.find(c.message), std::string::npos) << e;
		EXPECT_NE(e.find("at " + c.place + " of '" + path + "'"), std::string::npos) << e;
		EXPECT_TRUE(out.lines.empty()) << joined(out); // nothing on standard output for a failure
	}
}

TEST(SceneCheck, FilesThatAreNoSceneSayWhatAndWhere)
{
	TestUtils::TempDir tmp("veltra_scenecheck");
	const std::string fifo = tmp.file("pipe.vls");
	// A plain open of a pipe without a writer blocks, so a checker that did not refuse it by type
	// would hang here.
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
	const struct { const char* what; std::string name; std::string text; std::string error; } cases[] = {
		{ "syntax", "syntax.vls", "<?xml version=\"1.0\"?>\n<scene>\n  <camera>\n</scene>\n",
			"Error: XML syntax error: Start-end tags mismatch\n  at line 4, column 3 of '" + tmp.file("syntax.vls") + "':\n</scene>\n  ^" },
		{ "no element", "comment.vls", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n",
			"Error: No XML element found; the text ends\n  at line 3, column 1 of '" + tmp.file("comment.vls") + "':\n\n^" },
		{ "empty", "empty.vls", "", "Error: XML doc '" + tmp.file("empty.vls") + "' was empty." },
		{ "pipe", "pipe.vls", "", "Error: XML doc '" + fifo + "' is not a regular file (a pipe or a device); documents are read from files only." },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::string path = tmp.file(c.name);
		// Opening the pipe for writing would block as well, as nothing reads from it.
		if(path != fifo)
			FileUtils::writeEntireFile(path, c.text);
		BufferedPrintOutput out, err;
		EXPECT_EQ(checkSceneFile(path, { tmp.path() }, out, err), 1);
		// A message that spans several text lines is still one entry.
		ASSERT_EQ(err.lines.size(), 1u) << joined(err);
		EXPECT_EQ(err.lines[0], c.error);
	}
}

TEST(SceneCheck, WarningsNameFileLineAndColumn)
{
	TestUtils::TempDir tmp("veltra_scenecheck");
	const std::string path = tmp.file("warn.vls");
	FileUtils::writeEntireFile(path, sceneText("<camera>\n  <fov>40</fov></camera>\n"));
	BufferedPrintOutput out, err;
	// A warning alone leaves the scene usable, hence exit code 0.
	EXPECT_EQ(checkSceneFile(path, { tmp.path() }, out, err), 0);
	ASSERT_EQ(err.lines.size(), 1u);
	EXPECT_EQ(err.lines[0], "Warning: Unknown element 'fov' in 'scene/camera' at line 4, column 4 of '" + path + "' was ignored.");
}

TEST(SceneCheck, MissingSceneFileFailsNamingIt)
{
	BufferedPrintOutput out, err;
	EXPECT_EQ(checkSceneFile("/nonexistent/scene.vls", { "/nonexistent" }, out, err), 1);
	ASSERT_FALSE(err.lines.empty());
	EXPECT_NE(err.lines.back().find("/nonexistent/scene.vls"), std::string::npos) << joined(err);
}

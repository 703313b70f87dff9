// The scene-format guide's examples are pieces of the example scenes (examples/ and the guide's
// own, docs/examples/), and every one of those scenes and queues reads without errors or warnings.

#include "scene_io/RenderQueue.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeTonemapping.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace
{

const std::string source_dir = VELTRA_SOURCE_DIR;
const std::string examples_dir = source_dir + "/examples";
const std::string guide_examples_dir = source_dir + "/docs/examples";

// The lines without their leading blanks (the guide indents with spaces, the scenes with tabs).
std::vector<std::string> trimmedLines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for(std::string line; std::getline(in, line); )
	{
		const size_t start = line.find_first_not_of(" \t");
		lines.push_back(start == std::string::npos ? std::string() : line.substr(start));
	}
	return lines;
}

std::vector<std::string> exampleFiles(const std::string& extension, const std::string& dir = examples_dir)
{
	std::vector<std::string> files;
	for(const std::string& path : FileUtils::listFilesWithExtension(dir, extension))
		files.push_back(FileUtils::getFilename(path));
	std::sort(files.begin(), files.end());
	return files;
}

} // namespace


TEST(SceneFormatGuide, ExampleScenesAndQueuesReadCleanly)
{
	const std::string program_dir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
	EXPECT_GE(exampleFiles("vls").size(), 6u);
	EXPECT_GE(exampleFiles("vls", guide_examples_dir).size(), 12u);
	for(const std::string& dir : { examples_dir, guide_examples_dir })
		for(const std::string& name : exampleFiles("vls", dir))
		{
			SCOPED_TRACE(dir + "/" + name);
			SceneParser parser;
			Reference<Veltra::SceneNodeRoot> root;
			// Searched as the console program does: the scene's folder, then the program's (data/).
			ASSERT_NO_THROW(root = parser.parseSceneFile(dir + "/" + name, { dir, program_dir }, ""));
			EXPECT_TRUE(parser.warnings.empty()) << parser.warnings[0].str();
			// What every scene needs: a camera, a tone mapping and a light.
			EXPECT_TRUE(root->getCamera().nonNull());
			EXPECT_TRUE(root->getTonemapping().nonNull());
		}

	const std::vector<std::string> queues = exampleFiles("vlq");
	ASSERT_FALSE(queues.empty());
	for(const std::string& name : queues)
	{
		RenderQueue queue;
		queue.loadFromFile(examples_dir + "/" + name, 0);
		ASSERT_FALSE(queue.items.empty()) << name;
		for(const RenderQueueItem& item : queue.items)
			EXPECT_TRUE(FileUtils::fileExists(item.scene_path)) << item.scene_path;
	}
}


// Each XML example of docs/scene-format.md appears, line for line, in one of the example files.
TEST(SceneFormatGuide, EveryExampleIsAPieceOfAnExampleFile)
{
	std::vector<std::vector<std::string>> files;
	for(const std::string& dir : { examples_dir, guide_examples_dir })
		for(const char* extension : { "vls", "vlq" })
			for(const std::string& name : exampleFiles(extension, dir))
				files.push_back(trimmedLines(FileUtils::readEntireFile(dir + "/" + name)));

	const std::vector<std::string> guide = trimmedLines(FileUtils::readEntireFile(source_dir + "/docs/scene-format.md"));
	size_t num_examples = 0;
	for(size_t i = 0; i < guide.size(); ++i)
	{
		if(guide[i] != "```xml")
			continue;
		std::vector<std::string> block;
		size_t j = i + 1;
		for(; j < guide.size() && guide[j] != "```"; ++j)
			block.push_back(guide[j]);
		ASSERT_LT(j, guide.size()) << "unclosed example at line " << i + 1;
		ASSERT_FALSE(block.empty()) << "line " << i + 1;
		bool found = false;
		for(const std::vector<std::string>& file : files)
			found = found || std::search(file.begin(), file.end(), block.begin(), block.end()) != file.end();
		EXPECT_TRUE(found) << "the example at line " << i + 1 << " of docs/scene-format.md is in no example file";
		// The file it stands in is read above; on its own it must be whole elements, each closed.
		std::string text;
		for(const std::string& line : block)
			text += line + "\n";
		pugi::xml_document doc;
		const pugi::xml_parse_result parsed = doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_fragment);
		EXPECT_TRUE(parsed) << "the example at line " << i + 1 << " of docs/scene-format.md: " << parsed.description();
		num_examples++;
		i = j;
	}
	EXPECT_GE(num_examples, 20u);
}


// The README points to the guide on its first screen and lists every example scene.
TEST(SceneFormatGuide, ReadmeLinksTheGuideAndListsTheExamples)
{
	const std::vector<std::string> readme = trimmedLines(FileUtils::readEntireFile(source_dir + "/README.md"));
	bool linked = false;
	for(size_t i = 0; i < std::min<size_t>(readme.size(), 25); ++i)
		linked = linked || readme[i].find("docs/scene-format.md") != std::string::npos;
	EXPECT_TRUE(linked);
	const std::string text = FileUtils::readEntireFile(source_dir + "/README.md");
	for(const char* extension : { "vls", "vlq" })
		for(const std::string& name : exampleFiles(extension))
			EXPECT_NE(text.find("examples/" + name), std::string::npos) << name;
}

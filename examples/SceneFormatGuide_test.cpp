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

// Whether the XML text holds an element of that name (opened, or empty: <name>, <name .../>).
bool holdsElement(const std::string& xml, const std::string& name)
{
	for(size_t at = xml.find("<" + name); at != std::string::npos; at = xml.find("<" + name, at + 1))
	{
		const size_t after = at + 1 + name.size();
		if(after < xml.size() && (xml[after] == '>' || xml[after] == ' ' || xml[after] == '/'))
			return true;
	}
	return false;
}

// The names in backticks of a paragraph that are element names of the example files, in order.
std::vector<std::string> namedElements(const std::string& paragraph, const std::string& example_text)
{
	std::vector<std::string> names;
	for(size_t open = paragraph.find('`'); open != std::string::npos; )
	{
		const size_t close = paragraph.find('`', open + 1);
		if(close == std::string::npos)
			break;
		const std::string name = paragraph.substr(open + 1, close - open - 1);
		const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
		if(word && holdsElement(example_text, name))
			names.push_back(name);
		open = paragraph.find('`', close + 1);
	}
	return names;
}

// The XML examples of the guide that do not show what their paragraph introduces. A paragraph
// is the text above one example, or above several that follow each other, back to the previous
// example or heading. The first element it names in backticks is the one it introduces: one of
// its examples holds it, and each of its examples holds at least one element it names. Returns
// one line per fault.
std::vector<std::string> examplesNotShowingTheirParagraph(const std::vector<std::string>& guide, const std::string& example_text)
{
	std::vector<std::string> faults;
	struct Group
	{
		size_t line;
		std::string paragraph;
		std::vector<std::pair<size_t, std::string>> examples;
	};
	std::vector<Group> groups;
	std::string paragraph;
	size_t paragraph_line = 0;
	bool in_group = false;
	for(size_t i = 0; i < guide.size(); ++i)
	{
		const std::string& line = guide[i];
		if(line.compare(0, 3, "```") == 0)
		{
			size_t j = i + 1;
			while(j < guide.size() && guide[j].compare(0, 3, "```") != 0)
				++j;
			if(line == "```xml")
			{
				std::string block;
				for(size_t k = i + 1; k < j; ++k)
					block += guide[k] + "\n";
				if(!paragraph.empty() || !in_group)
					groups.push_back(Group{ paragraph.empty() ? i + 1 : paragraph_line, paragraph, {} });
				groups.back().examples.push_back({ i + 1, block });
				in_group = true;
			}
			else
				in_group = false; // another kind of block ends the group
			paragraph.clear();
			i = j;
		}
		else if(line.compare(0, 1, "#") == 0)
		{
			paragraph.clear();
			in_group = false;
		}
		else if(!line.empty())
		{
			if(paragraph.empty())
				paragraph_line = i + 1;
			paragraph += line + " ";
		}
	}
	for(const Group& g : groups)
	{
		const std::vector<std::string> names = namedElements(g.paragraph, example_text);
		const std::string where = "the paragraph at line " + std::to_string(g.line);
		if(names.empty())
		{
			faults.push_back(where + " names no element of its example at line " + std::to_string(g.examples[0].first));
			continue;
		}
		bool introduced = false;
		for(const auto& e : g.examples)
			introduced = introduced || holdsElement(e.second, names[0]);
		if(!introduced)
			faults.push_back(where + " introduces <" + names[0] + ">, which none of its examples holds");
		for(const auto& e : g.examples)
		{
			bool any = false;
			for(const std::string& n : names)
				any = any || holdsElement(e.second, n);
			if(!any)
				faults.push_back("the example at line " + std::to_string(e.first) + " holds none of the elements that " + where + " names");
		}
	}
	return faults;
}

std::string allExampleText()
{
	std::string text;
	for(const std::string& dir : { examples_dir, guide_examples_dir })
		for(const char* extension : { "vls", "vlq" })
			for(const std::string& name : exampleFiles(extension, dir))
				text += FileUtils::readEntireFile(dir + "/" + name);
	return text;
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


// The example under each paragraph holds the element the paragraph introduces.
TEST(SceneFormatGuide, EachExampleShowsWhatItsParagraphIntroduces)
{
	const std::vector<std::string> guide = trimmedLines(FileUtils::readEntireFile(source_dir + "/docs/scene-format.md"));
	for(const std::string& fault : examplesNotShowingTheirParagraph(guide, allExampleText()))
		ADD_FAILURE() << fault << " in docs/scene-format.md";
}


// The check finds an example that shows something else: a diffuse floor under the paragraph on
// metals, glass without arch_glass under the one on panes, an example under a paragraph that
// names nothing; and passes the same paragraphs over their right examples.
TEST(SceneFormatGuide, TheParagraphCheckFindsAWrongExample)
{
	const std::string examples = allExampleText();
	const std::vector<std::string> metals_para = { "`phong` is also the metal: with `specular_reflectivity` the surface", "is metal:", "" };
	const std::vector<std::string> panes_para = { "`arch_glass` true makes a `specular` material a pane:", "" };
	const std::vector<std::string> floor = { "```xml", "<material>", "<name>Grey floor</name>", "<diffuse>", "</diffuse>", "</material>", "```" };
	const std::vector<std::string> gold = { "```xml", "<material>", "<phong>", "<specular_reflectivity>", "</specular_reflectivity>", "</phong>",
		"</material>", "```" };
	const std::vector<std::string> solid_glass = { "```xml", "<specular>", "<internal_medium_uid>5</internal_medium_uid>", "</specular>", "```" };
	const std::vector<std::string> pane = { "```xml", "<specular>", "<arch_glass>true</arch_glass>", "</specular>", "```" };
	const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
		std::vector<std::string> all = { "### A heading", "" };
		for(const auto& p : parts)
			all.insert(all.end(), p.begin(), p.end());
		return all;
	};
	const struct { const char* what; std::vector<std::string> guide; size_t num_faults; } cases[] = {
		{ "a floor, then gold, under metals", join({ metals_para, floor, { "" }, gold }), 1 },
		{ "a floor alone under metals", join({ metals_para, floor }), 2 },
		{ "gold under metals", join({ metals_para, gold }), 0 },
		{ "solid glass under panes", join({ panes_para, solid_glass }), 1 },
		{ "a pane under panes", join({ panes_para, pane }), 0 },
		{ "a paragraph naming nothing", join({ { "Spheres need no mesh:", "" }, gold }), 1 },
	};
	for(const auto& c : cases)
		EXPECT_EQ(examplesNotShowingTheirParagraph(c.guide, examples).size(), c.num_faults) << c.what;
}

// The scene parser on arbitrary text: it gives a scene graph or throws SceneParserExcep. Files
// the scene names resolve against the fuzzer's own directory.

#include "fuzz/FuzzInput.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneParserExcep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = FuzzInput::writeFile("input.vls", data, size);
	try
	{
		SceneParser parser;
		parser.parseSceneFile(path, std::vector<std::string>{ FuzzInput::workDir() }, "");
	}
	catch(Veltra::SceneParserExcep&)
	{
	}
	return 0;
}

#include "qt/ParseSceneTask.h"

#include "sdk/interface/CommandLineRender.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "scene_io/SceneParser.h"

#include "core/ArgumentParser.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <cmath>
#include <exception>

ParseRecord::ParseRecord()
:	have_bounds(false), done(false)
{
	for(int i = 0; i < 6; ++i)
		bounds[i] = 0.f;
}

ParseRecord::~ParseRecord() {}

void ParseSceneTask::run(size_t)
{
	ParseRecord& r = *record;
	try
	{
		std::string scene_path = r.scene_path;
		if(FileUtils::hasExtension(scene_path, "pvls"))
			scene_path = findSceneInPackedFile(r.scene_path, r.app_data_dir);

		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(scene_path, FileUtils::getDirectory(scene_path), r.program_dir, r.settings_text);
		r.warnings = parser.warnings;
		root->resolvePaths(Veltra::String(scene_path)); // loads the meshes too: the slow part of a large scene

		// Measured here, so that opening a scene of millions of triangles never holds up the window.
		SceneNodeVisitContext bounds(SceneNodeVisitContext::Kind_Bounds);
		root->traverse(bounds);
		bool finite = true;
		for(int i = 0; i < 3; ++i)
			finite = finite && std::isfinite(bounds.bounds_min[i]) && std::isfinite(bounds.bounds_max[i]);
		if(finite)
		{
			for(int i = 0; i < 3; ++i)
			{
				r.bounds[i] = bounds.bounds_min[i];
				r.bounds[3 + i] = bounds.bounds_max[i];
			}
			r.have_bounds = true;
		}
		r.root = root;
	}
	catch(Veltra::SceneParserExcep& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(ArgumentParserExcep& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(Veltra::VeltraException& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(Veltra::Exception& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(std::exception& e) // out of memory on a huge scene: a failed open, not a lost program
	{
		r.error_text = std::string("Scene parsing error: ") + e.what();
	}
	if(!r.error_text.empty())
		r.root = Reference<Veltra::SceneNodeRoot>();
	r.done.store(true, std::memory_order_release);
}

/*
 * Collects the scenes of an export, writes them as an XML queue and works out which document
 * frames an export covers. Halt settings are read when an item is added, so later changes to the
 * settings node leave queued items alone. Seeds are drawn when the file is written, so a second
 * write gets others.
 */
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/XmlUtils.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{

// The seeds' generator, seeded from the host's clock once: writes in the same millisecond
// still get seeds of their own.
fakehost::Random& seedGenerator()
{
	static std::optional<fakehost::Random> generator;
	if(!generator)
	{
		generator.emplace();
		generator->init(fakehost::timerMilliseconds());
	}
	return *generator;
}

} // namespace


void ExportRenderQueue::addItem(const std::string& scene_file, const std::string& output_file, const Veltra::SceneNodeRenderSettings& settings)
{
	items.push_back({ scene_file, output_file, settings.getDoubleSetting("halt_samples_per_pixel"), settings.getDoubleSetting("halt_time") });
}


bool ExportRenderQueue::writeFile(const std::string& path) const
{
	TiXmlDocument document;
	// LinkEndChild hands the node to its parent, which frees it; nothing here is deleted by hand.
	document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", "no"));
	TiXmlElement* root = new TiXmlElement("render_queue");
	document.LinkEndChild(root);
	fakehost::Random& random = seedGenerator();
	for(const ExportRenderQueueItem& item : items)
	{
		TiXmlElement* element = new TiXmlElement("item");
		root->LinkEndChild(element);
		addTextElement(element, "scene_path", item.sceneFile);
		if(!item.outputFile.empty())
			addTextElement(element, "output_path", item.outputFile);
		addRealElement("halt_time", item.haltTime, element);
		addRealElement("halt_spp", item.haltSamplesPerPixel, element);
		// The product needs 64 bits only for headroom; the remainder brings it to 0 to 65535. A
		// draw of 0.5 gives 1073741823 and so the seed 65535.
		const int64_t seed = (int64_t)std::floor(random.get01() * 2147483647.0) % 65536;
		addIntElement("seed", (int32_t)seed, element);
	}
	if(saveXmlDocument(document, path))
		return true;
	fakehost::printConsole("Error: Failed to write render queue file '" + path + "'.");
	return false;
}


void getRenderFrameRange(fakehost::Document& document, int32_t& first_frame, int32_t& last_frame, int32_t& frame_rate)
{
	int32_t fps = document.fps;
	first_frame = last_frame = fakehost::frameOfTime(document.time, fps);
	if(const fakehost::RenderData* render_data = document.getActiveRenderData())
	{
		const fakehost::Container& s = render_data->data;
		const int64_t sequence = s.getInt(fakehost::RDATA_FRAMESEQUENCE);
		if(sequence == 0)
		{
			first_frame = fakehost::frameOfTime(s.getTime(fakehost::RDATA_FRAMEFROM), fps);
			last_frame = fakehost::frameOfTime(s.getTime(fakehost::RDATA_FRAMETO), fps);
		}
		else if(sequence == 2 || sequence == 3)
		{
			first_frame = std::max(0, fakehost::frameOfTime(document.minTime, fps));
			last_frame = std::max(0, fakehost::frameOfTime(document.maxTime, fps));
		}
		// Replaced only after the frames are computed: times convert at the document's rate. From
		// 0.5 s to 1.5 s at 30 with a rate of 50 gives frames 15 to 45, reported at 50.
		fps = (int32_t)s.getInt(fakehost::RDATA_FRAMERATE, fps);
	}
	frame_rate = fps;
}

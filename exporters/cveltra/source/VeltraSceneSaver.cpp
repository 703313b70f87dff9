#include "exporters/cveltra/source/VeltraSceneSaver.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"

#include "sdk/VeltraException.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

int32_t VeltraSceneSaver::save(const std::string& file_name, fakehost::Document& document, int32_t)
{
	if(file_name.empty())
		return fakehost::FILEERROR_OPEN;
	std::error_code ec;
	const bool existed = std::filesystem::exists(file_name, ec);

	int32_t width = 640, height = 480;
	if(const fakehost::RenderData* render_data = document.getActiveRenderData())
	{
		width = (int32_t)render_data->data.getInt(fakehost::RDATA_XRES, 640);
		height = (int32_t)render_data->data.getInt(fakehost::RDATA_YRES, 480);
	}
	const int32_t frame = fakehost::frameOfTime(document.time, document.fps);

	ExportRenderQueue queue;
	// The host's export menu calls here: an exception would end the host. The export fails
	// with its reason on the console instead.
	std::string reason;
	try
	{
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, true, nullptr);
		exporter.exportScene(&document, frame, frame, document.fps, false, false, 1, file_name, std::string(), width, height, false, false, &queue,
			nullptr, -1);
	}
	catch(const Veltra::Exception& e)
	{
		reason = e.what();
	}
	catch(const std::bad_alloc&)
	{
		reason = "there is not enough memory to export the scene";
	}
	catch(const std::exception& e)
	{
		reason = e.what();
	}
	catch(...)
	{
		reason = "an unknown error ended the export";
	}
	if(reason.empty() && !queue.items.empty())
		return fakehost::FILEERROR_NONE;
	// Nothing was written in full: a scene file this export made is not left behind.
	if(queue.items.empty() && !existed && std::filesystem::exists(file_name, ec))
		std::filesystem::remove(file_name, ec);
	try
	{
		fakehost::printConsole("Error: Failed to write scene file '" + file_name + "'" + (reason.empty() ? std::string(".") : ": " + reason));
	}
	catch(...)
	{
		// A host whose console fails still gets the file error.
	}
	return fakehost::FILEERROR_WRITE;
}

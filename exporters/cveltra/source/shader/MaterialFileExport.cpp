#include "exporters/cveltra/source/shader/MaterialFileExport.h"

#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "core/Exception.h"

#include <filesystem>
#include <system_error>

std::string materialArchivePath(const std::string& chosen)
{
	return std::filesystem::path(chosen).replace_extension("pvlm").string();
}


std::string materialFilePath(const std::string& plugin_folder, const std::string& archive_path)
{
	const std::filesystem::path name = std::filesystem::path(archive_path).filename().replace_extension("vlm");
	return (std::filesystem::path(plugin_folder) / "materials" / name).string();
}


bool exportMaterialFromButton(fakehost::Material& material)
{
	std::string chosen;
	if(!fakehost::fileSelect(chosen, fakehost::FILESELECTTYPE_ANYTHING, fakehost::SELECT_SAVE, std::string()))
	{
		fakehost::messageBox("VLM Export canceled by user.", fakehost::BOX_EXCLAMATION);
		return false;
	}
	const std::string archive = materialArchivePath(chosen);

	std::string plugin_folder;
	try
	{
		plugin_folder = getPluginWorkFolder();
	}
	catch(Veltra::Exception& e)
	{
		fakehost::messageBox("Cannot find the folder for exported materials: " + e.what(), fakehost::BOX_EXCLAMATION);
		return false;
	}
	const std::string file = materialFilePath(plugin_folder, archive);
	fakehost::printConsole(archive);
	fakehost::printConsole(file);

	const std::string folder = std::filesystem::path(file).parent_path().string();
	std::error_code ec;
	if(!std::filesystem::is_directory(folder, ec) && !fakehost::createDirectory(folder))
	{
		fakehost::messageBox("Cannot create the folder '" + folder + "'.", fakehost::BOX_EXCLAMATION);
		return false;
	}

	VeltraSceneExporter exporter(4, true, nullptr);
	// A material file that was not written is not packed: the packer would find none, or an
	// old one.
	if(!exporter.exportMaterialFile(material.document, &material, file))
		return false;
	// The packer's failures (no renderer directory, a program that cannot start) are on the
	// console; the material file stays in the plug-in folder.
	runPackScript(file, archive);
	return true;
}

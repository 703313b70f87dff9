/*
 * Hands out one shared UI value per scene node, kept in nodeMap under the node's UID, and writes
 * materials to disk. Materials and media share that map, so a value found there is checked for its
 * type before it is returned. The file methods are static and leave the map alone; a failed save
 * is shown in a message box, while a materials directory that cannot be made raises an exception.
 */
#include "qt/UIMaterialWindowManager.h"

#include "qt/FileDialogs.h"
#include "qt/controls/QtUtils.h"
#include "qt/UIMaterial.h"
#include "qt/UIMedium.h"
#include "scene_io/MaterialIO.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QDir>
#include <QSettings>

using namespace Veltra;

namespace
{

const char* const last_dir_key = "mainwindow/lastVLMOpenedDir";

const char* const vlm_filter = "Veltra Material (*.vlm)";
const char* const pvlm_filter = "Packed Veltra Material (*.pvlm)";
const char* const vlm_v3_filter = "Veltra Material, version 3.x compatible (*.vlm)";
const char* const pvlm_v3_filter = "Packed Veltra Material, version 3.x compatible (*.pvlm)";

} // namespace


UIMaterialWindowManager::UIMaterialWindowManager() {}


UIMaterialWindowManager::~UIMaterialWindowManager() {}


UIMaterialWindowManager* UIMaterialWindowManager::getInstance()
{
	// The qualified name reaches the base class's accessor, which this function hides;
	// unqualified, it would call itself.
	return isNull() ? nullptr : &Singleton<UIMaterialWindowManager>::getInstance();
}


UINodeRef UIMaterialWindowManager::getOrCreateUINode(const SceneNodeRef& node)
{
	if(node.isNull())
		return UINodeRef();

	const auto found = nodeMap.find(node->getUID());
	// A hit settles the request: a value of another type, such as a medium's 1, gives null and is
	// not replaced.
	if(found != nodeMap.end())
		return found->second.nonNull() && found->second->getType() == 0 ? found->second : UINodeRef();

	UINodeRef value;
	// static_cast checks nothing at run time, so the node type has to be tested before each cast.
	if(node->getNodeType() == SceneNodeType_Material)
		value = new UIMaterial(static_cast<const SceneNodeMaterial&>(*node).material, /*background=*/false);
	else if(node->getNodeType() == SceneNodeType_BackgroundSettings)
		value = new UIMaterial(static_cast<const SceneNodeBackgroundSettings&>(*node).background_material, /*background=*/true);
	else
		return UINodeRef();

	// Nodes of other types have returned by now, so no null entry is left under their UID.
	nodeMap[node->getUID()] = value;
	return value;
}


UINodeRef UIMaterialWindowManager::getOrCreateUIMedium(const SceneNodeRef& node)
{
	if(node.isNull())
		return UINodeRef();

	const auto found = nodeMap.find(node->getUID());
	if(found != nodeMap.end())
		return found->second.nonNull() && found->second->getType() == 1 ? found->second : UINodeRef();

	// Only a medium node holds a medium.
	if(node->getNodeType() != SceneNodeType_Medium)
		return UINodeRef();

	const MediumRef& medium = static_cast<const SceneNodeMedium&>(*node).medium;
	// A medium node without a medium still gets a value, a default UIMedium, which is stored like
	// the others.
	const UINodeRef value = medium.nonNull() ? new UIMedium(medium) : new UIMedium();
	nodeMap[node->getUID()] = value;
	return value;
}


void UIMaterialWindowManager::clearNodes()
{
	// The next request for any UID builds a fresh value from the node.
	nodeMap.clear();
}


std::string UIMaterialWindowManager::getMaterialsDirectory(const std::string& app_data_dir)
{
	const std::string dir = FileUtils::join(app_data_dir, "materials");
	if(!FileUtils::fileExists(dir))
	{
		try
		{
			FileUtils::createDir(dir);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			// Rethrown as the program's own type, so callers need not know the file layer's
			// exception.
			throw Veltra::Exception(e.what());
		}
	}
	return dir;
}


std::string UIMaterialWindowManager::saveMaterialToFile(QWidget* parent, const SceneNodeRef& material_node, const std::string& suggested_path,
	bool ask_for_path)
{
	if(material_node.isNull())
		return "";

	QSettings settings("Brusk Technologies", "Veltra Renderer");
	std::string path = suggested_path;
	// Stays 0 unless a version-3.x filter is picked, so a save without the dialog does not ask for
	// the compatible form.
	int compat_version = 0;
	if(ask_for_path)
	{
		QString selected_filter = vlm_filter;
		if(!FileUtils::hasExtension(suggested_path, "vlm") && FileUtils::hasExtension(suggested_path, "pvlm"))
			selected_filter = pvlm_filter;

		// A suggested path comes first, then the last directory used, then the home directory.
		const QString start = !suggested_path.empty() ? QtUtils::toQString(suggested_path) : settings.value(last_dir_key, QDir::homePath()).toString();
		const QString filters = QString(vlm_filter) + ";;" + pvlm_filter + ";;" + vlm_v3_filter + ";;" + pvlm_v3_filter;
		path = QtUtils::toStdString(FileDialogs::getSaveFileName(parent, tr("Save Material As..."), start, filters, &selected_filter));
		// The dialog writes the chosen filter back through the pointer. The extension could not
		// replace it, since both forms of a format end alike.
		compat_version = (selected_filter == vlm_v3_filter || selected_filter == pvlm_v3_filter) ? 3 : 0;
	}
	// Covers a cancelled dialog as well as an empty suggested path when no dialog was asked for.
	if(path.empty())
		return "";

	// Stored before the write, so a failed save also sets where the next dialog starts.
	settings.setValue(last_dir_key, QtUtils::toQString(FileUtils::getDirectory(path)));

	try
	{
		MaterialIO::saveMaterialFile(path, material_node, compat_version);
	}
	catch(Veltra::Exception& e) // also the scene writer's VeltraException
	{
		QtUtils::showErrorMessage(std::string(e.what()), parent);
		return "";
	}
	return path;
}

/*
 * Keeps one editable value per scene node in nodeMap and one open editor window per texture or
 * shader object, and turns edits in those windows into change notices. The getOrCreate functions
 * fill the map; the editors then change the shared values in place. An editor's change signal ends
 * in textureShaderChanged, which marks the node's value dirty and emits nodeChanged for listeners
 * to act on. The two entry lists mirror the open windows: opening appends an entry, and the
 * window's destroyed signal removes it. Saving a material works from the scene node itself and
 * touches none of this state.
 */
#include "qt/nodemodel/UIMaterialWindowManager.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/editors/ShaderEditorDialog.h"
#include "qt/editors/TextureControl2.h"
#include "qt/editors/TextureEditorDialog.h"
#include "qt/controls/QtUtils.h"
#include "qt/nodemodel/UIMaterial.h"
#include "qt/nodemodel/UIMedium.h"
#include "scene_io/MaterialIO.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QDir>
#include <QSettings>
#include <QSignalBlocker>

using namespace Veltra;

namespace
{

const char* const last_dir_key = "mainwindow/lastVLMOpenedDir";

// These texts are also compared with the filter the save dialog hands back, so each must stay
// distinct and go into the dialog's list unaltered.
const char* const vlm_filter = "Veltra Material (*.vlm)";
const char* const pvlm_filter = "Packed Veltra Material (*.pvlm)";
const char* const vlm_v3_filter = "Veltra Material, version 3.x compatible (*.vlm)";
const char* const pvlm_v3_filter = "Packed Veltra Material, version 3.x compatible (*.pvlm)";

const int cascade_step = 20;

// Where a new window goes: its restored position, moved 20 pixels right and down while a window
// of its kind already stands exactly there.
template <class Entry>
QPoint cascadedPosition(QPoint pos, const QList<Entry*>& entries)
{
	// A move can land on another window, so the scan starts again after each one. With windows at
	// (100,100) and (120,120), a request for (100,100) goes to (120,120) and then to (140,140). It
	// ends because each move goes further right and down and the list is finite.
	bool moved = true;
	while(moved)
	{
		moved = false;
		for(const Entry* e : entries)
			if(e->window->pos() == pos)
			{
				pos += QPoint(cascade_step, cascade_step);
				moved = true;
				break;
			}
	}
	return pos;
}

std::string editorTitle(const char* kind, const std::map<SceneNodeUID, UINodeRef>& nodes, SceneNodeUID material_uid,
	UIChannelType channel_type)
{
	// Looked up with find, because operator[] would insert a null value for an unknown UID, and
	// getOrCreateUINode would then return null for that node from then on. An unknown UID just
	// gives a title without a name.
	const auto found = nodes.find(material_uid);
	const std::string name = found != nodes.end() && found->second.nonNull() ? found->second->name : std::string();
	return std::string(kind) + name + " [" + getChannelTypeName(channel_type) + "]";
}

} // namespace


UIMaterialWindowManager::UIMaterialWindowManager() {}


UIMaterialWindowManager::~UIMaterialWindowManager()
{
	// Windows still open outlive the manager (Qt drops their connections to it).
	qDeleteAll(texture_editors);
	qDeleteAll(shader_editors);
}


TextureEditorDialog* UIMaterialWindowManager::openTextureEditor(const UITextureRef& texture, QWidget* /*parent*/, UIChannelType channel_type,
	SceneNodeUID material_uid, const UIParamUnits& units)
{
	// Editors are matched by texture object, not by content, so two equal textures get two
	// windows. A window that is already open keeps the channel, UID and units of the request that
	// made it.
	for(TextureEditorEntry* e : texture_editors)
		if(e->texture.getPointer() == texture.getPointer())
		{
			e->window->show();
			e->window->raise();
			return e->window;
		}

	TextureEditorDialog* window = new TextureEditorDialog(nullptr, channel_type, material_uid, units);
	window->setWindowTitle(QString::fromStdString(editorTitle("Texture Editor: ", nodeMap, material_uid, channel_type)));
	// The texture is set before textureChanged is connected, so filling the window does not mark
	// the node as edited.
	window->textureControl->setTexture(texture, channel_type, units);
	window->setAttribute(Qt::WA_DeleteOnClose);
	connect(window, &QObject::destroyed, this, &UIMaterialWindowManager::textureEditorDestroyed);
	// The cast picks the two-argument overload of the slot.
	connect(window, &TextureEditorDialog::textureChanged, this,
		static_cast<void (UIMaterialWindowManager::*)(UIChannelType, SceneNodeUID)>(&UIMaterialWindowManager::textureShaderChanged));
	connect(window, &TextureEditorDialog::reloadTexture, this, &UIMaterialWindowManager::textureEditorReloadRequested);

	// Placed before its entry is appended; otherwise the window would meet itself in the list and
	// be shifted one step for nothing.
	window->move(cascadedPosition(window->pos(), texture_editors));
	window->show();

	// The entry's reference keeps the texture alive, so its address cannot be reused by another
	// texture and the pointer comparison above stays reliable.
	texture_editors.append(new TextureEditorEntry{ texture, window });
	return window;
}


ShaderEditorDialog* UIMaterialWindowManager::openShaderEditor(const UIShaderRef& shader, QWidget* /*parent*/, UIChannelType channel_type,
	SceneNodeUID material_uid)
{
	for(ShaderEditorEntry* e : shader_editors)
		if(e->shader.getPointer() == shader.getPointer())
		{
			e->window->show();
			e->window->raise();
			return e->window;
		}

	ShaderEditorDialog* window = new ShaderEditorDialog(nullptr, channel_type, material_uid);
	window->setWindowTitle(QString::fromStdString(editorTitle("Shader Editor: ", nodeMap, material_uid, channel_type)));
	window->shader = shader;
	if(shader.nonNull())
	{
		// Filling the controls would otherwise send change signals as if the user had edited the
		// shader. The blockers end with their scopes, so the window signals normally once it is
		// filled.
		const QSignalBlocker window_blocker(window);
		window->wavelengthDependentCheckBox->setVisible(shader->wavelengthDependentAllowed);
		{
			const QSignalBlocker blocker(window->wavelengthDependentCheckBox);
			window->wavelengthDependentCheckBox->setChecked(shader->wavelengthDependent);
		}
		{
			const QSignalBlocker blocker(window->shaderEdit);
			window->shaderEdit->setPlainText(QString::fromStdString(shader->code));
		}
		window->rebuildParameterControls();
	}
	window->setAttribute(Qt::WA_DeleteOnClose);
	connect(window, &QObject::destroyed, this, &UIMaterialWindowManager::shaderEditorDestroyed);
	connect(window, &ShaderEditorDialog::shaderChanged, this,
		static_cast<void (UIMaterialWindowManager::*)(UIChannelType, SceneNodeUID, bool)>(&UIMaterialWindowManager::textureShaderChanged));

	window->move(cascadedPosition(window->pos(), shader_editors));
	window->show();

	shader_editors.append(new ShaderEditorEntry{ shader, window });
	return window;
}


void UIMaterialWindowManager::closeAllEditorWindows()
{
	// Disconnected first, so that the destroyed slots leave the lists alone while they are emptied.
	while(!texture_editors.isEmpty())
	{
		// Taken out of the list before the window closes, so nothing that walks the list meanwhile
		// meets an entry about to be freed.
		TextureEditorEntry* e = texture_editors.takeFirst();
		disconnect(e->window, &QObject::destroyed, this, &UIMaterialWindowManager::textureEditorDestroyed);
		e->window->close();
		delete e;
	}
	while(!shader_editors.isEmpty())
	{
		ShaderEditorEntry* e = shader_editors.takeFirst();
		disconnect(e->window, &QObject::destroyed, this, &UIMaterialWindowManager::shaderEditorDestroyed);
		// The scene goes away: a code edit still waiting must not be applied to it on close.
		e->window->discardPendingCodeEdit();
		e->window->close();
		delete e;
	}
}


void UIMaterialWindowManager::updateEditorWindows(UITextureRef tex)
{
	// A null tex would otherwise match an editor opened without a texture.
	if(tex.isNull())
		return;
	for(TextureEditorEntry* e : texture_editors)
		if(e->texture.getPointer() == tex.getPointer())
		{
			TextureControl2* control = e->window->textureControl;
			// Copies: setTexture replaces the control's own members.
			const UITextureRef current = control->getTexture();
			const UIParamUnits units = control->getUnits();
			// Setting the same texture object again makes the control read its changed values,
			// while channel and units stay as they were.
			control->setTexture(current, control->getChannelType(), units);
		}
}


void UIMaterialWindowManager::textureShaderChanged(UIChannelType channelType, SceneNodeUID uid)
{
	textureShaderChanged(channelType, uid, false);
}


void UIMaterialWindowManager::textureShaderChanged(UIChannelType channelType, SceneNodeUID uid, bool shared_shader_change)
{
	const auto found = nodeMap.find(uid);
	if(found != nodeMap.end() && found->second.nonNull())
	{
		// The map also holds media and camera values, so the type number must be tested before the
		// cast to UIMaterial.
		UINode& node = *found->second;
		if(node.getType() == 0)
		{
			UIMaterial& material = static_cast<UIMaterial&>(node);
			// Flags are only added, so earlier unhandled changes stay marked. Any edit sets 1; an
			// enabled displacement adds 4, giving 5 from a clean state, and an enabled emission or
			// base emission adds 2, giving 3. A disabled channel leaves just 1.
			material.dirtyFlags |= 1;
			if(channelType == ChannelDisplacement)
			{
				if(material.displacement.nonNull() && material.displacement->enabled)
					material.dirtyFlags |= 4;
			}
			else if(channelType == ChannelEmission)
			{
				if(material.emission.nonNull() && material.emission->enabled)
					material.dirtyFlags |= 2;
			}
			else if(channelType == ChannelBaseEmission)
			{
				if(material.baseEmission.nonNull() && material.baseEmission->enabled)
					material.dirtyFlags |= 2;
			}
			else if(channelType == ChannelRoughness)
				material.exponent = UIWavelengthIndependentParamRef(); // the roughness alone defines the channel now
		}
		else if(node.getType() == 1)
			node.dirtyFlags |= 1;
	}

	// Several shader editors of one material can show the same shared shader. The others rebuild
	// their parameter controls; the sender is skipped because the change came from it.
	if(shared_shader_change)
		for(ShaderEditorEntry* e : shader_editors)
			if(e->window->mat_uid == uid && e->window != sender())
			{
				// Keeps the rebuild from sending shaderChanged back into this slot.
				const QSignalBlocker blocker(e->window);
				e->window->rebuildParameterControls();
			}

	// Emitted last, so that listeners find the flags already set. It is sent for a UID without a
	// value too.
	emit nodeChanged(uid);
}


void UIMaterialWindowManager::textureEditorDestroyed(QObject* obj)
{
	// QObject emits destroyed from its own destructor, when the dialog part of obj is already
	// gone. The pointer may therefore be compared but not cast down or used as a dialog.
	for(int i = 0; i < texture_editors.size(); ++i)
		if(static_cast<QObject*>(texture_editors[i]->window) == obj)
		{
			// Removing the entry also drops its hold on the texture. The loop must end here, since
			// the indexes have shifted.
			delete texture_editors.takeAt(i);
			return;
		}
}


void UIMaterialWindowManager::shaderEditorDestroyed(QObject* obj)
{
	for(int i = 0; i < shader_editors.size(); ++i)
		if(static_cast<QObject*>(shader_editors[i]->window) == obj)
		{
			delete shader_editors.takeAt(i);
			return;
		}
}


void UIMaterialWindowManager::textureEditorReloadRequested(UIChannelType channel_type, SceneNodeUID mat_uid, const std::string& tex_path)
{
	// Sent before the node change, so that directly connected caches have dropped the old image by
	// the time the node is rebuilt.
	emit resourceInvalidated(tex_path);
	textureShaderChanged(channel_type, mat_uid, false);
	if(tex_path.empty())
		return;

	std::string canonical;
	try
	{
		// Canonical paths let two spellings of one file match.
		canonical = FileUtils::getCanonicalOSPath(tex_path);
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		return; // a file that cannot be found matches no open editor
	}

	for(TextureEditorEntry* e : texture_editors)
	{
		if(e->window == sender() || e->texture.isNull())
			continue;
		bool same = false;
		// Caught per editor, so one missing file does not end the loop.
		try
		{
			same = FileUtils::getCanonicalOSPath(e->texture->path) == canonical;
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			// An editor whose file cannot be found shows another image; the others are still refreshed.
		}
		if(same)
			e->window->textureControl->updatePreviews(false);
	}
}


UIMaterialWindowManager* UIMaterialWindowManager::getInstance()
{
	// The class prefix is needed: an unqualified call would find this function again and recurse
	// without end.
	return isNull() ? nullptr : &Singleton<UIMaterialWindowManager>::getInstance();
}


UINodeRef UIMaterialWindowManager::getOrCreateUINode(const SceneNodeRef& node)
{
	if(node.isNull())
		return UINodeRef();

	// A stored value is returned as it is, even if the node's material has been replaced since;
	// only a UID without an entry reads the node.
	const auto found = nodeMap.find(node->getUID());
	if(found != nodeMap.end())
		return found->second.nonNull() && found->second->getType() == 0 ? found->second : UINodeRef();

	UINodeRef value;
	if(node->getNodeType() == SceneNodeType_Material)
		value = new UIMaterial(static_cast<const SceneNodeMaterial&>(*node).material, /*background=*/false);
	else if(node->getNodeType() == SceneNodeType_BackgroundSettings)
		value = new UIMaterial(static_cast<const SceneNodeBackgroundSettings&>(*node).background_material, /*background=*/true);
	else
		return UINodeRef();

	// Stored after construction, so a constructor that throws leaves no null entry behind.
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
	// A medium node without a medium still gets a value, with the defaults, so it can be edited.
	const UINodeRef value = medium.nonNull() ? new UIMedium(medium) : new UIMedium();
	nodeMap[node->getUID()] = value;
	return value;
}


void UIMaterialWindowManager::clearNodes()
{
	// Values referenced elsewhere, such as textures held by open editor entries, live on. The next
	// request for a node builds a new value from its current material or medium.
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
			// Rethrown as the general exception type, so callers have one type to catch.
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
	// Stays 0 when no dialog is shown; only a dialog filter can ask for the older form.
	int compat_version = 0;
	if(ask_for_path)
	{
		QString selected_filter = vlm_filter;
		// Preselects the filter that fits the suggested name: "wood.pvlm" starts with the packed
		// one, while "wood.vlm" or a name with another extension starts with the plain one.
		if(!FileUtils::hasExtension(suggested_path, "vlm") && FileUtils::hasExtension(suggested_path, "pvlm"))
			selected_filter = pvlm_filter;

		const QString start = !suggested_path.empty() ? QtUtils::toQString(suggested_path) : settings.value(last_dir_key, QDir::homePath()).toString();
		const QString filters = QString(vlm_filter) + ";;" + pvlm_filter + ";;" + vlm_v3_filter + ";;" + pvlm_v3_filter;
		// selected_filter goes in as the preselection and comes back as the user's choice.
		path = QtUtils::toStdString(FileDialogs::getSaveFileName(parent, tr("Save Material As..."), start, filters, &selected_filter));
		compat_version = (selected_filter == vlm_v3_filter || selected_filter == pvlm_v3_filter) ? 3 : 0;
	}
	// Covers a cancelled dialog as well as an empty suggested path when no dialog was asked for.
	if(path.empty())
		return "";

	// Remembered before the write, so the next dialog opens in this folder even if saving fails.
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

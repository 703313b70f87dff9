// Scene-node edits of the main window: an edited node reaches the running render (in place, or
// by a restart when the buffer layout would no longer fit), a selected node is shown in every
// panel, nodes are added to the open scene, and the small action handlers of the image view.
#include "qt/mainwindow/MainWindow.h"

#include "qt/panels/FilterProxyModel.h"
#include "qt/dialogs/MissingAssetsDialog.h"
#include "qt/materialdb/PreviewWidget.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphModel.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/panels/SearchBox.h"
#include "qt/nodemodel/UIMaterial.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/nodemodel/UIMedium.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/opengl/OpenGLEngine.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QGraphicsPixmapItem>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QTreeView>

#include <string>
#include <vector>

namespace
{

enum NodeTypes
{
	NodeCamera = 1,
	NodeRenderSettings = 2,
	NodeMaterial = 3,
	NodeModel = 5,
	NodeMedium = 7,
	NodeTonemapping = 8,
	NodeBackgroundSettings = 10
};

const uint32_t dirty_light_layers = 2;
const uint32_t dirty_mask_names = 1024;

// Whether the buffer holds the mask channels the scene asks for. A buffer made with the masks
// switched off holds none whatever the scene names, so it then matches an empty list.
bool sameNames(bool masks_enabled, const Veltra::Vector<Veltra::String>& scene_names, const std::vector<std::string>& buffer_names)
{
	if(!masks_enabled)
		return buffer_names.empty();
	if(scene_names.size() != buffer_names.size())
		return false;
	for(size_t i = 0; i < buffer_names.size(); ++i)
		if(scene_names[i].str() != buffer_names[i])
			return false;
	return true;
}

// The names of the buffer's mask channels of one kind (material or object masks).
std::vector<std::string> bufferMaskNames(Veltra::RenderBuffer& buffer, bool material_masks)
{
	std::vector<std::string> names;
	if(!buffer.masterBuffer)
		return names;
	Lock lock(buffer.masterBuffer->layoutLock);
	for(const RenderChannel& c : material_masks ? buffer.masterBuffer->channels.materialMasks : buffer.masterBuffer->channels.objectMasks)
		names.push_back(c.name);
	return names;
}

size_t bufferLayerCount(Veltra::RenderBuffer& buffer)
{
	if(!buffer.masterBuffer)
		return 0;
	Lock lock(buffer.masterBuffer->layoutLock);
	return buffer.masterBuffer->channels.layers.size();
}

} // namespace


std::function<bool(const QString&, const QStringList&)> MainWindow::detached_starter = [](const QString& program, const QStringList& arguments) {
	return QProcess::startDetached(program, arguments);
};


void MainWindow::addNodeToScene(const Veltra::SceneNodeRef& node, bool notify_renderer)
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(root.isNull() || node.isNull())
		return;
	{
		Lock lock(root->mutex);
		root->addNode(node);
		root->change_counter++;
		root->added_node_count++;
		node->setDirtyFlags(1);
		if(notify_renderer && renderer.nonNull() && renderer->impl->interface.nonNull())
			renderer->impl->interface->updateScene();
	}
	nodeAdded(node);
	onSelectedNodeChanged(node);
}


void MainWindow::nodeAdded(const Veltra::SceneNodeRef& node)
{
	// Every node added to the open scene is listed here: a new node, an imported material or
	// model, one an editor made for a link.
	if(node.isNull())
		return;
	noteSceneEdited();
	if(!sceneGraphWidget->model || !sceneGraphWidget->proxy_model)
		return;
	sceneGraphWidget->model->nodeAdded(node);
	sceneGraphWidget->proxy_model->invalidate();
}


void MainWindow::on_actionNew_Material_triggered()
{
	if(current_scene_nodes.root.isNull())
		return;
	Veltra::SceneNodeRef node = new Veltra::SceneNodeMaterial();
	node->setName("New Material");
	addNodeToScene(node, false);
}


void MainWindow::on_actionNew_Medium_triggered()
{
	if(current_scene_nodes.root.isNull())
		return;
	Veltra::SceneNodeRef node = new Veltra::SceneNodeMedium();
	node->setName("New Medium");
	addNodeToScene(node, false);
}


void MainWindow::on_actionNew_Section_Plane_triggered()
{
	if(current_scene_nodes.root.isNull())
		return;
	Veltra::SceneNodeRef node = new Veltra::SceneNodeSectionPlane();
	node->setName("Section Plane");
	addNodeToScene(node, true);
}


void MainWindow::noteSettingsPanelEdit()
{
	// The panel restarts the render after each setting it wrote into the scene.
	if(sender() != settingsWidget)
		return;
	noteSceneEdited();
}

void MainWindow::restartRenderWithChangedRenderBuffer()
{
	noteSettingsPanelEdit();
	// A new render buffer is made from the render settings by every render start.
	restartRenderProcess();
}


void MainWindow::onRenderChannelsChanged()
{
	const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	viewport->updateRenderChannelList(rs, current_scene_nodes.root.getPointer());
	QComboBox* chooser = viewport->renderChannelComboBox;
	if(chooser->count() == 0 || chooser->findText(render_channel_name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
		return;
	const bool blocked = chooser->blockSignals(true);
	chooser->setCurrentIndex(0);
	chooser->blockSignals(blocked);
	if(tone_mapper.nonNull() && tone_mapper->api.nonNull())
		tone_mapper->api->setSourceRenderChannel(viewport->currentRenderChannelCode());
}


void MainWindow::setWheelFiltering(QWidget* parent)
{
	if(!parent)
		return;
	const bool filtering = settings_store->contains("wheel_behaviour") && !settings_store->value("wheel_behaviour").toBool();
	for(QWidget* child : parent->findChildren<QWidget*>())
		if(qobject_cast<QSpinBox*>(child) || qobject_cast<QDoubleSpinBox*>(child) || qobject_cast<QComboBox*>(child) ||
			qobject_cast<QSlider*>(child))
		{
			child->removeEventFilter(wheel_event_filter);
			if(filtering)
				child->installEventFilter(wheel_event_filter);
		}
}


void MainWindow::nodeChanged(Veltra::SceneNodeRef node)
{
	if(node.isNull())
		return;
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	const uint32_t type = (uint32_t)node->getNodeType();

	if(root.nonNull() && manager && type == NodeMaterial)
	{
		const UINodeRef ui_node = manager->getOrCreateUINode(node);
		const UIMaterial* ui = dynamic_cast<const UIMaterial*>(ui_node.ptr());
		if(ui)
		{
			// The restart waits for the render core, which takes the root's lock to apply
			// updates: it runs once the lock is released.
			enum { ApplyLive, RestartWithNewLayers, RebuildChannels } outcome = ApplyLive;
			{
				Lock lock(root->mutex);
				Veltra::SceneNodeMaterial* material_node = static_cast<Veltra::SceneNodeMaterial*>(node.ptr());
				// A wrapper that cannot make a material leaves the previous one in place: the
				// render core cannot render a material node without a material.
				Veltra::MaterialRef built;
				std::string failure;
				try
				{
					built = ui->buildMaterial(Veltra::SceneNodeRef(root.ptr()));
				}
				catch(Veltra::Exception& e)
				{
					failure = e.what();
				}
				if(built.nonNull())
					material_node->material = built;
				else
					appendLogLine("Material '" + node->getName().str() + "' could not be built" + (failure.empty() ? "" : ": " + failure) +
						"; it keeps its previous contents.");
				node->setDirtyFlags(ui->dirtyFlags);

				Veltra::SceneNodeRenderSettings* rs = root->getRenderSettingsPtr();
				const size_t num_layers = (size_t)root->getMaxLayerIndex() + 1;
				if((ui->dirtyFlags & dirty_light_layers) != 0 && render_buffer_info.nonNull() && rs &&
					bufferLayerCount(*render_buffer_info) != num_layers)
				{
					Veltra::Vector<Veltra::LayerSettingRef> layers = rs->layer_settings;
					layers.resize(num_layers);
					rs->setLayerSettings(layers);
					outcome = RestartWithNewLayers;
				}
				else if((ui->dirtyFlags & dirty_mask_names) != 0 && render_buffer_info.nonNull() &&
					!sameNames(rs && rs->material_masks.value, root->getMaterialMaskNames(), bufferMaskNames(*render_buffer_info, true)))
					outcome = RebuildChannels;
			}
			if(outcome == RestartWithNewLayers)
			{
				restartRenderWithChangedRenderBuffer();
				settingsWidget->updateLightLayers();
				return;
			}
			if(outcome == RebuildChannels)
			{
				// The buffer has no channel for the new mask: a new render makes it, then the
				// channel chooser follows.
				restartRenderWithChangedRenderBuffer();
				onRenderChannelsChanged();
				return;
			}
		}
	}
	else if(root.nonNull() && manager && type == NodeMedium)
	{
		const UINodeRef ui_node = manager->getOrCreateUIMedium(node);
		const UIMedium* ui = dynamic_cast<const UIMedium*>(ui_node.ptr());
		if(ui)
		{
			Lock lock(root->mutex);
			static_cast<Veltra::SceneNodeMedium*>(node.ptr())->medium = ui->buildMediumNode();
			node->setDirtyFlags(ui->dirtyFlags);
		}
	}
	else if(root.nonNull() && manager && type == NodeBackgroundSettings)
	{
		const UINodeRef ui_node = manager->getOrCreateUINode(node);
		const UIMaterial* ui = dynamic_cast<const UIMaterial*>(ui_node.ptr());
		if(ui)
		{
			Lock lock(root->mutex);
			try
			{
				static_cast<Veltra::SceneNodeBackgroundSettings*>(node.ptr())->background_material =
					ui->buildMaterial(Veltra::SceneNodeRef(root.ptr()));
			}
			catch(Veltra::Exception& e)
			{
				appendLogLine("The background could not be built: " + std::string(e.what()));
			}
			node->setDirtyFlags(1);
		}
	}
	else if(root.nonNull() && type == NodeModel && (node->getDirtyFlags() & dirty_mask_names) != 0 && render_buffer_info.nonNull())
	{
		const Veltra::SceneNodeRenderSettings* rs = root->getRenderSettingsPtr();
		if(!sameNames(rs && rs->object_masks.value, root->getObjectMaskNames(), bufferMaskNames(*render_buffer_info, false)))
		{
			conPrint("Masks changed, restarting...");
			restartRenderProcess();
			return;
		}
	}

	if(type == NodeMaterial || type == NodeMedium)
		materialPreviewWidget->onSceneNodeChanged(node);
	applyNodeChangeCommon(node);
}


void MainWindow::applyNodeChangeCommon(const Veltra::SceneNodeRef& node)
{
	noteSceneEdited();

	const auto notifyRenderer = [this] {
		if(renderer.nonNull() && renderer->impl->interface.nonNull())
			renderer->impl->interface->updateScene();
	};
	const auto updateToneMapper = [this] {
		if(tone_mapper.isNull() || current_scene_nodes.root.isNull())
			return;
		Veltra::SceneNodeRoot& root = *current_scene_nodes.root;
		tone_mapper->update(root.getTonemapping(), Reference<Veltra::SceneNodeRenderSettings>(root.getRenderSettingsPtr()), root.getCamera());
	};

	const uint32_t type = (uint32_t)node->getNodeType();
	if(type == NodeRenderSettings || type == NodeTonemapping)
	{
		updateToneMapper();
		const Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
		if(render_output_saver.nonNull() && rs)
			render_output_saver->imageSavePeriod = rs->image_save_period.value;
		startToneMappingWithoutDenoising();
		if(type == NodeRenderSettings)
			notifyRenderer();
		return;
	}
	if(type == NodeCamera)
	{
		updateToneMapper();
		if(current_scene_nodes.camera.isNull() || node->getUID() != current_scene_nodes.camera->getUID())
			return;
		camera_controller.setCamera(node.downcast<Veltra::SceneNodeCamera>());
	}
	// The OpenGL preview shows the edited material, object or background of the scene it shows.
	if(gl_widget && gl_widget->opengl_engine.nonNull() && gl_widget->opengl_engine->initialised_ok &&
		gl_widget->root.ptr() == current_scene_nodes.root.ptr())
		gl_widget->nodeChanged(node);
	notifyRenderer();
	if(render_state != Stopped)
		setRealtime(true);
}


void MainWindow::nodeRemoved()
{
	if(sceneGraphWidget->node_removed)
		noteSceneEdited();
	if(renderer.nonNull() && renderer->impl->interface.nonNull())
		renderer->impl->interface->updateScene();
}


void MainWindow::showAvailableToolsForNode(Veltra::SceneNodeRef node)
{
	if(node.nonNull() && (uint32_t)node->getNodeType() == NodeMaterial)
	{
		actionPaint_Material->setEnabled(true);
		return;
	}
	actionPaint_Material->setEnabled(false);
	if(actionPaint_Material->isChecked())
	{
		actionPaint_Material->setChecked(false);
		on_actionPaint_Material_triggered(); // back to pan and zoom
	}
}


void MainWindow::onSelectedNodeChanged(Veltra::SceneNodeRef node)
{
	if(node.isNull())
		return;
	showAvailableToolsForNode(node);

	if(sender() != propertyEditor)
	{
		const bool blocked = propertyEditor->blockSignals(true);
		propertyEditor->showNodeAndAddToHistory(node);
		propertyEditor->blockSignals(blocked);
	}

	if(sender() != sceneGraphWidget)
	{
		const bool blocked = sceneGraphWidget->blockSignals(true);
		sceneGraphWidget->selectedUID = node->getUID();
		SceneGraphModel* model = sceneGraphWidget->model;
		FilterProxyModel* proxy = sceneGraphWidget->proxy_model;
		if(node->getUID() != Veltra::SceneNodeUID(-1) && model && proxy)
		{
			QModelIndex found;
			for(int row = 0; !found.isValid(); ++row)
			{
				bool row_valid = false;
				for(int column = 0; column < model->columnCount(); ++column)
				{
					const QModelIndex cell = model->index(row, column);
					if(!cell.isValid())
						break;
					row_valid = true;
					if(SceneGraphModel::uidOf(cell) == node->getUID())
					{
						found = cell;
						break;
					}
				}
				if(!row_valid)
					break;
			}
			if(found.isValid())
			{
				QModelIndex mapped = proxy->mapFromSource(found);
				if(!mapped.isValid()) // filtered out: show everything again
				{
					sceneGraphWidget->resetFilters();
					mapped = proxy->mapFromSource(found);
				}
				if(mapped.isValid() && sceneGraphWidget->sceneGraphTreeView->selectionModel())
					sceneGraphWidget->sceneGraphTreeView->selectionModel()->select(mapped,
						QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
			}
		}
		sceneGraphWidget->blockSignals(blocked);
	}

	const uint32_t type = (uint32_t)node->getNodeType();
	if(type == NodeMaterial || type == NodeMedium)
	{
		materialPreviewWidget->cancelPreviewRender();
		materialPreviewWidget->setNode(node);
		materialPreviewWidget->startPreviewRender();
	}
	materialPreviewDockWidget->setWindowTitle(materialPreviewWidget->node.nonNull()
			? tr("Material Preview: ") + QString::fromStdString(materialPreviewWidget->node->getName().str())
			: tr("Material Preview"));
	attributeManagerDockWidget->setWindowTitle(tr("Property Editor: ") + QString::fromStdString(node->getName().str()) + " (" +
		QString::fromStdString(Veltra::SceneNode::getTypeName(type).str()) + ")");
	attributeManagerDockWidget->show();
}


// ---- small action handlers ----

void MainWindow::uncheckPickerActions()
{
	for(QAction* a : { actionPaint_Material, actionPickInfo, actionRegion_Render, actionPick_Material, actionPick_Object })
		if(a->isCheckable())
			a->setChecked(false);
}


void MainWindow::on_actionNetwork_Render_triggered()
{
	if(renderer.isNull() || renderer->impl->interface.isNull())
		return; // the next render start reads the check mark
	if(actionNetwork_Render->isChecked() && !render_networked)
	{
		// The render core serves other machines only when started as a master.
		showStatusMessage("Network rendering starts with the next render: this render was started without it.");
		return;
	}
	if(actionNetwork_Render->isChecked())
		renderer->impl->interface->enableNetworkRendering();
	else
		renderer->impl->interface->disableNetworkRendering();
}


// The slider clamps to its range; it zooms the view and keeps the zoom list in step.
void MainWindow::on_actionZoom_In_triggered()
{
	viewport->zoomSlider->setValue(viewport->zoomSlider->value() + 1);
}


void MainWindow::on_actionZoom_Out_triggered()
{
	viewport->zoomSlider->setValue(viewport->zoomSlider->value() - 1);
}


// The image view's tools are exclusive: a checked tool action ends the check marks of the others.
void MainWindow::on_actionPickInfo_triggered()
{
	VeltraGraphicsView* view = viewport->graphicsView;
	if(actionPickInfo->isChecked())
	{
		for(QAction* a : { actionPaint_Material, actionPick_Material, actionPick_Object })
			if(a->isCheckable())
				a->setChecked(false);
		view->activatePickerTool(::PickInfo);
	}
	else
		view->activatePanZoomTool();
	actionRegion_Render->setChecked(false);
}


void MainWindow::on_actionRegion_Render_triggered()
{
	VeltraGraphicsView* view = viewport->graphicsView;
	if(actionRegion_Render->isChecked())
	{
		for(QAction* a : { actionPaint_Material, actionPickInfo, actionPick_Material, actionPick_Object })
			if(a->isCheckable())
				a->setChecked(false);
		view->activateRenderRegionSelectionTool();
	}
	else
		view->activatePanZoomTool(); // the selection is cleared
}


void MainWindow::activateWhitePointPickerTool()
{
	uncheckPickerActions();
	viewport->graphicsView->activatePickerTool(::PickWhitePoint); // the image view only
}


void MainWindow::focusTextFilter()
{
	if(!sceneGraphDockWidget->isVisible())
		return;
	QLineEdit* edit = sceneGraphWidget->textFilter->searchBoxLineEdit;
	if(!edit->text().isEmpty())
		edit->selectAll();
	edit->setFocus();
}


void MainWindow::on_actionStart_Slave_triggered()
{
	// An argument vector, never a command line through a shell; a failed start is ignored.
	detached_starter(QCoreApplication::applicationFilePath(), QStringList() << "-n" << "s");
}


void MainWindow::on_actionMissing_Assets_triggered()
{
	missing_assets_dialog->show(); // not modal: the window stays usable beside the list
}


void MainWindow::on_actionCopy_triggered()
{
	QApplication::clipboard()->setImage(viewport->getCompositedImage(), QClipboard::Clipboard);
}


void MainWindow::on_actionCopy_Selection_triggered()
{
	const QRect rect = viewport->image_item->mapRectFromScene(viewport->graphicsView->selection_rect).toRect();
	if((qint64)rect.width() * rect.height() < 0)
		return;
	// No selection gives a null rectangle, which copies the whole picture.
	QApplication::clipboard()->setImage(viewport->getCompositedImage().copy(rect), QClipboard::Clipboard);
}

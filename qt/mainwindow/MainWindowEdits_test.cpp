// Scene-node edits in the main window: edits reach the running render, the selection is shown in
// every panel, added nodes are listed and selected, and the small tool actions.
#include "qt/mainwindow/MainWindow.h"

#include "qt/panels/FilterProxyModel.h"
#include "qt/editors/CameraControls.h"
#include "qt/editors/MaterialControl.h"
#include "qt/editors/MediumControl.h"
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
#include "qt/controls/CentralInfoFrame.h"
#include "qt/controls/SpectrumDialog.h"
#include "qt/controls/UISpectrum.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "graphics/ImageCodecs.h"
#include "graphics/Map2D.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";
// A halt of no samples: the render runs until it is stopped (a small fast scene reaches any
// count while a loaded machine keeps the test waiting).
const double no_halt = -1;

const std::string glass_medium_scene = VELTRA_SOURCE_DIR "/examples/glass_medium.vls";
const std::string panel_scene = VELTRA_SOURCE_DIR "/qt/testdata/scene_graph_panel.vls";

Veltra::SceneNodeRef nodeNamed(MainWindow& w, const std::string& name)
{
	for(const auto& entry : w.current_scene_nodes.root->getUIDTable())
		if(entry.second->getName().str() == name)
			return entry.second;
	return Veltra::SceneNodeRef();
}

// The UID of the row the scene tree has selected, -1 for none.
Veltra::SceneNodeUID treeSelection(MainWindow& w)
{
	const QModelIndexList rows = w.sceneGraphWidget->sceneGraphTreeView->selectionModel()->selectedRows();
	if(rows.isEmpty())
		return Veltra::SceneNodeUID(-1);
	return SceneGraphModel::uidOf(w.sceneGraphWidget->proxy_model->mapToSource(rows[0]));
}

// Waits until the running render has applied every change the scene has counted so far.
uint64_t sceneChangeCounter(MainWindow& w)
{
	Lock lock(w.current_scene_nodes.root->mutex);
	return w.current_scene_nodes.root->change_counter;
}

// Waits until the render has applied every scene change made so far; given the counter read
// before an edit, first until the edit has reached the scene (a panel may pass it on later
// from the event loop).
bool renderTookTheSceneChanges(MainWindow& w, std::optional<uint64_t> before_edit = std::nullopt)
{
	uint64_t counter = sceneChangeCounter(w);
	if(before_edit && !waitUntil([&] { return (counter = sceneChangeCounter(w)) > *before_edit; }))
		return false;
	MasterBuffer& mb = *w.render_buffer_info->masterBuffer;
	return waitUntil([&] {
		BufferLock lock(mb);
		return mb.sceneEpoch >= counter;
	});
}

// Clicks the scene tree's row of the node, as the user chooses a node.
void clickTreeRow(MainWindow& w, const Veltra::SceneNodeRef& node)
{
	SceneGraphModel* model = w.sceneGraphWidget->model;
	QModelIndex source;
	for(int row = 0; row < model->rowCount() && !source.isValid(); ++row)
		if(SceneGraphModel::uidOf(model->index(row, 0)) == node->getUID())
			source = model->index(row, 0);
	ASSERT_TRUE(source.isValid()) << node->getName().str();
	QTreeView* tree = w.sceneGraphWidget->sceneGraphTreeView;
	const QModelIndex shown = w.sceneGraphWidget->proxy_model->mapFromSource(source);
	ASSERT_TRUE(shown.isValid()) << node->getName().str();
	tree->scrollTo(shown);
	QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(shown).center());
}

double meanBrightness(const QImage& image)
{
	double sum = 0;
	for(int y = 0; y < image.height(); ++y)
		for(int x = 0; x < image.width(); ++x)
			sum += qGray(image.pixel(x, y));
	return image.width() * image.height() > 0 ? sum / (image.width() * image.height()) : 0;
}

struct LinearRGB
{
	double r, g, b;
};

// The mean linear colour of the middle of the left wall of the box in the picture Save Image
// writes now (sRGB-encoded PNG).
LinearRGB savedLeftWall(MainWindow& w, const GuiTest::TempDir& tmp, const std::string& name)
{
	w.tone_mapper->api->updateAndWait();
	const std::string png = tmp.file(name);
	w.saveImage(png, "PNG (*.png)");
	EXPECT_TRUE(waitUntil([&] { return w.image_saver->api->allTasksDone(); }));
	const Reference<Map2D> map = ImageCodecs::loadImage(GuiTest::programDir(), png);
	const auto linear = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
	LinearRGB sum = { 0, 0, 0 };
	int n = 0;
	const uint64_t width = map->mapWidth(), height = map->mapHeight();
	for(uint64_t y = height * 2 / 5; y < height * 3 / 5; ++y)
		for(uint64_t x = width / 20; x <= width / 8; ++x, ++n)
		{
			const Colour3f c = map->pixelColour(x, y);
			EXPECT_LT(std::max(c.r, std::max(c.g, c.b)), 0.999f) << name << ": the wall is not clipped at " << x << "," << y;
			sum.r += linear(c.r);
			sum.g += linear(c.g);
			sum.b += linear(c.b);
		}
	return { sum.r / n, sum.g / n, sum.b / n };
}

// The square in the middle of the picture, a ninth of its width across.
QImage middleOf(const QImage& image)
{
	const int side = std::max(1, image.width() / 9);
	return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

class MainWindowEditsTest : public testing::Test
{
protected:
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }

	// A window with the panel scene loaded and not rendering.
	std::unique_ptr<MainWindow> loadedWindow(ModalBoxAnswerer& boxes)
	{
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 4) });
		w->openFile(panel_scene, false, "");
		EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); }))
			<< boxes.summary();
		return w;
	}
};

} // namespace

TEST_F(MainWindowEditsTest, AddedNodesGetFreshUIDsAreListedAndSelectedEverywhere)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 4) });

	// No scene: nothing happens.
	w->actionNew_Section_Plane->trigger();
	EXPECT_TRUE(w->current_scene_nodes.root.isNull());

	w->openFile(panel_scene, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	Veltra::SceneNodeRoot& root = *w->current_scene_nodes.root;
	const size_t nodes_before = root.getUIDTable().size();

	struct Case { QAction* action; const char* name; const char* type; bool preview; };
	const Case cases[] = {
		{ w->actionNew_Section_Plane, "Section Plane", "Section Plane", false },
		{ w->actionNew_Material, "New Material", "Material", true },
		{ w->actionNew_Medium, "New Medium", "Medium", true },
	};
	std::vector<Veltra::SceneNodeUID> uids;
	for(const Case& c : cases)
	{
		const QString preview_title_before = w->materialPreviewDockWidget->windowTitle();
		c.action->trigger();
		const Veltra::SceneNodeRef added = nodeNamed(*w, c.name);
		ASSERT_TRUE(added.nonNull()) << c.name;
		EXPECT_NE(Veltra::SceneNodeUID(-1), added->getUID()) << c.name;
		for(Veltra::SceneNodeUID uid : uids)
			EXPECT_NE(uid, added->getUID()) << c.name;
		uids.push_back(added->getUID());
		EXPECT_EQ(added->getUID(), treeSelection(*w)) << c.name;
		EXPECT_EQ(QString("Property Editor: %1 (%2)").arg(c.name, c.type), w->attributeManagerDockWidget->windowTitle());
		if(c.preview)
		{
			EXPECT_EQ(added.ptr(), w->materialPreviewWidget->node.ptr()) << c.name;
			EXPECT_EQ(QString("Material Preview: ") + c.name, w->materialPreviewDockWidget->windowTitle());
		}
		else
			EXPECT_EQ(preview_title_before, w->materialPreviewDockWidget->windowTitle()) << c.name;
		EXPECT_EQ(std::string(c.type) == "Material", w->actionPaint_Material->isEnabled()) << c.name;
	}
	EXPECT_EQ(nodes_before + 3, root.getUIDTable().size());
	EXPECT_TRUE(w->current_scene_nodes.materialMode); // Save Scene writes the added nodes

	// Without the tree's model the node is still added and selected.
	w->sceneGraphWidget->clearScene();
	QCoreApplication::processEvents();
	w->actionNew_Section_Plane->trigger();
	EXPECT_EQ(nodes_before + 4, root.getUIDTable().size());
	EXPECT_EQ(QString("Property Editor: Section Plane (Section Plane)"), w->attributeManagerDockWidget->windowTitle());
}

// A section plane added while rendering reaches the running render: the render takes the scene
// change it makes, and the same render goes on.
TEST_F(MainWindowEditsTest, ASectionPlaneAddedWhileRenderingReachesTheRender)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, no_halt) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->viewport->hasImage(); })) << boxes.summary();
	Veltra::Renderer* const renderer = w->renderer.ptr();

	w->actionNew_Section_Plane->trigger();
	ASSERT_TRUE(nodeNamed(*w, "Section Plane").nonNull());
	EXPECT_TRUE(renderTookTheSceneChanges(*w)) << boxes.summary();
	// The render builds its scene again around the plane and renders on.
	EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << w->render_state;
	EXPECT_EQ(renderer, w->renderer.ptr());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowEditsTest, SelectionFollowsInTheOtherPanelsAndResetsTheTreeFilters)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	ASSERT_TRUE(w->current_scene_nodes.root.nonNull());
	const Veltra::SceneNodeRef brick = nodeNamed(*w, "Brick");
	const Veltra::SceneNodeRef window_model = nodeNamed(*w, "Window");
	ASSERT_TRUE(brick.nonNull() && window_model.nonNull());

	// Only models listed: the material is hidden, and selecting it shows everything again.
	w->sceneGraphWidget->quickFilterModels->setChecked(true);
	ASSERT_LT(w->sceneGraphWidget->proxy_model->rowCount(), w->sceneGraphWidget->model->rowCount());
	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, brick));
	EXPECT_FALSE(w->sceneGraphWidget->quickFilterModels->isChecked());
	EXPECT_EQ(brick->getUID(), treeSelection(*w));
	EXPECT_EQ(brick.ptr(), w->materialPreviewWidget->node.ptr());
	EXPECT_EQ(QString("Property Editor: Brick (Material)"), w->attributeManagerDockWidget->windowTitle());
	EXPECT_EQ(QString("Material Preview: Brick"), w->materialPreviewDockWidget->windowTitle());
	EXPECT_TRUE(w->actionPaint_Material->isEnabled());

	// The assign tool is on while a material is selected; a model switches it off.
	w->actionPaint_Material->setChecked(true);
	w->viewport->graphicsView->tool = 2;
	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, window_model));
	EXPECT_FALSE(w->actionPaint_Material->isEnabled());
	EXPECT_FALSE(w->actionPaint_Material->isChecked());
	EXPECT_EQ(1, w->viewport->graphicsView->tool);
	EXPECT_EQ(brick.ptr(), w->materialPreviewWidget->node.ptr()); // a model keeps the preview
	EXPECT_EQ(window_model->getUID(), treeSelection(*w));

	// A selection from the tree reaches the property editor and is not echoed back to the tree.
	int echoes = 0;
	QObject::connect(w->sceneGraphWidget->sceneGraphTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++echoes; });
	QSignalSpy from_editor(w->propertyEditor, &PropertyEditor::selectedNodeChanged);
	emit w->sceneGraphWidget->selectedNodeChanged(brick);
	EXPECT_EQ(0, echoes);
	EXPECT_EQ(0, from_editor.count());
	EXPECT_EQ(QString("Property Editor: Brick (Material)"), w->attributeManagerDockWidget->windowTitle());

	// A selection from the property editor moves the tree.
	emit w->propertyEditor->selectedNodeChanged(window_model);
	EXPECT_EQ(window_model->getUID(), treeSelection(*w));
	EXPECT_FALSE(w->actionPaint_Material->isEnabled());

	// A null node changes nothing.
	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, Veltra::SceneNodeRef()));
	EXPECT_EQ(window_model->getUID(), treeSelection(*w));
}

TEST_F(MainWindowEditsTest, AMediumEditedInItsPanelIsRebuiltAndSavedWithTheScene)
{
	ModalBoxAnswerer boxes;
	GuiTest::TempDir tmp;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	ASSERT_TRUE(w->current_scene_nodes.root.nonNull());
	const Veltra::SceneNodeRef node = nodeNamed(*w, "Green glass medium");
	ASSERT_TRUE(node.nonNull() && node->getNodeType() == Veltra::SceneNodeType_Medium);
	Veltra::SceneNodeMedium& medium_node = static_cast<Veltra::SceneNodeMedium&>(*node);

	clickTreeRow(*w, node);
	MediumControl* panel = dynamic_cast<MediumControl*>(w->propertyEditor->currentEditor());
	ASSERT_TRUE(panel) << "the medium's panel is shown";
	EXPECT_TRUE(panel->isVisible());
	EXPECT_EQ(QString("Property Editor: Green glass medium (Medium)"), w->attributeManagerDockWidget->windowTitle());
	EXPECT_FALSE(w->windowTitle().contains("*"));

	// The window rebuilds the node's medium from the panel's value.
	const Reference<Veltra::Medium> before = medium_node.medium;
	panel->iorSpin->setValue(1.625);
	ASSERT_TRUE(medium_node.medium.nonNull());
	EXPECT_NE(before.ptr(), medium_node.medium.ptr());
	const Veltra::BasicMedium* basic = dynamic_cast<const Veltra::BasicMedium*>(medium_node.medium.ptr());
	ASSERT_TRUE(basic);
	EXPECT_EQ(1.625, basic->ior);
	EXPECT_TRUE(w->windowTitle().contains("*"));

	// The scene written afterwards holds the new index, read back as a scene.
	const std::string saved = tmp.file("saved.vls");
	ASSERT_TRUE(w->startSavingScene(saved));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && !w->windowTitle().contains("*"); })) << boxes.summary();
	w->openFileOSX(QString::fromStdString(saved));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == saved && nodeNamed(*w, "Green glass medium").nonNull(); }))
		<< boxes.summary();
	const Veltra::SceneNodeRef reread = nodeNamed(*w, "Green glass medium");
	const Veltra::BasicMedium* reread_basic =
		dynamic_cast<const Veltra::BasicMedium*>(static_cast<Veltra::SceneNodeMedium&>(*reread).medium.ptr());
	ASSERT_TRUE(reread_basic);
	EXPECT_EQ(1.625, reread_basic->ior);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowEditsTest, EditsMarkTheSceneAndOnlyTheScenesCameraReachesTheController)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	ASSERT_TRUE(w->current_scene_nodes.root.nonNull());
	ASSERT_FALSE(w->current_scene_nodes.materialMode);

	// A camera that is not the scene's own leaves the controller alone.
	Reference<Veltra::SceneNodeCamera> other = new Veltra::SceneNodeCamera();
	other->setUID(987654);
	w->camera_controller.setCamera(Reference<Veltra::SceneNodeCamera>());
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, other));
	EXPECT_TRUE(w->camera_controller.camera_node.isNull());
	EXPECT_TRUE(w->current_scene_nodes.materialMode);
	EXPECT_TRUE(w->windowTitle().contains("*"));
	EXPECT_FALSE(w->realtime);

	// The render settings take no realtime mode either; a stopped render never does.
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.root->getRenderSettings()));
	EXPECT_FALSE(w->realtime);
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.camera));
	EXPECT_EQ(w->current_scene_nodes.camera.ptr(), w->camera_controller.camera_node.ptr());
	EXPECT_FALSE(w->realtime);
}

// Every action that changes what Save Scene writes marks the scene edited: the title gets its
// "*", and closing the window asks whether to save the scene first.
TEST_F(MainWindowEditsTest, EveryChangeToWhatSaveSceneWritesMarksTheSceneEdited)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blue.vlm");
	GuiTest::writeFile(vlm, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n<material><uid>1</uid><name>Imported blue</name><diffuse>"
		"<albedo><constant><rgb><rgb>0.05 0.05 0.8</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n</scenedata>\n");
	const std::string obj = tmp.file("square.obj");
	GuiTest::writeFile(obj, "o square\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
	ModalBoxAnswerer boxes({ QMessageBox::Cancel });
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	ASSERT_TRUE(w->current_scene_nodes.root.nonNull());
	const auto firstOfType = [&](Veltra::SceneNodeType type) {
		for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
			if(entry.second->getNodeType() == type)
				return entry.second;
		return Veltra::SceneNodeRef();
	};
	const auto selectInTree = [&](const Veltra::SceneNodeRef& node) {
		QAbstractItemModel* proxy = w->sceneGraphWidget->sceneGraphTreeView->model();
		for(int row = 0; row < proxy->rowCount(); ++row)
			if(SceneGraphModel::uidOf(w->sceneGraphWidget->proxy_model->mapToSource(proxy->index(row, 0))) == node->getUID())
			{
				w->sceneGraphWidget->sceneGraphTreeView->setCurrentIndex(proxy->index(row, 0));
				return true;
			}
		return false;
	};
	const auto select = [&](const Veltra::SceneNodeRef& node) { GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, node)); };

	// What Save Scene would write now.
	const auto savedText = [&] {
		Veltra::SerialisedScene scene;
		Lock lock(w->current_scene_nodes.root->mutex);
		w->current_scene_nodes.root->serialiseToXML(Veltra::String(tmp.file("edited.vls")), true, nullptr, scene);
		return scene.text;
	};

	struct Case
	{
		std::string action;
		std::function<bool()> run; // false: the action could not be driven
		// A field of a panel, walked whether or not it is saved: the scene must be marked only
		// when the field changed what Save Scene writes.
		bool marks_only_if_saved = false;
	};
	std::vector<Case> cases = {
		{ "Edit > Import Material", [&] {
			GuiTest::ScriptedFileDialogs dialogs;
			dialogs.queueOpen(QString::fromStdString(vlm));
			w->actionImport_Material->trigger();
			return nodeNamed(*w, "Imported blue").nonNull();
		} },
		{ "a material added from a material database window", [&] {
			GuiTest::invokeSlot(w.get(), "addMaterialToScene", Q_ARG(std::string, vlm));
			return true;
		} },
		{ "File > Import Model", [&] {
			GuiTest::ScriptedFileDialogs dialogs;
			dialogs.queueOpen(QString::fromStdString(obj));
			w->actionImport_Model->trigger();
			return waitUntil([&] { return nodeNamed(*w, "Model").nonNull(); });
		} },
		{ "New Material", [&] { w->actionNew_Material->trigger(); return true; } },
		{ "New Medium", [&] { w->actionNew_Medium->trigger(); return true; } },
		{ "New Section Plane", [&] { w->actionNew_Section_Plane->trigger(); return true; } },
		{ "Remove in the scene tree", [&] {
			const Veltra::SceneNodeRef node = nodeNamed(*w, "New Medium");
			if(node.isNull() || !selectInTree(node))
				return false;
			w->sceneGraphWidget->actionRemoveNode->trigger();
			return nodeNamed(*w, "New Medium").isNull();
		} },
		{ "renaming a material in its editor", [&] {
			const Veltra::SceneNodeRef material = nodeNamed(*w, "Brick");
			if(material.isNull())
				return false;
			select(material);
			QLineEdit* name = w->propertyEditor->findChild<QLineEdit*>("materialNameEdit");
			if(!name)
				return false;
			name->setText("Red brick");
			QTest::keyClick(name, Qt::Key_Return);
			return material->getName().str() == "Red brick";
		} },
		{ "moving an object in its editor", [&] {
			const Veltra::SceneNodeRef model = firstOfType(Veltra::SceneNodeType_Model);
			if(model.isNull())
				return false;
			select(model);
			QWidget* editor = w->propertyEditor->editorForType(Veltra::SceneNodeType_Model);
			QDoubleSpinBox* x = editor ? editor->findChild<QDoubleSpinBox*>("spinX") : nullptr;
			if(!x)
				return false;
			x->setValue(x->value() + 0.5);
			return true;
		} },
		{ "assigning a material with the paint tool", [&] {
			const Veltra::SceneNodeRef material = nodeNamed(*w, "Red brick"); // renamed above
			Veltra::SceneNodeRef target;
			for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
				if(entry.second->getNodeType() == Veltra::SceneNodeType_Model)
				{
					const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(*entry.second);
					if(model.geometry.nonNull() && model.geometry->getNodeType() == Veltra::SceneNodeType_Mesh)
						target = entry.second;
				}
			if(material.isNull() || target.isNull())
				return false;
			w->sceneGraphWidget->selectedUID = material->getUID();
			Veltra::TraceRayDoneMessage hit;
			hit.objectUID = (int32_t)target->getUID().value();
			hit.hitId = (int32_t)material->getUID().value();
			hit.materialIndex = 0;
			hit.distance = 1;
			w->pending_pick_mode = MainWindow::PaintMaterial;
			w->handleTraceRayAnswer(hit);
			const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(*target);
			return !model.materials.empty() && model.materials[0].getPointer() == material.getPointer();
		} },
		{ "a render setting in its panel", [&] {
			w->settingsWidget->rendererSettingsWidth->setValue(w->settingsWidget->rendererSettingsWidth->value() + 2);
			QMetaObject::invokeMethod(w->settingsWidget->rendererSettingsWidth, "editingFinished");
			return true;
		} },
		{ "the field of view in the camera's panel", [&] {
			select(w->current_scene_nodes.camera);
			CameraControls* controls = qobject_cast<CameraControls*>(w->propertyEditor->editorForType(Veltra::SceneNodeType_Camera));
			if(!controls)
				return false;
			controls->fovSpin->setValue(controls->fovSpin->value() + 5);
			return true;
		} },
		{ "the camera moved", [&] {
			w->camera_controller.update(Vec3d(0.1, 0, 0), Vec3d(0, 0, 0));
			w->camera_controller.updateCameraNode(false);
			return true;
		} },
	};

	// Every field of the Render Settings panel, on all its pages, as a user changes it: a spin
	// box stepped and confirmed with Enter, a box ticked, the next entry of a list chosen.
	RenderSettingsWidget* panel = w->settingsWidget;
	std::vector<std::string> saved_fields;
	// The field's name, with its control's for a part of one (the spin box of a RealControl).
	const auto fieldName = [](QWidget* field) {
		std::string name = field->objectName().toStdString();
		QWidget* parent = field->parentWidget();
		if(parent && !parent->objectName().isEmpty() && std::string(parent->metaObject()->className()) != "QWidget")
			name = parent->objectName().toStdString() + "." + name;
		for(QWidget* p = parent; name.empty() && p; p = p->parentWidget())
			if(!p->objectName().isEmpty())
				name = std::string(field->metaObject()->className()) + " in " + p->objectName().toStdString();
		return name;
	};
	for(QWidget* field : panel->findChildren<QWidget*>())
	{
		std::function<void()> change;
		if(QSpinBox* spin = qobject_cast<QSpinBox*>(field))
			change = [spin] {
				spin->setFocus();
				spin->setValue(spin->value() < spin->maximum() ? spin->value() + std::max(1, spin->singleStep()) : spin->minimum());
				QTest::keyClick(spin, Qt::Key_Return);
			};
		else if(QDoubleSpinBox* spin = qobject_cast<QDoubleSpinBox*>(field))
			change = [spin] {
				spin->setFocus();
				spin->setValue(spin->value() < spin->maximum() ? spin->value() + std::max(0.01, spin->singleStep()) : spin->minimum());
				QTest::keyClick(spin, Qt::Key_Return);
			};
		else if(QComboBox* combo = qobject_cast<QComboBox*>(field))
		{
			if(combo->count() < 2)
				continue;
			change = [combo] {
				const int next = (combo->currentIndex() + 1) % combo->count();
				combo->setCurrentIndex(next);
				emit combo->activated(next);
			};
		}
		else if(QAbstractButton* button = qobject_cast<QAbstractButton*>(field))
		{
			if(!button->isCheckable())
				continue;
			change = [button] { button->click(); };
		}
		else if(QSlider* slider = qobject_cast<QSlider*>(field))
			change = [slider] { slider->setValue(slider->value() < slider->maximum() ? slider->value() + 1 : slider->minimum()); };
		else
			continue;
		const std::string name = fieldName(field);
		const QPointer<QWidget> alive(field);
		cases.push_back({ "the Render Settings field " + name, [&, alive, change, name] {
			// Rows the panel makes again (light layers) go with their fields; a field disabled as
			// the walk finds it is passed (one another box enables is walked after that box).
			if(!alive || !alive->isEnabled())
				return true;
			const std::string before = savedText();
			change();
			QCoreApplication::processEvents();
			if(savedText() != before)
				saved_fields.push_back(name);
			return true;
		}, true });
	}

	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.action);
		w->current_scene_nodes.materialMode = false;
		w->updateWindowTitle();
		ASSERT_FALSE(w->windowTitle().contains("*"));
		const size_t saved_before = saved_fields.size();
		ASSERT_TRUE(c.run()) << boxes.summary();
		if(c.marks_only_if_saved && saved_fields.size() == saved_before)
			continue;
		// An editor may pass its edit on from its timer.
		EXPECT_TRUE(waitUntil([&] { return w->current_scene_nodes.materialMode; }, 5000));
		EXPECT_TRUE(w->windowTitle().contains("* - ")) << w->windowTitle().toStdString();

		// Closing the window asks to save first; Cancel keeps the scene open and edited.
		boxes.clear();
		w->close();
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		EXPECT_EQ("Do you want to save the scene before closing?", boxes.boxes()[0].text.trimmed().toStdString());
		EXPECT_TRUE(w->current_scene_nodes.root.nonNull());
		EXPECT_TRUE(w->current_scene_nodes.materialMode);
	}
	// The walk reached the panel's saved fields, the halts among them.
	for(const char* field : { "numHaltSpp", "numHaltTime", "clampContributionsCheckBox", "SSFSpinBox", "denoiseCheckBox" })
		EXPECT_NE(saved_fields.end(), std::find(saved_fields.begin(), saved_fields.end(), field)) << field;
}

TEST_F(MainWindowEditsTest, EditsWhileRenderingReachTheRenderWithoutARestart)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, no_halt) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->viewport->hasImage(); })) << boxes.summary();
	ASSERT_TRUE(waitUntil([&] { return meanBrightness(GuiTest::shownPicture(*w)) > 20; })) << boxes.summary();
	const double before = meanBrightness(GuiTest::shownPicture(*w));
	Veltra::Renderer* const renderer = w->renderer.ptr();

	// Every wall goes black: the picture darkens while the same render runs on.
	const Veltra::SceneNodeRef white = nodeNamed(*w, "White");
	ASSERT_TRUE(white.nonNull());
	const Veltra::MaterialRef old_material = white.downcast<Veltra::SceneNodeMaterial>()->material;
	UINodeRef ui_node = UIMaterialWindowManager::getInstance()->getOrCreateUINode(white);
	UIMaterial* ui = dynamic_cast<UIMaterial*>(ui_node.ptr());
	ASSERT_TRUE(ui);
	ui->colour->spectrum->rgbBeforeSplit = Reference<Veltra::RGBSpectrum>();
	ui->colour->spectrum->rgbGain = 0;
	ui->dirtyFlags = 1;
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, white));
	EXPECT_NE(old_material.ptr(), white.downcast<Veltra::SceneNodeMaterial>()->material.ptr());
	EXPECT_TRUE(w->realtime);
	EXPECT_TRUE(w->windowTitle().contains("*"));
	EXPECT_TRUE(waitUntil([&] { return meanBrightness(GuiTest::shownPicture(*w)) < 0.7 * before; })) << before;
	EXPECT_EQ(renderer, w->renderer.ptr());
	EXPECT_EQ(MainWindow::Rendering, w->render_state);

	// A render-settings edit passes the save period on and takes no realtime mode of its own.
	Veltra::SceneNodeRenderSettings* rs = w->current_scene_nodes.root->getRenderSettingsPtr();
	rs->image_save_period.value = 77;
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.root->getRenderSettings()));
	ASSERT_TRUE(w->render_output_saver.nonNull());
	EXPECT_EQ(77.0, w->render_output_saver->imageSavePeriod);
	EXPECT_EQ(renderer, w->renderer.ptr());

	// A wrapper that builds no material leaves the node's material in place and the render on.
	const Veltra::MaterialRef black_material = white.downcast<Veltra::SceneNodeMaterial>()->material;
	const int type = ui->type;
	ui->type = 99;
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, white));
	ui->type = type;
	EXPECT_EQ(black_material.ptr(), white.downcast<Veltra::SceneNodeMaterial>()->material.ptr());
	EXPECT_EQ(MainWindow::Rendering, w->render_state);

	// The copies: the whole picture, and the part inside the selection (none: the whole).
	w->actionCopy->trigger();
	const QImage shown = w->viewport->image.convertToFormat(QImage::Format_ARGB32);
	EXPECT_EQ(shown, QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32));
	w->viewport->graphicsView->selection_rect = QRectF();
	w->actionCopy_Selection->trigger();
	EXPECT_EQ(shown.size(), QApplication::clipboard()->image().size());
	w->viewport->graphicsView->selection_rect = QRectF(2, 3, 5, 4);
	w->actionCopy_Selection->trigger();
	EXPECT_EQ(shown.copy(2, 3, 5, 4), QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32));

	// With the mask channels off a model's mask name needs no restart.
	Veltra::SceneNodeRef model;
	for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
		if(entry.second->getNodeType() == Veltra::SceneNodeType_Model)
			model = entry.second;
	ASSERT_TRUE(model.nonNull());
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		model.downcast<Veltra::SceneNodeModel>()->mask_name = "walls";
		model->setDirtyFlags(1024);
	}
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, model));
	EXPECT_EQ(renderer, w->renderer.ptr());
}

// Through the running program: the red wall's material chosen in the scene tree, its colour set to
// a blue in its panel, then its type set to Phong. Each edit restarts the running render (its
// samples and clock begin again), and the saved picture's wall takes the new colour: under the
// box's near-white light its channel ratios are the colour's. Had the render kept its samples,
// the wall would still hold as many red samples as the check waits for.
TEST_F(MainWindowEditsTest, AWallRecolouredAndMadePhongInItsPanelRestartsTheRenderInTheNewHue)
{
	ModalBoxAnswerer boxes;
	GuiTest::TempDir tmp;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(40, no_halt) });
	w->openFile(cornell_box, true, "");
	const double spp_per_check = 16;
	const auto samplesPerPixel = [&] { return w->renderer->impl->getSamplesPerPixel(); };
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->viewport->hasImage() && samplesPerPixel() >= spp_per_check; }))
		<< boxes.summary();
	Veltra::Renderer* const renderer = w->renderer.ptr();

	const LinearRGB red = savedLeftWall(*w, tmp, "red.png");
	EXPECT_GT(red.r, 4 * red.g);
	EXPECT_GT(red.r, 4 * red.b);

	const Veltra::SceneNodeRef wall = nodeNamed(*w, "Red");
	ASSERT_TRUE(wall.nonNull());
	clickTreeRow(*w, wall);
	MaterialControl* panel = dynamic_cast<MaterialControl*>(w->propertyEditor->currentEditor());
	ASSERT_TRUE(panel) << "the material's panel is shown";
	EXPECT_TRUE(panel->isVisible());

	// Makes the edit and waits until the render has taken it: the render's clock began again
	// after the edit (it ran for render_time before), the same render goes on, and it has again
	// as many samples as before the edit.
	const auto editAndWaitForRestart = [&](const char* what, const std::function<void()>& edit) {
		SCOPED_TRACE(what);
		const double render_time = w->renderer->impl->getRenderTimeElapsed();
		ASSERT_GT(render_time, 0);
		Timer since_edit;
		const uint64_t before_edit = sceneChangeCounter(*w);
		edit();
		ASSERT_TRUE(renderTookTheSceneChanges(*w, before_edit)) << boxes.summary();
		// The render core marks the buffer with the scene's changes a moment before it starts
		// the clock again: a clock that went on never comes below the bound.
		double render_time_after = 0;
		EXPECT_TRUE(waitUntil([&] {
			render_time_after = w->renderer->impl->getRenderTimeElapsed();
			return render_time_after < since_edit.elapsed() + render_time / 2;
		}, 10000)) << "the render's clock went on from " << render_time << " to " << render_time_after;
		EXPECT_EQ(renderer, w->renderer.ptr());
		EXPECT_EQ(MainWindow::Rendering, w->render_state);
		ASSERT_TRUE(waitUntil([&] { return samplesPerPixel() >= spp_per_check; })) << boxes.summary();
	};

	// A blue entered as its hexadecimal text in the colour row's spectrum dialog.
	const LinearRGB blue_albedo = { 0x33 / 255.0, 0x59 / 255.0, 0x99 / 255.0 };
	editAndWaitForRestart("colour", [&] {
		boxes.answerNext([&](QWidget* box) {
			SpectrumDialog* dialog = qobject_cast<SpectrumDialog*>(box);
			ASSERT_TRUE(dialog);
			QLineEdit* hex = dialog->rgbSwatch->hexValue;
			hex->selectAll();
			QTest::keyClicks(hex, "#335999");
		});
		panel->albedoChannel->colourPreviewButton->click();
	});
	// Light that reached the wall off the white surfaces after leaving the wall carries its
	// colour twice: a ratio of two channels lies between the colour's own ratio and its square.
	// Phong's coat reflects the room uncoloured and may raise it a little.
	const auto expectHue = [&](const LinearRGB& wall_colour, double upper_margin) {
		const double ratios[2][2] = { { blue_albedo.r / blue_albedo.b, wall_colour.r / wall_colour.b },
			{ blue_albedo.g / blue_albedo.b, wall_colour.g / wall_colour.b } };
		for(const auto& r : ratios)
		{
			EXPECT_GT(r[1], 0.9 * r[0] * r[0]) << wall_colour.r << " " << wall_colour.g << " " << wall_colour.b;
			EXPECT_LT(r[1], upper_margin * r[0]) << wall_colour.r << " " << wall_colour.g << " " << wall_colour.b;
		}
	};
	const LinearRGB diffuse_blue = savedLeftWall(*w, tmp, "blue.png");
	expectHue(diffuse_blue, 1.1);

	editAndWaitForRestart("type", [&] { panel->materialTypeComboBox->setCurrentIndex(panel->materialTypeComboBox->findText("Phong")); });
	ASSERT_TRUE(wall.downcast<Veltra::SceneNodeMaterial>()->material.nonNull());
	EXPECT_EQ(Veltra::Material::MaterialType_Phong, wall.downcast<Veltra::SceneNodeMaterial>()->material->getType());
	expectHue(savedLeftWall(*w, tmp, "phong.png"), 1.25);
	EXPECT_EQ(1u, boxes.boxes().size()) << boxes.summary(); // the spectrum dialog
}

// The glass ball's medium and the sky edited while rendering: the same render takes each edit
// and the picture changes with it (the middle of the ball, which shows the floor and the sky
// through the glass, goes dark; then the whole picture dims).
TEST_F(MainWindowEditsTest, AMediumAndTheBackgroundEditedWhileRenderingChangeThePictureWithoutARestart)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, no_halt) });
	w->openFile(glass_medium_scene, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->viewport->hasImage(); })) << boxes.summary();
	// The first frames are noisy and darker than the settled ball (about 80 here, and 46 once the
	// medium absorbs): the comparison starts from a settled frame.
	ASSERT_TRUE(waitUntil([&] { return meanBrightness(middleOf(GuiTest::shownPicture(*w))) > 75; })) << boxes.summary();
	const double ball_before = meanBrightness(middleOf(GuiTest::shownPicture(*w)));
	Veltra::Renderer* const renderer = w->renderer.ptr();
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();

	// Light crossing the ball is absorbed within a few millimetres.
	const Veltra::SceneNodeRef medium = nodeNamed(*w, "Green glass");
	ASSERT_TRUE(medium.nonNull() && medium->getNodeType() == Veltra::SceneNodeType_Medium);
	const UINodeRef medium_ui_node = manager->getOrCreateUIMedium(medium);
	UIMedium* medium_ui = dynamic_cast<UIMedium*>(medium_ui_node.ptr());
	ASSERT_TRUE(medium_ui);
	medium_ui->absorption->spectrum->kind = Veltra::Spectrum::UniformSpectrumType;
	medium_ui->absorption->spectrum->uniform = new Veltra::UniformSpectrum(2000);
	medium_ui->dirtyFlags = 1;
	const Veltra::MediumRef old_medium = medium.downcast<Veltra::SceneNodeMedium>()->medium;
	const double picture_before_medium = meanBrightness(GuiTest::shownPicture(*w));
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, medium));
	EXPECT_NE(old_medium.ptr(), medium.downcast<Veltra::SceneNodeMedium>()->medium.ptr());
	// The render starts its samples again: a picture shown between the clearing and the first new
	// samples is black, and the rest of the picture must stay lit.
	double picture_before = 0, ball_after = 0;
	EXPECT_TRUE(waitUntil([&] {
		const QImage shown = GuiTest::shownPicture(*w);
		picture_before = meanBrightness(shown);
		ball_after = meanBrightness(middleOf(shown));
		return ball_after < 0.7 * ball_before && picture_before > 0.7 * picture_before_medium;
	})) << "ball " << ball_before << " to " << ball_after << ", picture " << picture_before_medium << " to " << picture_before << "; "
		<< w->viewport->error_info_frame->label_1->text().toStdString() << " " << w->viewport->error_info_frame->label_2->text().toStdString();
	EXPECT_EQ(renderer, w->renderer.ptr());
	EXPECT_EQ(MainWindow::Rendering, w->render_state);

	// The sky gives a fifth of its light: the picture dims, but does not go black.
	const Veltra::SceneNodeRef background = w->current_scene_nodes.root->getBackgroundSettings();
	ASSERT_TRUE(background.nonNull());
	const UINodeRef sky_ui_node = manager->getOrCreateUINode(background);
	UIMaterial* sky_ui = dynamic_cast<UIMaterial*>(sky_ui_node.ptr());
	ASSERT_TRUE(sky_ui && sky_ui->baseEmission.nonNull() && sky_ui->baseEmission->spectrum->uniform.nonNull());
	sky_ui->baseEmission->spectrum->uniform->value = 0.2;
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, background));
	EXPECT_TRUE(waitUntil([&] {
		const double mean = meanBrightness(GuiTest::shownPicture(*w));
		return mean < 0.7 * picture_before && mean > 0.2 * picture_before;
	})) << picture_before;
	EXPECT_EQ(renderer, w->renderer.ptr());
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// With denoising on, each render-settings edit re-tone-maps at once without the denoiser; a burst
// of edits ends in one full update two seconds after its last edit. The edits come 0.7 s apart
// with no events handled between them, so a timer not started again by each edit would be due
// as soon as events are handled after the last one.
TEST_F(MainWindowEditsTest, RenderSettingsEditsToneMapQuicklyAndOnceFullyAfterTheBurst)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, no_halt, "<denoise>true</denoise>") });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->viewport->hasImage(); })) << boxes.summary();
	ASSERT_TRUE(w->current_scene_nodes.root->getRenderSettingsPtr()->denoise.value);
	ASSERT_FALSE(w->realtime);

	QSignalSpy full_updates(w->denoise_timer, &QTimer::timeout);
	Timer since_last_edit;
	for(int i = 0; i < 3; ++i)
	{
		w->viewport->updating_image_frame->hide();
		GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.root->getRenderSettings()));
		since_last_edit.reset();
		EXPECT_EQ(QString("Updating image (without denoising)"), w->viewport->updating_image_frame->label_1->text());
		EXPECT_TRUE(w->denoise_timer->isActive());
		EXPECT_TRUE(w->denoise_timer->isSingleShot());
		EXPECT_EQ(2000, w->denoise_timer->interval());
		if(i < 2)
			QThread::msleep(700);
	}
	ASSERT_TRUE(waitUntil([&] { return full_updates.count() > 0; }));
	EXPECT_GE(since_last_edit.elapsed(), 1.8); // a coarse timer may fire up to 5 % early
	EXPECT_FALSE(w->denoise_timer->isActive());
	EXPECT_EQ(1, full_updates.count());
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
}

TEST_F(MainWindowEditsTest, ChangesTheBufferCannotTakeRestartTheRender)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, no_halt, "<object_masks>true</object_masks><material_masks>true</material_masks>") });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->render_buffer_info.nonNull(); })) << boxes.summary();
	ASSERT_EQ(0u, w->render_buffer_info->masterBuffer->channels.objectMasks.size());
	ASSERT_EQ(1u, w->render_buffer_info->masterBuffer->channels.layers.size());

	// The light moves to a second light layer: a restart with two layers.
	Veltra::Renderer* renderer = w->renderer.ptr();
	const Veltra::SceneNodeRef light = nodeNamed(*w, "Light");
	ASSERT_TRUE(light.nonNull() && light->getNodeType() == Veltra::SceneNodeType_Material);
	UINodeRef ui_node = UIMaterialWindowManager::getInstance()->getOrCreateUINode(light);
	UIMaterial* ui = dynamic_cast<UIMaterial*>(ui_node.ptr());
	ASSERT_TRUE(ui);
	ui->layer = 1;
	ui->dirtyFlags = 2;
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, light));
	EXPECT_EQ(2u, w->current_scene_nodes.root->getRenderSettingsPtr()->layer_settings.size());
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->renderer.ptr() != renderer; })) << boxes.summary();
	EXPECT_EQ(2u, w->render_buffer_info->masterBuffer->channels.layers.size());
	EXPECT_EQ(2u, w->settingsWidget->layer_controls.size()) << "the light-layer rows are made again";

	// A new material mask name restarts with its channel, and the channel chooser lists it.
	renderer = w->renderer.ptr();
	ASSERT_EQ(0u, w->render_buffer_info->masterBuffer->channels.materialMasks.size());
	const Veltra::SceneNodeRef white = nodeNamed(*w, "White");
	ASSERT_TRUE(white.nonNull());
	UINodeRef white_node = UIMaterialWindowManager::getInstance()->getOrCreateUINode(white);
	UIMaterial* white_ui = dynamic_cast<UIMaterial*>(white_node.ptr());
	ASSERT_TRUE(white_ui);
	white_ui->maskName = "walls";
	white_ui->dirtyFlags = 1025;
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, white));
	EXPECT_GE(w->viewport->renderChannelComboBox->findText("material mask walls"), 0);
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->renderer.ptr() != renderer; })) << boxes.summary();
	EXPECT_EQ(1u, w->render_buffer_info->masterBuffer->channels.materialMasks.size());

	// A new object mask name restarts and says so.
	renderer = w->renderer.ptr();
	Veltra::SceneNodeRef model;
	for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
		if(entry.second->getNodeType() == Veltra::SceneNodeType_Model)
			model = entry.second;
	ASSERT_TRUE(model.nonNull());
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		model.downcast<Veltra::SceneNodeModel>()->mask_name = "walls";
		model->setDirtyFlags(1024);
	}
	testing::internal::CaptureStdout();
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, model));
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Masks changed, restarting...\n"));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->renderer.ptr() != renderer; })) << boxes.summary();
	EXPECT_EQ(1u, w->render_buffer_info->masterBuffer->channels.objectMasks.size());

	// The same names again are applied live.
	renderer = w->renderer.ptr();
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		model->setDirtyFlags(1024);
	}
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, model));
	EXPECT_EQ(renderer, w->renderer.ptr());
	EXPECT_TRUE(w->realtime);
}

TEST_F(MainWindowEditsTest, ToolActionsAreExclusiveAndTheFilterShortcutNeedsItsDock)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	VeltraGraphicsView* view = w->viewport->graphicsView;

	w->actionRegion_Render->trigger();
	EXPECT_EQ(3, view->tool);
	w->actionPickInfo->trigger();
	EXPECT_EQ(2, view->tool);
	EXPECT_EQ(PickInfo, view->picker_mode);
	EXPECT_FALSE(w->actionRegion_Render->isChecked());
	w->actionRegion_Render->trigger();
	EXPECT_FALSE(w->actionPickInfo->isChecked());
	w->actionPickInfo->setChecked(true);
	GuiTest::invokeSlot(w.get(), "activateWhitePointPickerTool");
	EXPECT_FALSE(w->actionPickInfo->isChecked());
	EXPECT_FALSE(w->actionRegion_Render->isChecked());
	EXPECT_EQ(2, view->tool);
	EXPECT_EQ(PickWhitePoint, view->picker_mode);
	EXPECT_EQ(QGraphicsView::NoDrag, view->dragMode());
	w->actionPickInfo->trigger(); // on, then off
	w->actionPickInfo->trigger();
	EXPECT_EQ(1, view->tool);
	EXPECT_EQ(QGraphicsView::ScrollHandDrag, view->dragMode());

	// Network rendering without a render only toggles the mark.
	const bool network = w->actionNetwork_Render->isChecked();
	w->actionNetwork_Render->trigger();
	EXPECT_NE(network, w->actionNetwork_Render->isChecked());

	// The slave starts from an argument vector.
	QString program;
	QStringList arguments;
	const auto saved = MainWindow::detached_starter;
	MainWindow::detached_starter = [&](const QString& p, const QStringList& a) {
		program = p;
		arguments = a;
		return true;
	};
	w->actionStart_Slave->trigger();
	MainWindow::detached_starter = saved;
	EXPECT_EQ(QCoreApplication::applicationFilePath(), program);
	EXPECT_EQ(QStringList({ "-n", "s" }), arguments);

	// Ctrl+F only while the scene dock is visible; it never opens the dock.
	QLineEdit* edit = w->sceneGraphWidget->textFilter->searchBoxLineEdit;
	edit->setText("Bri");
	edit->deselect();
	w->sceneGraphDockWidget->hide();
	GuiTest::invokeSlot(w.get(), "focusTextFilter");
	EXPECT_FALSE(w->sceneGraphDockWidget->isVisible());
	EXPECT_FALSE(edit->hasSelectedText());
	w->sceneGraphDockWidget->show();
	GuiTest::invokeSlot(w.get(), "focusTextFilter");
	EXPECT_EQ(QString("Bri"), edit->selectedText());
}

TEST_F(MainWindowEditsTest, MissingAssetsShowsTheWindowsOwnListWithoutBlockingIt)
{
	ModalBoxAnswerer boxes;
	{
		MissingAssetsDialog earlier(nullptr);
		earlier.show();
		earlier.resize(611, 377);
	} // its geometry is kept for the next one
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 4) });
	MissingAssetsDialog* dialog = w->missing_assets_dialog;
	ASSERT_TRUE(dialog);
	EXPECT_EQ(w.get(), dialog->parentWidget());
	EXPECT_FALSE(dialog->isVisible());
	EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
	EXPECT_EQ(QSize(611, 377), dialog->size());

	w->actionMissing_Assets->trigger();
	EXPECT_TRUE(dialog->isVisible());
	EXPECT_FALSE(dialog->isModal());
	EXPECT_EQ(nullptr, QApplication::activeModalWidget());
	// Shown again it is the same list, with what it already holds.
	dialog->missingAssetsLog->appendPlainText("kept");
	dialog->hide();
	w->actionMissing_Assets->trigger();
	EXPECT_TRUE(dialog->isVisible());
	EXPECT_EQ(QString("kept"), dialog->missingAssetsLog->toPlainText());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Copy puts the picture on the clipboard as the view shows it: transparent pixels over the grey
// checkerboard of eight-pixel squares, partly transparent ones blended over it.
TEST_F(MainWindowEditsTest, CopyPutsTransparentPixelsOverTheCheckerboard)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	QImage picture(20, 12, QImage::Format_ARGB32);
	picture.fill(Qt::transparent);
	picture.setPixel(1, 1, qRgba(255, 0, 0, 128));
	picture.setPixel(9, 2, qRgba(10, 20, 30, 255));
	w->viewport->image = picture;
	w->actionCopy->trigger();
	const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
	ASSERT_EQ(picture.size(), copied.size());
	EXPECT_EQ(qRgb(150, 150, 150), copied.pixel(0, 0));
	EXPECT_EQ(qRgb(100, 100, 100), copied.pixel(8, 0));
	EXPECT_EQ(qRgb(150, 150, 150), copied.pixel(8, 8));
	EXPECT_EQ(qRgb(100, 100, 100), copied.pixel(19, 11));
	EXPECT_EQ(qRgb(10, 20, 30), copied.pixel(9, 2));
	const QRgb blended = copied.pixel(1, 1);
	EXPECT_EQ(255, qAlpha(blended));
	EXPECT_NEAR(202, qRed(blended), 2);
	EXPECT_NEAR(75, qGreen(blended), 2);
	EXPECT_NEAR(75, qBlue(blended), 2);
}

TEST_F(MainWindowEditsTest, WheelFilteringFollowsTheSetting)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 4) });
	QWidget panel;
	QSpinBox* spin = new QSpinBox(new QWidget(&panel)); // a grandchild: the search is recursive
	spin->setRange(0, 100);
	QSlider* slider = new QSlider(&panel);
	slider->setRange(0, 100);
	const auto turn = [](QWidget* target) {
		QWheelEvent event(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
		QApplication::sendEvent(target, &event);
	};
	struct Case { const char* what; QVariant value; bool moves; };
	const Case cases[] = { { "absent", QVariant(), true }, { "false", QVariant(false), false }, { "true", QVariant(true), true } };
	for(const Case& c : cases)
	{
		if(c.value.isValid())
			w->settings_store->setValue("wheel_behaviour", c.value);
		else
			w->settings_store->remove("wheel_behaviour");
		GuiTest::invokeSlot(w.get(), "setWheelFiltering", Q_ARG(QWidget*, &panel));
		spin->setValue(50);
		slider->setValue(50);
		turn(spin);
		turn(slider);
		EXPECT_EQ(c.moves, spin->value() != 50) << c.what;
		EXPECT_EQ(c.moves, slider->value() != 50) << c.what;
	}
}

// Through the panel: the light's base emission, a black body, typed as 6000 K in its spectrum
// dialog while the render runs. Each digit is an edit the render takes (a body of 6 K lights
// the box with nothing); the render then samples the box under the new light, as after any
// other edit.
TEST_F(MainWindowEditsTest, ABlackBodyTemperatureTypedWhileRenderingRendersOn)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, no_halt) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->renderer->impl->getSamplesPerPixel() > 2; }))
		<< boxes.summary();

	const Veltra::SceneNodeRef light = nodeNamed(*w, "Light");
	ASSERT_TRUE(light.nonNull());
	clickTreeRow(*w, light);
	MaterialControl* panel = dynamic_cast<MaterialControl*>(w->propertyEditor->currentEditor());
	ASSERT_TRUE(panel) << "the material's panel is shown";

	boxes.answerNext([&](QWidget* box) {
		SpectrumDialog* dialog = qobject_cast<SpectrumDialog*>(box);
		ASSERT_TRUE(dialog);
		ASSERT_EQ(dialog->blackbodyTab, dialog->spectrumTabWidget->currentWidget());
		QDoubleSpinBox* temperature = dialog->spinBBTemp->realSpin;
		temperature->selectAll();
		for(const char* digit : { "6", "0", "0", "0" })
		{
			const uint64_t before = sceneChangeCounter(*w);
			QTest::keyClicks(temperature, digit);
			ASSERT_TRUE(renderTookTheSceneChanges(*w, before)) << digit << "; " << w->viewport->statusText->text().toStdString();
		}
		EXPECT_EQ(6000.0, dialog->spinBBTemp->value());

		// A gain of 0 leaves the box without light: nothing can render, and the window says why,
		// in the status line and in a box that does not hold up the typing; a gain again lets the
		// render go on and the box goes.
		QDoubleSpinBox* gain = dialog->spinBBGain->realSpin;
		gain->selectAll();
		const uint64_t before_dark = sceneChangeCounter(*w);
		QTest::keyClicks(gain, "0");
		ASSERT_TRUE(renderTookTheSceneChanges(*w, before_dark));
		const auto held_box = [&] { return w->findChild<QMessageBox*>("renderHeldBox"); };
		ASSERT_TRUE(waitUntil([&] { return held_box() && held_box()->isVisible(); })) << w->viewport->statusText->text().toStdString();
		EXPECT_FALSE(held_box()->isModal());
		EXPECT_TRUE(held_box()->text().startsWith("Scene must contain at least one light source.")) << held_box()->text().toStdString();
		EXPECT_TRUE(waitUntil([&] { return w->viewport->statusText->text().startsWith("Cannot render  |  Scene must contain at least one light source."); }))
			<< w->viewport->statusText->text().toStdString();
		gain->selectAll();
		const uint64_t before_lit = sceneChangeCounter(*w);
		QTest::keyClicks(gain, "2");
		ASSERT_TRUE(renderTookTheSceneChanges(*w, before_lit));
		EXPECT_TRUE(waitUntil([&] { return !held_box()->isVisible() && w->viewport->statusText->text().startsWith("Rendering..."); }))
			<< w->viewport->statusText->text().toStdString();
		dialog->accept();
	});
	panel->baseEmissionChannel->colourPreviewButton->click();

	double spp = 0;
	EXPECT_TRUE(waitUntil([&] { return (spp = w->renderer->impl->getSamplesPerPixel()) > 2; }, 20000))
		<< spp << " spp; " << w->viewport->statusText->text().toStdString();
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	// Only the spectrum dialog, seen again while the edits were waited for inside it.
	for(const GuiTest::AnsweredBox& box : boxes.boxes())
		EXPECT_EQ("Spectrum Editor", box.title.toStdString()) << boxes.summary();
}

// Picking in the main window and the renderer's answers, on a small open box rendered for real:
// pixel reports, traced selection, focus and material assignment, white points, camera moves
// and their orbit targets, realtime mode, the channel chooser, the background priority, the
// scene statistics and the other answers, and the remote updates of "--remote".
#include "qt/mainwindow/MainWindow.h"

#include "qt/editors/CameraControls.h"
#include "qt/panels/InfoDisplay.h"
#include "qt/dialogs/MissingAssetsDialog.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/panels/SceneInfoDisplay.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/controls/ClientTableModel.h"
#include "qt/controls/QtUtils.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "networking/RemoteWorkerThread.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/Spectrum.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_library/ToneMapperState.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/Timer.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using GuiTest::ModalBoxAnswerer;
using GuiTest::halted;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string picking_box = VELTRA_SOURCE_DIR "/qt/testdata/picking_box.vls";
const std::string picking_box_wall = VELTRA_SOURCE_DIR "/qt/testdata/picking_box_wall.obj";

// UIDs of the box scene.
const uint32_t grey_uid = 10, red_uid = 11, lamp_uid = 13, back_wall_uid = 30, left_wall_uid = 31, lamp_model_uid = 33, ball_uid = 40,
	sky_uid = 4, camera_uid = 2;

// Image points (40 x 40 picture) and what the camera sees there.
const double back_wall_x = 14.5, back_wall_y = 17.5; // off the centre, on the grey back wall
const double left_wall_x = 6.5, left_wall_y = 20.5;  // the red left wall
const double sky_x = 1.5, sky_y = 20.5;              // past the box's open front

Veltra::SceneNode* node(MainWindow& w, uint32_t uid)
{
	return w.current_scene_nodes.root->getNodeForUID(Veltra::SceneNodeUID(uid));
}

Veltra::SceneNodeModel* model(MainWindow& w, uint32_t uid)
{
	return static_cast<Veltra::SceneNodeModel*>(node(w, uid));
}

// (label, value) of each row of a form, in order.
std::vector<std::pair<std::string, std::string>> formRows(QWidget* widget)
{
	std::vector<std::pair<std::string, std::string>> rows;
	QFormLayout* layout = qobject_cast<QFormLayout*>(widget->layout());
	if(!layout)
		return rows;
	for(int r = 0; r < layout->rowCount(); ++r)
	{
		QLayoutItem* label = layout->itemAt(r, QFormLayout::LabelRole);
		QLayoutItem* value = layout->itemAt(r, QFormLayout::FieldRole);
		QLabel* label_widget = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
		QLabel* value_widget = value ? qobject_cast<QLabel*>(value->widget()) : nullptr;
		if(label_widget && value_widget)
			rows.push_back({ label_widget->text().toStdString(), value_widget->text().toStdString() });
	}
	return rows;
}

std::string rowValue(QWidget* widget, const std::string& label)
{
	for(const auto& row : formRows(widget))
		if(row.first == label)
			return row.second;
	return "(no row " + label + ")";
}

// The numbers of a text such as "r=1.5, g=2, b=3e-05, a=1", in order.
std::vector<double> numbersIn(const std::string& text)
{
	std::vector<double> numbers;
	static const std::regex number("-?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?");
	for(auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
		numbers.push_back(std::stod(it->str()));
	return numbers;
}

void expectNear(const std::vector<double>& expected, const std::vector<double>& actual, const std::string& what)
{
	ASSERT_EQ(expected.size(), actual.size()) << what;
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_NEAR(expected[i], actual[i], 1e-5 * std::fabs(expected[i]) + 1e-12) << what << ", number " << i;
}

// Mean 8-bit colour of the shown frame over [x0, x1) x [y0, y1).
struct Rgb
{
	double r, g, b;
};

Rgb frameColour(MainWindow& w, int x0, int y0, int x1, int y1)
{
	Rgb sum = { 0, 0, 0 };
	if(w.uint8_buffer.isNull())
		return sum;
	Lock lock(w.uint8_buffer->mutex);
	const Bitmap& image = w.uint8_buffer->image;
	if(image.getBytesPP() < 3 || (int)image.getWidth() < x1 || (int)image.getHeight() < y1)
		return sum;
	for(int y = y0; y < y1; ++y)
		for(int x = x0; x < x1; ++x)
		{
			const uint8_t* p = image.getPixel((size_t)x, (size_t)y);
			sum.r += p[0];
			sum.g += p[1];
			sum.b += p[2];
		}
	const double n = (double)(x1 - x0) * (y1 - y0);
	return { sum.r / n, sum.g / n, sum.b / n };
}

Veltra::SceneNodeRef diffuseMaterialNode(uint32_t uid, const std::string& name, double r, double g, double b)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(r, g, b, 1.0));
	Veltra::SceneNodeRef material = new Veltra::SceneNodeMaterial(diffuse);
	material->setUID(Veltra::SceneNodeUID(uid));
	material->setName(name);
	return material;
}

// An answer of the renderer, as its queue delivers them.
void postAnswer(MainWindow& w, Veltra::MessageInterface* message)
{
	w.renderer->impl->interface->pushMessage(message);
}

std::unique_ptr<Veltra::TraceRayDoneMessage> traceAnswer(uint32_t object_uid, uint32_t material_uid, uint32_t material_index, const Vec3d& hit_pos,
	double distance)
{
	std::unique_ptr<Veltra::TraceRayDoneMessage> m(new Veltra::TraceRayDoneMessage());
	m->objectUID = (int32_t)object_uid;
	m->hitId = (int32_t)material_uid;
	m->materialIndex = material_index;
	m->hitPos[0] = hit_pos.x;
	m->hitPos[1] = hit_pos.y;
	m->hitPos[2] = hit_pos.z;
	m->distance = distance;
	return m;
}

std::string readText(const std::string& path)
{
	return GuiTest::readFile(path);
}

class MainWindowPickingTest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
		qRegisterMetaType<Veltra::SceneNodeRef>("Veltra::SceneNodeRef");
	}

	// The box rendering (until spp samples per pixel), its first orbit target answered.
	std::unique_ptr<MainWindow> renderingWindow(ModalBoxAnswerer& boxes, double spp = 100000, const std::string& more = "",
		const std::string& scene = picking_box, std::vector<std::string> extra_args = {})
	{
		std::vector<std::string> args = { "--settings", smallSettings(40, spp, more) };
		args.insert(args.end(), extra_args.begin(), extra_args.end());
		std::unique_ptr<MainWindow> w = makeWindow(args);
		w->openFile(scene, true, "");
		EXPECT_TRUE(waitUntil([&] {
			return (w->render_state == MainWindow::Rendering || halted(*w)) && w->viewport->hasImage() && w->camera_controller.target_point_ws.y > 0.5;
		})) << boxes.summary();
		return w;
	}
};

} // namespace


// A pixel report shows the buffer's sums over its samples: colour channels converted from XYZ
// with the white balance, others raw; the renderer's answer adds the hit.
TEST_F(MainWindowPickingTest, PixelReportsShowTheBufferOverItsSamplesAndTheHit)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes, 8, "<depth_channel>true</depth_channel><spectral_output>true</spectral_output>");
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary(); // the buffer holds still
	MasterBuffer& mb = *w->render_buffer_info->masterBuffer;
	Veltra::SceneNodeRenderSettings& rs = *w->current_scene_nodes.root->getRenderSettingsPtr();
	QWidget* image_rows = w->infoDisplay->imageInfoWidget;
	QWidget* ray_rows = w->infoDisplay->rayInfoWidget;
	ASSERT_FALSE(w->infoDisplayDockWidget->isVisible());

	// The sums of the record of image pixel (x, y), over the samples of the buffer.
	const auto recordOf = [&](int x, int y, const RenderChannel& channel) {
		BufferLock lock(mb);
		const RenderChannels& c = mb.channels;
		const uint64_t bx = mb.superSampleFactor * (x + mb.margin), by = mb.superSampleFactor * (y + mb.margin);
		const float* p = c.frontData.data() + (by * c.width + bx) * c.stride + channel.offset;
		const double k = (double)c.width * (double)c.height / mb.frontSamples;
		std::vector<double> values;
		for(int i = 0; i < channel.numComponents; ++i)
			values.push_back(p[i] * k);
		return values;
	};

	// A pixel report of the back wall, with the record of `channel` as the buffer held it then.
	// The render threads may still finish the passes they were in when the render paused: the
	// report is made again until the record read before it and after it agree.
	const auto reportBackWall = [&](const RenderChannel& channel) {
		std::vector<double> after;
		EXPECT_TRUE(waitUntil([&] {
			const std::vector<double> before = recordOf((int)back_wall_x, (int)back_wall_y, channel);
			GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, back_wall_x), Q_ARG(double, back_wall_y), Q_ARG(PickerMode, PickInfo));
			after = recordOf((int)back_wall_x, (int)back_wall_y, channel);
			return before == after;
		}));
		return after;
	};

	// The beauty image: the layer weighted by its gain (hand-known), then to sRGB with the white.
	struct GainCase
	{
		const char* what;
		Veltra::Vector<Veltra::LayerSettingRef> layers;
		double gain[3];
	};
	const GainCase gain_cases[] = {
		{ "no layer settings: gain 1", {}, { 1, 1, 1 } },
		{ "an XYZ gain", { new Veltra::LayerSetting("Main", new Veltra::XYZLayerScale(1, 0.5, 0.25, 2), true) }, { 2, 1, 0.5 } },
	};
	for(const GainCase& c : gain_cases)
	{
		{
			Lock lock(w->current_scene_nodes.root->mutex);
			rs.layer_settings = c.layers;
		}
		w->pending_pick_mode = -1;
		const std::vector<double> layer = reportBackWall(mb.channels.layers[0]);
		EXPECT_EQ(MainWindow::PickInfo, w->pending_pick_mode) << c.what;
		EXPECT_TRUE(w->infoDisplayDockWidget->isVisible()) << c.what;
		const double xyz[3] = { layer[0] * c.gain[0], layer[1] * c.gain[1], layer[2] * c.gain[2] };
		EXPECT_GT(xyz[1], 0) << c.what << ": the wall is lit";
		expectNear({ xyz[0], xyz[1], xyz[2] }, numbersIn(rowValue(image_rows, "HDR XYZ pixel colour:")), c.what);
		const ColourSpaceConverter converter(rs.white_point->x, rs.white_point->y, 0.31273, 0.32902);
		const double* e = converter.combined.e;
		expectNear({ e[0] * xyz[0] + e[1] * xyz[1] + e[2] * xyz[2], e[3] * xyz[0] + e[4] * xyz[1] + e[5] * xyz[2],
					   e[6] * xyz[0] + e[7] * xyz[1] + e[8] * xyz[2], 1.0 },
			numbersIn(rowValue(image_rows, "HDR sRGB pixel colour:")), c.what);
	}

	// The renderer's answer names what the ray hit.
	ASSERT_TRUE(waitUntil([&] { return rowValue(ray_rows, "Hit object:") == " Back wall (UID 30)"; })) << boxes.summary();
	EXPECT_EQ(" Grey, type diffuse (UID 10)", rowValue(ray_rows, "Hit material:"));
	EXPECT_NE(std::string::npos, rowValue(ray_rows, "Distance:").find_first_of("0123456789"));

	// Depth and spectral channels report their own values.
	QComboBox* chooser = w->viewport->renderChannelComboBox;
	chooser->setCurrentText("depth");
	ASSERT_EQ(QString("depth"), chooser->currentText());
	const double depth_value = reportBackWall(mb.channels.depth)[0];
	expectNear({ depth_value }, numbersIn(rowValue(image_rows, "Pixel value:")), "depth");
	chooser->setCurrentText("Spectral");
	ASSERT_EQ(QString("Spectral"), chooser->currentText());
	const std::vector<double> spectral = reportBackWall(mb.channels.spectral);
	ASSERT_EQ(8u, spectral.size());
	for(size_t i = 0; i < spectral.size(); ++i)
		expectNear({ spectral[i] }, numbersIn(rowValue(image_rows, "Spectral value " + std::to_string(i))), "spectral " + std::to_string(i));

	// A channel whose place does not fit the pixel record reads zeros, never past the record.
	{
		const uint64_t stride = mb.channels.stride;
		const RenderChannel& depth = mb.channels.depth;
		struct ChannelCase
		{
			const char* what;
			RenderChannel channel;
			bool reads;
		};
		const ChannelCase channel_cases[] = {
			{ "the depth channel", depth, true },
			{ "absent", RenderChannel(RenderChannelType_Auxiliary, "absent", -1, 1), false },
			{ "three floats from the last one", RenderChannel(RenderChannelType_Auxiliary, "tail", (int32_t)stride - 1, 3), false },
			{ "just past the record", RenderChannel(RenderChannelType_Auxiliary, "past", (int32_t)stride, 1), false },
		};
		for(const ChannelCase& c : channel_cases)
		{
			const Vec3d v = w->readRenderBufferPixel(&c.channel, (int)back_wall_x, (int)back_wall_y);
			if(c.reads)
			{
				BufferLock lock(mb);
				const uint64_t bx = mb.superSampleFactor * ((uint64_t)back_wall_x + mb.margin);
				const uint64_t by = mb.superSampleFactor * ((uint64_t)back_wall_y + mb.margin);
				EXPECT_EQ(mb.channels.frontData[(by * mb.channels.width + bx) * stride + depth.offset], (float)v.x) << c.what;
				EXPECT_GT(v.x, 0) << c.what;
			}
			else
				EXPECT_EQ(Vec3d(0, 0, 0), v) << c.what;
			EXPECT_EQ(0, v.y) << c.what;
		}
		EXPECT_EQ(Vec3d(0, 0, 0), w->readRenderBufferPixel(nullptr, -20, 3)) << "outside the buffer";
	}

	// A hit material node that holds no material is of an unknown type (and, as its name is the
	// material's, has none).
	{
		Veltra::SceneNodeMaterial& red = *static_cast<Veltra::SceneNodeMaterial*>(node(*w, red_uid));
		Veltra::MaterialRef held;
		{
			Lock lock(w->current_scene_nodes.root->mutex);
			held = red.material;
			red.material = Veltra::MaterialRef();
		}
		w->pending_pick_mode = MainWindow::PickInfo;
		w->handleTraceRayAnswer(*traceAnswer(left_wall_uid, red_uid, 0, Vec3d(-1, 0, 1), 2.4));
		EXPECT_EQ(" , type unknown (UID 11)", rowValue(ray_rows, "Hit material:"));
		EXPECT_EQ(" Left wall (UID 31)", rowValue(ray_rows, "Hit object:"));
		{
			Lock lock(w->current_scene_nodes.root->mutex);
			red.material = held;
		}
		w->pending_pick_mode = -1;
	}

	// Outside the picture nothing is reported; its last column still is.
	chooser->setCurrentText("beauty");
	QLayout* shown = image_rows->layout();
	w->pending_pick_mode = -1;
	for(const double x : { 40.0, -0.5, 1e300, std::nan("") })
	{
		GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, x), Q_ARG(double, back_wall_y), Q_ARG(PickerMode, PickInfo));
		EXPECT_EQ(shown, image_rows->layout()) << x;
		EXPECT_EQ(-1, w->pending_pick_mode) << x;
	}
	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, 39.5), Q_ARG(double, back_wall_y), Q_ARG(PickerMode, PickInfo));
	EXPECT_EQ("x=39, y=17", rowValue(image_rows, "Pixel position:"));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// Picks traced by the renderer select what they hit: the material, the model, the background
// for the sky; a click outside the picture asks nothing.
TEST_F(MainWindowPickingTest, TracedPicksSelectTheHitMaterialModelOrBackground)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes);
	struct Case
	{
		PickerMode mode;
		double x, y;
		uint32_t selected;
		const char* title;
	};
	const Case cases[] = {
		{ ::PickMaterial, left_wall_x, left_wall_y, red_uid, "Property Editor: Red (Material)" },
		{ ::PickMaterial, sky_x, sky_y, sky_uid, "Property Editor: Night sky (Background Settings)" },
		{ ::PickObject, left_wall_x, left_wall_y, left_wall_uid, "Property Editor: Left wall (Object)" },
		{ ::PickObject, back_wall_x, back_wall_y, back_wall_uid, "Property Editor: Back wall (Object)" },
		{ ::PickMaterial, back_wall_x, back_wall_y, grey_uid, "Property Editor: Grey (Material)" },
	};
	for(const Case& c : cases)
	{
		GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.camera)); // a selection each pick must change
		emit w->viewport->graphicsView->pointPicked(c.x, c.y, c.mode);
		EXPECT_EQ((int)c.mode, w->pending_pick_mode) << c.title;
		EXPECT_TRUE(waitUntil([&] { return w->sceneGraphWidget->selectedUID == Veltra::SceneNodeUID(c.selected); })) << c.title;
		EXPECT_EQ(QString(c.title), w->attributeManagerDockWidget->windowTitle());
	}

	w->pending_pick_mode = -1;
	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, 40), Q_ARG(double, 20), Q_ARG(PickerMode, ::PickMaterial));
	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, 3), Q_ARG(double, -0.01), Q_ARG(PickerMode, ::PickObject));
	EXPECT_EQ(-1, w->pending_pick_mode);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// A focus pick anywhere on the back wall focuses at the wall's distance along the viewing axis,
// 4 m, not at the ray's length; autofocus goes off and the centre ray follows.
TEST_F(MainWindowPickingTest, AFocusPickSetsTheDistanceAlongTheViewingAxis)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes);
	Veltra::SceneNodeCamera& camera = *w->current_scene_nodes.camera;
	CameraControls* controls = qobject_cast<CameraControls*>(w->propertyEditor->editorForType(Veltra::SceneNodeType_Camera));
	ASSERT_TRUE(controls);
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		camera.focus_distance = 1;
		camera.autofocus = true;
	}
	controls->autofocus_distance = 3;

	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, back_wall_x), Q_ARG(double, back_wall_y), Q_ARG(PickerMode, ::PickFocusPoint));
	EXPECT_EQ(MainWindow::PickFocusPoint, w->pending_pick_mode);
	ASSERT_TRUE(waitUntil([&] { return camera.focus_distance != 1; })) << boxes.summary();
	EXPECT_NEAR(4.0, camera.focus_distance, 1e-5);
	EXPECT_FALSE(camera.autofocus);
	EXPECT_EQ(-1, controls->autofocus_distance);
	EXPECT_EQ(MainWindow::PickOrbitCentre, w->pending_pick_mode); // the camera changed: a free-fly move
	EXPECT_TRUE(w->windowTitle().contains("*"));

	// A hit at the camera's own position gives no distance: the focus stays.
	w->pending_pick_mode = MainWindow::PickFocusPoint;
	double pos[3], fwd[3], up[3];
	camera.getCameraVectors(pos, fwd, up);
	w->handleTraceRayAnswer(*traceAnswer(back_wall_uid, grey_uid, 0, Vec3d(pos), 0.0001));
	w->pending_pick_mode = -1;
	EXPECT_NEAR(4.0, camera.focus_distance, 1e-5);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// Assign Material puts the selected material into the clicked model's slot and the next frames
// show it; a change of emitters adds flag 4; only materials go onto meshes.
TEST_F(MainWindowPickingTest, AssignMaterialPaintsTheClickedModel)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes);
	Veltra::SceneNodeRoot& root = *w->current_scene_nodes.root;
	const auto centre = [&] { return frameColour(*w, 17, 17, 23, 23); };
	ASSERT_TRUE(waitUntil([&] { return centre().g > 10; })) << boxes.summary();
	const Rgb before = centre();
	EXPECT_LT(before.r, 2 * before.g) << "the back wall is not red";

	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, Veltra::SceneNodeRef(node(*w, red_uid))));
	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, 20.5), Q_ARG(double, 20.5), Q_ARG(PickerMode, ::PaintMaterial));
	ASSERT_TRUE(waitUntil([&] { return model(*w, back_wall_uid)->materials[0].getPointer() == node(*w, red_uid); })) << boxes.summary();
	EXPECT_TRUE(waitUntil([&] { return centre().r > 3 * centre().g; })) << "the back wall shows red: " << centre().r << " " << centre().g;
	EXPECT_TRUE(w->windowTitle().contains("*"));

	// Answers made up here go to the window directly: the render may have rebuilt its scene for
	// the new material and be answering its own centre ray meanwhile. The root's lock keeps the
	// render's update from clearing the flags before they are read.
	struct Case
	{
		const char* what;
		uint32_t selected, target, index;
		uint32_t flags;           // 0: nothing painted
		size_t slot_count;        // of the target model afterwards
		uint32_t slot_material;   // at the index afterwards
	};
	const Case cases[] = {
		{ "an emitter onto a wall", lamp_uid, left_wall_uid, 0, 1 | 4, 1, lamp_uid },
		{ "over an emitter", grey_uid, lamp_model_uid, 0, 1 | 4, 1, grey_uid },
		{ "neither emits", grey_uid, back_wall_uid, 0, 1, 1, grey_uid },
		{ "beyond the slots: the list grows", red_uid, back_wall_uid, 2, 1, 3, red_uid },
		{ "onto a sphere", red_uid, ball_uid, 0, 0, 0, 0 },
		{ "a model selected, no material", left_wall_uid, back_wall_uid, 0, 0, 3, grey_uid },
		{ "nothing hit", red_uid, 0xFFFFFFFFu, 0, 0, 0, 0 },
	};
	for(const Case& c : cases)
	{
		w->sceneGraphWidget->selectedUID = Veltra::SceneNodeUID(c.selected);
		Lock lock(root.mutex);
		Veltra::SceneNode* target = node(*w, c.target);
		if(target)
			target->setDirtyFlags(0);
		w->pending_pick_mode = MainWindow::PaintMaterial;
		w->handleTraceRayAnswer(*traceAnswer(c.target, grey_uid, c.index, Vec3d(0, 1, 1), 4));
		if(!target)
			continue;
		EXPECT_EQ(c.flags, target->getDirtyFlags()) << c.what;
		if(target->getNodeType() == Veltra::SceneNodeType_Model)
		{
			const Veltra::SceneNodeModel& m = *static_cast<Veltra::SceneNodeModel*>(target);
			ASSERT_EQ(c.slot_count, m.materials.size()) << c.what;
			EXPECT_EQ(node(*w, c.slot_material), m.materials[c.index].getPointer()) << c.what;
		}
	}
	// The slots the list grew by took the new material.
	EXPECT_EQ(node(*w, red_uid), model(*w, back_wall_uid)->materials[1].getPointer());

	// The edited material follows when it was the one painted over.
	w->current_scene_nodes.setNode(Veltra::SceneNodeRef(node(*w, red_uid)));
	w->sceneGraphWidget->selectedUID = Veltra::SceneNodeUID(grey_uid);
	w->pending_pick_mode = MainWindow::PaintMaterial;
	w->handleTraceRayAnswer(*traceAnswer(back_wall_uid, red_uid, 2, Vec3d(0, 1, 1), 4));
	EXPECT_EQ(node(*w, grey_uid), w->current_scene_nodes.editedMaterial.getPointer());
	w->pending_pick_mode = -1;
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// A white point picked on the grey wall under the warm lamp makes the wall neutral; a pick that
// finds no light leaves the white point.
TEST_F(MainWindowPickingTest, AWhitePointPickMakesTheGreyWallNeutral)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes);
	const auto wall = [&] { return frameColour(*w, 19, 19, 22, 22); };
	ASSERT_TRUE(waitUntil([&] { return w->renderer->impl->getSamplesPerPixel() > 16 && wall().g > 10; })) << boxes.summary();
	const Rgb warm = wall();
	EXPECT_GT(warm.r, 1.3 * warm.b) << "the lamp is warm: " << warm.r << " " << warm.g << " " << warm.b;
	Veltra::SceneNodeRenderSettings& rs = *w->current_scene_nodes.root->getRenderSettingsPtr();
	const double old_x = rs.white_point->x;

	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, 20.5), Q_ARG(double, 20.5), Q_ARG(PickerMode, ::PickWhitePoint));
	ASSERT_NE(old_x, rs.white_point->x);
	EXPECT_GT(rs.white_point->x, 0.4) << "a warm white";
	EXPECT_NEAR(rs.white_point->x, w->settingsWidget->whitepoint_x_spin->value(), 1e-4);
	EXPECT_NEAR(rs.white_point->y, w->settingsWidget->whitepoint_y_spin->value(), 1e-4);
	const auto neutral = [&] {
		const Rgb c = wall();
		return std::fabs(c.r - c.b) < 0.06 * c.g + 2 && std::fabs(c.r - c.g) < 0.06 * c.g + 2;
	};
	EXPECT_TRUE(waitUntil(neutral)) << wall().r << " " << wall().g << " " << wall().b;

	const double picked_x = rs.white_point->x, picked_y = rs.white_point->y;
	GuiTest::invokeSlot(w.get(), "tracePointOnImage", Q_ARG(double, -10), Q_ARG(double, 20.5), Q_ARG(PickerMode, ::PickWhitePoint)); // black: outside the buffer
	EXPECT_EQ(picked_x, rs.white_point->x);
	EXPECT_EQ(picked_y, rs.white_point->y);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// A free-fly move sends one ray through the (lens-shifted) image centre, whose hit becomes the
// orbit target; an orbit move sends none. Each sets the edit mark and realtime mode.
TEST_F(MainWindowPickingTest, FreeFlyMovesAimTheOrbitTargetAndOrbitMovesSendNoRay)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes);
	Veltra::SceneNodeCamera& camera = *w->current_scene_nodes.camera;
	CameraController& cc = w->camera_controller;
	const double pi = 3.141592653589793;
	struct Case
	{
		const char* what;
		Vec3d pos;
		double phi, theta;
		double shift_right, shift_up; // times lens_sensor_dist
		Vec3d target;
	};
	const Case cases[] = {
		{ "towards the left wall", Vec3d(0, 0, 1), pi, pi / 2, 0, 0, Vec3d(-1, 0, 1) },
		{ "with the lens shifted", Vec3d(0, 0, 1), pi, pi / 2, 0.25, 0.1, Vec3d(-1, 0.25, 1.1) },
		// No horizontal right looking straight up: the shift goes along the controller's right.
		{ "straight up", Vec3d(0, 0, 1), pi / 2, 0, 0.5, 0, Vec3d(0.5, 0, 2) },
	};
	for(const Case& c : cases)
	{
		{
			Lock lock(w->current_scene_nodes.root->mutex);
			camera.lens_shift_right_distance = c.shift_right * camera.lens_sensor_dist;
			camera.lens_shift_up_distance = c.shift_up * camera.lens_sensor_dist;
		}
		w->current_scene_nodes.materialMode = false;
		w->updateWindowTitle();
		cc.cam_pos = c.pos;
		cc.phi = c.phi;
		cc.theta = c.theta;
		cc.roll = 0;
		cc.target_point_ws = Vec3d(9, 9, 9);
		cc.updateCameraNode(false);
		EXPECT_EQ(MainWindow::PickOrbitCentre, w->pending_pick_mode) << c.what;
		EXPECT_TRUE(w->realtime) << c.what;
		EXPECT_TRUE(w->windowTitle().contains("*")) << c.what;
		ASSERT_TRUE(waitUntil([&] { return cc.target_point_ws != Vec3d(9, 9, 9); })) << c.what;
		EXPECT_NEAR(c.target.x, cc.target_point_ws.x, 1e-3) << c.what;
		EXPECT_NEAR(c.target.y, cc.target_point_ws.y, 1e-3) << c.what;
		EXPECT_NEAR(c.target.z, cc.target_point_ws.z, 1e-3) << c.what;
	}

	w->current_scene_nodes.materialMode = false;
	w->updateWindowTitle();
	w->pending_pick_mode = -1;
	cc.updateTrackball(Vec3d(0, 0, 0), Vec3d(3, 2, 0));
	cc.updateCameraNode(true);
	EXPECT_EQ(-1, w->pending_pick_mode);
	EXPECT_TRUE(w->windowTitle().contains("*"));
	EXPECT_TRUE(w->realtime);

	// A camera-target answer re-aims the camera at the hit.
	w->pending_pick_mode = MainWindow::PickCameraTarget;
	w->handleTraceRayAnswer(*traceAnswer(left_wall_uid, red_uid, 0, Vec3d(-1, 0.5, 0.5), 2));
	w->pending_pick_mode = -1;
	EXPECT_EQ(Vec3d(-1, 0.5, 0.5), cc.target_point_ws);
	double pos[3], fwd[3], up[3];
	camera.getCameraVectors(pos, fwd, up);
	const Vec3d to_target = cc.target_point_ws - Vec3d(pos);
	EXPECT_NEAR(1.0, dot(Vec3d(fwd), to_target) / to_target.length(), 1e-6);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// Realtime mode makes the tick 2 ms and the tone mapper realtime; both return 2 s after the last
// request. Without a render only the mark changes.
TEST_F(MainWindowPickingTest, RealtimeModeEndsTwoSecondsAfterTheLastRequest)
{
	ModalBoxAnswerer boxes;
	{
		std::unique_ptr<MainWindow> idle = makeWindow({});
		GuiTest::invokeSlot(idle.get(), "setRealtime", Q_ARG(bool, true));
		EXPECT_TRUE(idle->realtime);
		EXPECT_EQ(50, idle->main_timer->interval());
	}

	std::unique_ptr<MainWindow> w = renderingWindow(boxes);
	ASSERT_FALSE(w->realtime);
	Veltra::ToneMapperDLLAPI& tone_mapper = *w->renderer->impl->toneMapper->api;
	const auto toneMapperRealtime = [&] {
		EXPECT_TRUE(waitUntil([&] { return tone_mapper.isIdle(); }));
		return tone_mapper.state->realtime;
	};

	Timer since_last;
	emit w->settingsWidget->setRealtime(true);
	EXPECT_TRUE(w->realtime);
	EXPECT_EQ(2, w->main_timer->interval());
	EXPECT_EQ(0.05, w->image_update_period);
	EXPECT_TRUE(toneMapperRealtime());
	since_last.reset();
	GuiTest::invokeSlot(w.get(), "setRealtime", Q_ARG(bool, true)); // extends it
	EXPECT_TRUE(waitUntil([&] { return !w->realtime; })) << boxes.summary();
	EXPECT_GE(since_last.elapsed(), 2.0);
	EXPECT_EQ(50, w->main_timer->interval());
	EXPECT_FALSE(toneMapperRealtime());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// The chosen channel reaches the tone mapper and stays through a settings change while the
// render still makes it; otherwise the first entry is chosen and sent.
TEST_F(MainWindowPickingTest, TheChosenChannelReachesTheToneMapperAndFollowsTheSettings)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = renderingWindow(boxes, 100000, "<depth_channel>true</depth_channel>");
	Veltra::ToneMapperDLLAPI& tone_mapper = *w->tone_mapper->api;
	const auto source = [&] {
		EXPECT_TRUE(waitUntil([&] { return tone_mapper.isIdle(); }));
		return tone_mapper.state->sourceRenderChannel;
	};
	QComboBox* chooser = w->viewport->renderChannelComboBox;
	chooser->setCurrentText("depth");
	EXPECT_EQ(QString("depth"), w->render_channel_name);
	EXPECT_EQ(12, source());

	emit w->settingsWidget->renderChannelsChanged();
	EXPECT_EQ(QString("depth"), chooser->currentText());
	EXPECT_EQ(12, source());

	w->current_scene_nodes.root->getRenderSettingsPtr()->depth_channel.value = false;
	emit w->settingsWidget->renderChannelsChanged();
	EXPECT_EQ(QString("beauty"), chooser->currentText());
	EXPECT_EQ(0, source());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// The background mode sets the process priority only while a render exists; a refusal is
// shown with the system's reason.
TEST_F(MainWindowPickingTest, TheBackgroundModeSetsThePriorityWhileARenderExists)
{
	ModalBoxAnswerer boxes;
	std::vector<int> priorities;
	std::string refusal;
	QtUtils::setProcessPrioritySetter([&](int p) {
		if(!refusal.empty())
			throw PlatformUtils::PlatformUtilsExcep(refusal);
		priorities.push_back(p);
	});
	struct Restore
	{
		~Restore() { QtUtils::setProcessPrioritySetter(nullptr); }
	} restore;

	std::unique_ptr<MainWindow> w = makeWindow({ "--thread_priority", "normal" });
	w->settingsWidget->backgroundModeCheckBox->setChecked(true);
	EXPECT_TRUE(priorities.empty()) << "no render: nothing changes";
	w = nullptr;

	w = renderingWindow(boxes, 100000, "", picking_box, { "--thread_priority", "normal" });
	QCheckBox* box = w->settingsWidget->backgroundModeCheckBox;
	ASSERT_FALSE(box->isChecked());
	box->setChecked(true);
	box->setChecked(false);
	EXPECT_EQ(std::vector<int>({ PlatformUtils::BelowNormal, PlatformUtils::Normal }), priorities);

	refusal = "SetPriorityClass failed: Permission denied (code 13)";
	box->setChecked(true);
	ASSERT_EQ(1u, boxes.boxes().size());
	EXPECT_EQ(QString("Error: SetPriorityClass failed: Permission denied (code 13)"), boxes.boxes()[0].text);
	EXPECT_EQ(2u, priorities.size());
}


// Scene statistics fill the scene panel in order; clients come and go; missing assets open their
// dialog once per scene; an autofocus answer shows its distance without an edit.
TEST_F(MainWindowPickingTest, TheRenderersOtherAnswersFillThePanels)
{
	ModalBoxAnswerer boxes;
	GuiTest::TempDir tmp;
	std::string scene = readText(picking_box);
	scene.replace(scene.find("<camera_type>"), 0, "<autofocus>true</autofocus>\n\t\t");
	GuiTest::writeFile(tmp.file("box.vls"), scene);
	GuiTest::writeFile(tmp.file("picking_box_wall.obj"), readText(picking_box_wall));
	std::unique_ptr<MainWindow> w = renderingWindow(boxes, 100000, "", tmp.file("box.vls"));

	// The render's own autofocus answer: 4 m to the back wall's centre, shown, not written.
	CameraControls* controls = qobject_cast<CameraControls*>(w->propertyEditor->editorForType(Veltra::SceneNodeType_Camera));
	ASSERT_TRUE(controls);
	ASSERT_TRUE(waitUntil([&] { return controls->autofocus_distance > 0; })) << boxes.summary();
	EXPECT_NEAR(4.0, controls->autofocus_distance, 1e-4);
	EXPECT_NEAR(4.0, controls->targetDistanceSpin->value(), 1e-4);
	QSignalSpy edits(controls, &BaseNodeEditor::nodeChanged);
	postAnswer(*w, new Veltra::AutofocusDoneMessage(2.5));
	w->processRendererMessages();
	EXPECT_EQ(2.5, controls->autofocus_distance);
	EXPECT_EQ(2.5, controls->targetDistanceSpin->value());
	EXPECT_EQ(0, edits.count());
	EXPECT_EQ(4.0, w->current_scene_nodes.camera->focus_distance);

	// Statistics.
	Veltra::SceneInfoMessage* info = new Veltra::SceneInfoMessage();
	info->numObjects = 5;
	info->numDynamicObjects = 0;
	info->numEmittingObjects = 1;
	info->numUniqueTriangles = 12;
	info->numInstancedTriangles = 14;
	info->numMaterials = 4;
	info->memoryReport = "Threads:8\na:b:c\nGeometry: \t 2 KB";
	info->buildReport = "Kernel build: 3 s\nno pair here";
	postAnswer(*w, info);
	w->processRendererMessages();
	const std::vector<SceneInfoDisplay::Group>& groups = w->sceneInfoDisplay->groups;
	const RenderChannels& c = w->render_buffer_info->masterBuffer->channels;
	const std::string buffer_size = StringUtils::formatByteSize((uint64_t)(c.frontData.size() + c.backData.size() + c.regionData.size()) * 4);
	const std::vector<std::pair<std::string, std::string>> expected = { { "Scene span", "2.00m x 4.00m x 2.00m" }, { "Objects", "5" },
		{ "Dynamic Objects", "0" }, { "Emitting Objects", "1" }, { "Unique Triangles", "12" }, { "Instanced Triangles", "14" },
		{ "Materials", "4" }, { "Light Layers", "1" }, { "Image buffer", buffer_size }, { "Threads", "8" }, { "a", "" }, { "Geometry", "2 KB" } };
	EXPECT_EQ(expected, groups[0].rows);
	EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{ { "Kernel build", "3 s" } }), groups[1].rows);

	// Network clients.
	ClientTableModel& clients = *w->settingsWidget->client_table_model;
	postAnswer(*w, new Veltra::ClientConnectedMessage(Veltra::String("10.0.0.2:7100"), Veltra::String("node a"), 1000));
	postAnswer(*w, new Veltra::ClientConnectedMessage(Veltra::String("10.0.0.3:7100"), Veltra::String("node b"), 0));
	w->processRendererMessages();
	ASSERT_EQ(2u, clients.getRows().size());
	postAnswer(*w, new Veltra::ClientDisconnectedMessage(Veltra::String("10.0.0.2:7100")));
	w->processRendererMessages();
	ASSERT_EQ(1u, clients.getRows().size());
	EXPECT_EQ("10.0.0.3:7100", clients.getRows()[0].address);

	// Missing assets: the dialog opens by itself once for the scene, and again for the next one.
	const auto missing = [&](const char* path) {
		Veltra::Vector<Veltra::String> paths;
		paths.push_back(Veltra::String(path));
		postAnswer(*w, new Veltra::AssetsMissingMessage(paths));
		w->processRendererMessages();
	};
	missing("textures/one.png");
	MissingAssetsDialog* dialog = w->missingAssetsDialog();
	EXPECT_TRUE(dialog->isVisible());
	EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
	dialog->hide();
	missing("textures/two.png");
	EXPECT_FALSE(dialog->isVisible());
	const QString log = dialog->missingAssetsLog->toPlainText();
	EXPECT_TRUE(log.contains("one.png") && log.contains("two.png")) << log.toStdString();
	EXPECT_TRUE(log.contains(QString::fromStdString("The scene \"" + tmp.file("box.vls") + "\" is missing textures:"))) << log.toStdString();

	w->closeSceneThen(MainWindow::CloseOnly);
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::NoScene; }));
	w->openFile(tmp.file("box.vls"), true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
	missing("textures/three.png");
	EXPECT_EQ(dialog, w->missingAssetsDialog());
	EXPECT_TRUE(dialog->isVisible());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// Remote updates: an edited material reaches the render live; an invalidated mesh file is read
// again (only the nodes naming exactly that path) and the render restarts. A window started
// without "--remote" takes none of them.
TEST_F(MainWindowPickingTest, RemoteUpdatesReachTheRenderOnlyWithTheRemoteOption)
{
	ModalBoxAnswerer boxes;
	GuiTest::TempDir tmp;
	const std::string scene_path = tmp.file("box.vls");
	const std::string wall_path = tmp.file("picking_box_wall.obj");
	GuiTest::writeFile(scene_path, readText(picking_box));
	GuiTest::writeFile(wall_path, readText(picking_box_wall));
	std::vector<RemoteListenerRequest> listeners;
	MainWindow::setRemoteListenerStarter([&](const RemoteListenerRequest& r) { listeners.push_back(r); });
	struct Restore
	{
		~Restore() { MainWindow::setRemoteListenerStarter(nullptr); }
	} restore;

	std::unique_ptr<MainWindow> w = renderingWindow(boxes, 100000, "", scene_path, { "--remote" });
	ASSERT_EQ(1u, listeners.size());
	const auto centre = [&] { return frameColour(*w, 17, 17, 23, 23); };
	ASSERT_TRUE(waitUntil([&] { return centre().g > 10; })) << boxes.summary();
	EXPECT_LT(centre().b, centre().r) << "grey under a warm lamp";

	// The grey material, edited remotely into blue.
	Veltra::Renderer* const renderer = w->renderer.ptr();
	QSignalSpy updated(w.get(), &MainWindow::nodeUpdated);
	Veltra::SceneNodeRef blue = diffuseMaterialNode(grey_uid, "Grey", 0.02, 0.02, 0.9);
	blue->setDirtyFlags(1);
	Veltra::Vector<Veltra::SceneNodeRef> nodes;
	nodes.push_back(blue);
	w->messageSink()->handleMessage(new RemoteNodeUpdatedMessage(nodes));
	ASSERT_TRUE(waitUntil([&] { return node(*w, grey_uid) == blue.ptr(); })) << boxes.summary();
	EXPECT_EQ(blue.ptr(), model(*w, back_wall_uid)->materials[0].getPointer());
	EXPECT_EQ(1, updated.count());
	EXPECT_TRUE(waitUntil([&] { return centre().b > 1.5 * centre().r; })) << "the wall shows blue: " << centre().r << " " << centre().b;
	EXPECT_EQ(renderer, w->renderer.ptr()) << "applied live";

	// The wall's model file changes: half as wide. A path that is not exactly the node's changes
	// no mesh (the render restarts all the same).
	Veltra::SceneNodeMesh& wall = *static_cast<Veltra::SceneNodeMesh*>(node(*w, 20));
	Veltra::SceneNodeMesh& room = *static_cast<Veltra::SceneNodeMesh*>(node(*w, 22));
	const Veltra::MeshRef room_mesh = room.mesh;
	const Veltra::MeshRef wall_mesh = wall.mesh;
	ASSERT_EQ(wall_path, wall.path.str());
	GuiTest::writeFile(wall_path, "v -0.5 1 0\nv 0.5 1 0\nv 0.5 1 2\nv -0.5 1 2\nf 1 2 3 4\n");
	for(const std::string& other : { tmp.path() + "//picking_box_wall.obj", tmp.file("PICKING_box_wall.obj"), std::string("picking_box_wall.obj") })
	{
		w->messageSink()->handleMessage(new RemoteResourceInvalidatedMessage(other));
		w->drainMessageQueue();
		EXPECT_EQ(wall_mesh.ptr(), wall.mesh.ptr()) << other;
	}
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
	Veltra::Renderer* const before_reload = w->renderer.ptr();
	w->messageSink()->handleMessage(new RemoteResourceInvalidatedMessage(wall_path));
	w->drainMessageQueue();
	ASSERT_TRUE(wall.mesh.nonNull());
	EXPECT_NE(wall_mesh.ptr(), wall.mesh.ptr());
	ASSERT_EQ(4u, wall.mesh->vert_positions.size());
	EXPECT_EQ(0.5f, std::fabs(wall.mesh->vert_positions[0].x));
	EXPECT_EQ(room_mesh.ptr(), room.mesh.ptr()) << "nothing else is read";
	EXPECT_NE(before_reload, w->renderer.ptr()) << "restarted";
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();

	// Without "--remote" nothing is taken in.
	w = nullptr;
	w = makeWindow({ "--settings", smallSettings(40, 4) });
	w->openFile(scene_path, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	Veltra::SceneNode* const grey = node(*w, grey_uid);
	const Veltra::MeshRef loaded = static_cast<Veltra::SceneNodeMesh*>(node(*w, 20))->mesh;
	w->messageSink()->handleMessage(new RemoteNodeUpdatedMessage(nodes));
	w->messageSink()->handleMessage(new RemoteResourceInvalidatedMessage(wall_path));
	w->drainMessageQueue();
	EXPECT_EQ(grey, node(*w, grey_uid));
	EXPECT_EQ(loaded.ptr(), static_cast<Veltra::SceneNodeMesh*>(node(*w, 20))->mesh.ptr());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

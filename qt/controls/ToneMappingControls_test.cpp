/*
 * Drives the editor through its real child widgets and compares whole snapshots of the nodes, so
 * that a write to a wrong field fails a test as surely as a missing one. The fixture builds a
 * small scene on disk, parses it and clears all change marks, so later marks come from the editor.
 * Many cases run twice, with a node of the scene and with one outside it, because the editor locks
 * and marks these differently. Signal spies count the nodeChanged reports, and probes from another
 * thread tell whether the scene's mutex is free at a given moment. Tables of member pointers let
 * one test body serve all value controls or all Reset buttons.
 */
#include "qt/controls/ToneMappingControls.h"

#include "qt/controls/QtUtils.h"
#include "qt/controls/SceneNodeMetaType.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneParserExcep.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using Veltra::SceneNodeTonemapping;
using Veltra::SceneNodeTonemappingRef;

namespace
{

// Every field the editor can write, and the dirty flags.
struct Fields
{
	int32_t type;
	double scale, pre_scale, post_scale, burn, film_iso, ev_adjust;
	std::string path;
	uint32_t dirty_flags;

	// Gives a tuple of references into this object, so it must not outlive it; operator== uses it
	// at once. The doubles are compared exactly, since an untouched field must keep its very
	// value.
	auto tied() const { return std::tie(type, scale, pre_scale, post_scale, burn, film_iso, ev_adjust, path, dirty_flags); }
	bool operator==(const Fields& o) const { return tied() == o.tied(); }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Fields. It makes a failed comparison print the field values instead of raw bytes.
void PrintTo(const Fields& f, std::ostream* os)
{
	*os << "{type " << f.type << ", scale " << f.scale << ", pre " << f.pre_scale << ", post " << f.post_scale << ", burn " << f.burn
		<< ", iso " << f.film_iso << ", ev " << f.ev_adjust << ", path " << f.path << ", dirty " << f.dirty_flags << "}";
}

Fields fieldsOf(const SceneNodeTonemapping& t)
{
	// The values are matched to the members by position, so this order must follow the
	// declaration: film_iso comes before ev_adjust. The path is copied as a string, which keeps
	// the snapshot independent of later writes to the node.
	return Fields{ t.tonemap_type, t.scale, t.pre_scale, t.post_scale, t.burn, t.film_iso, t.ev_adjust, t.response_function_path.str(), t.getDirtyFlags() };
}

// SetUp looks the nodes up by the uids 3 to 7, so these and their order fix which accessor returns
// which node. The camera node's EV adjustment of 30 lies above the control's maximum of 20 on
// purpose, to show clamping, and its path is relative so that parsing has to resolve it.
const char* const scene_text = R"(<?xml version="1.0" encoding="utf-8"?>
<scene>
	<tonemapping>
		<uid>3</uid>
		<name>Linear</name>
		<linear><scale>2.5</scale></linear>
	</tonemapping>
	<tonemapping>
		<uid>4</uid>
		<name>Reinhard</name>
		<reinhard><pre_scale>3</pre_scale><post_scale>1.5</post_scale><burn>8</burn></reinhard>
	</tonemapping>
	<tonemapping>
		<uid>5</uid>
		<name>Camera</name>
		<camera>
			<response_function_path>data/camera_response_functions/Beta.txt</response_function_path>
			<film_iso>400</film_iso>
			<ev_adjust>30</ev_adjust>
		</camera>
	</tonemapping>
	<tonemapping>
		<uid>6</uid>
		<name>Filmic</name>
		<filmic><scale>0.8</scale></filmic>
	</tonemapping>
	<tonemapping>
		<uid>7</uid>
		<name>Unknown method</name>
		<linear><scale>1.25</scale></linear>
	</tonemapping>
</scene>
)";

// A parsed scene with a tone-mapping node of each method (and one whose method code the editor
// does not know), nothing marked changed; the editor shown, with the response functions
// "alpha", "Beta" and "gamma" offered.
class ToneMappingControlsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// QSignalSpy can record an argument only when its type is known to Qt's meta-type system,
		// so this comes before any spy is made.
		qRegisterMetaType<Veltra::SceneNodeRef>();
		const std::string functions_dir = dir.file("data/camera_response_functions");
		std::filesystem::create_directories(functions_dir);
		for(const char* name : { "alpha", "Beta", "gamma" })
			std::ofstream(functions_dir + "/" + name + ".txt") << "0 0\n1 1\n";
		const std::string scene_path = dir.file("tonemapping.vls");
		// The unnamed stream is destroyed at the end of the statement, which flushes and closes
		// the file before the parser opens it.
		std::ofstream(scene_path) << scene_text;

		SceneParser parser;
		// Turned into a std::exception, whose text GoogleTest prints when SetUp throws.
		try
		{
			root = parser.parseSceneFile(scene_path, std::vector<std::string>{ dir.path() }, "");
		}
		catch(Veltra::SceneParserExcep& e)
		{
			throw std::runtime_error(e.what());
		}
		// The streamed message is evaluated only when the assertion fails, so warnings[0] is never
		// read from an empty list. A fatal failure in SetUp also keeps the test body from running.
		ASSERT_TRUE(parser.warnings.empty()) << parser.warnings[0].str();
		for(int uid = 3; uid <= 7; ++uid)
		{
			Veltra::SceneNode* n = root->getNodeForUID(Veltra::SceneNodeUID(uid));
			ASSERT_NE(nullptr, n);
			ASSERT_EQ(Veltra::SceneNodeType_Tonemapping, n->getNodeType());
			// The cast is unchecked; the node type asserted just before makes it valid.
			nodes.push_back(static_cast<SceneNodeTonemapping*>(n));
		}
		// 999 is one below the linear method's code, 1000, so it takes the default case of
		// pageOfMethod and shows page 1.
		nodes[4]->tonemap_type = 999;
		// Drops the marks left by building the scene, so that any mark seen in a test was set by
		// the editor.
		root->clearChangedNodes();
		// Never added to the scene, so edits of this node take editNode's path without a lock.
		outside = new SceneNodeTonemapping();
		outside->tonemap_type = SceneNodeTonemapping::TonemapType_Filmic;
		outside->scale = 3;

		editor.resize(322, 144);
		editor.show();
	}

	SceneNodeTonemappingRef linear() const { return nodes[0]; }
	SceneNodeTonemappingRef reinhard() const { return nodes[1]; }
	SceneNodeTonemappingRef camera() const { return nodes[2]; }
	SceneNodeTonemappingRef filmic() const { return nodes[3]; }
	SceneNodeTonemappingRef unknown() const { return nodes[4]; }

	void show(const SceneNodeTonemappingRef& node) { editor.showToneMapping(node, names); }

	bool inChangedSet(const SceneNodeTonemappingRef& node) const { return root->changed_nodes.contains(Veltra::SceneNodeRef(node)); }

	// Which page's widget is shown; -1 unless exactly one is.
	int shownPageWidget() const
	{
		// The order is that of the pages, so the result can be compared directly with a page
		// number.
		const QWidget* const widgets[] = { editor.linearWidget, editor.reinhardWidget, editor.cameraWidget, editor.filmicWidget };
		int shown = -1;
		// isHidden is asked rather than isVisible: a widget on a page the stack does not show is
		// invisible anyway, while isHidden reflects the setVisible calls of the selector's
		// handler.
		for(int i = 0; i < 4; ++i)
			if(!widgets[i]->isHidden())
			{
				if(shown != -1)
					return -1;
				shown = i;
			}
		return shown;
	}

	GuiTest::TempDir dir;
	Reference<Veltra::SceneNodeRoot> root;
	std::vector<SceneNodeTonemappingRef> nodes;
	SceneNodeTonemappingRef outside;
	const QStringList names = { "alpha", "Beta", "gamma" };
	// Declared last and therefore destroyed first, while the nodes, the scene and the directory
	// still exist.
	ToneMappingControls editor;
};

struct ValueControl
{
	const char* name;
	// A pointer to member rather than a pointer to a control: the table is static and outlives the
	// editor, which is new for each test.
	RealControl* ToneMappingControls::*control;
	double SceneNodeTonemapping::*field;
	double value; // differs from every node's value and lies inside the control's range
};

const std::vector<ValueControl>& valueControls()
{
	// Built once, at the first call. The scale appears twice because two controls write that same
	// field, each with a value of its own.
	static const std::vector<ValueControl> controls = {
		{ "linearScale", &ToneMappingControls::linearScale, &SceneNodeTonemapping::scale, 3.5 },
		{ "filmicScale", &ToneMappingControls::filmicScale, &SceneNodeTonemapping::scale, 4.5 },
		{ "preScale", &ToneMappingControls::preScale, &SceneNodeTonemapping::pre_scale, 2.25 },
		{ "postScale", &ToneMappingControls::postScale, &SceneNodeTonemapping::post_scale, 1.75 },
		{ "reinhardBurn", &ToneMappingControls::reinhardBurn, &SceneNodeTonemapping::burn, 9.5 },
		{ "evAdjust", &ToneMappingControls::evAdjust, &SceneNodeTonemapping::ev_adjust, -2.5 },
		{ "filmIso", &ToneMappingControls::filmIso, &SceneNodeTonemapping::film_iso, 800 },
	};
	return controls;
}

} // namespace

TEST_F(ToneMappingControlsTest, SlotsFormAndControlRangesAreThoseOfTheEditor)
{
	const QMetaObject& mo = ToneMappingControls::staticMetaObject;
	const std::vector<std::string> expected_slots = { "on_linearScale_valueChanged(double)", "on_preScale_valueChanged(double)",
		"on_postScale_valueChanged(double)", "on_reinhardBurn_valueChanged(double)", "on_evAdjust_valueChanged(double)",
		"on_filmIso_valueChanged(double)", "on_tonemappingSelector_currentIndexChanged(int)", "on_LinearToneMappingResetButton_clicked()",
		"on_ReinhardToneMappingResetButton_clicked()", "on_CameraToneMappingResetButton_clicked()",
		"on_FilmicToneMappingResetButton_clicked()", "on_ResponseFunctionComboBox_currentIndexChanged(QString)",
		"on_filmicScale_valueChanged(double)" };
	// methodOffset skips the inherited methods, so the difference counts only those this class
	// declares. A slot added to or removed from the header has to be followed in the list above.
	ASSERT_EQ((int)expected_slots.size(), mo.methodCount() - mo.methodOffset());
	for(size_t i = 0; i < expected_slots.size(); ++i)
	{
		// The meta-object lists the slots in the order of their declaration, so the expected list
		// follows the header and not the source file.
		const QMetaMethod m = mo.method(mo.methodOffset() + (int)i);
		EXPECT_EQ(expected_slots[i], m.methodSignature().toStdString());
		EXPECT_EQ(QMetaMethod::Private, m.access()) << expected_slots[i];
	}
	EXPECT_EQ(8, editor.getNodeType());
	EXPECT_TRUE(editor.tonemapping_node.isNull());
	EXPECT_TRUE(editor.reset_node.isNull());
	EXPECT_EQ(std::string("data/camera_response_functions"), ToneMappingControls::getCameraResponseFunctionsDir());
	// The new node's function is the one a pick of "dscs315" names.
	EXPECT_EQ(SceneNodeTonemapping().response_function_path.str(),
		FileUtils::join(ToneMappingControls::getCameraResponseFunctionsDir(), "dscs315.txt"));
	// That function ships in the directory below the program.
	EXPECT_TRUE(FileUtils::fileExists(FileUtils::join(QtUtils::toStdString(QCoreApplication::applicationDirPath()),
		SceneNodeTonemapping().response_function_path.str())));

	EXPECT_EQ(QString("ToneMappingControls"), editor.objectName());
	EXPECT_EQ(QString("Form"), editor.windowTitle());
	EXPECT_EQ(QString("Method"), editor.methodLabel->text());
	ASSERT_EQ(4, editor.tonemappingSelector->count());
	const char* const methods[] = { "Linear", "Reinhard", "Camera", "Filmic" };
	for(int i = 0; i < 4; ++i)
		EXPECT_EQ(QString(methods[i]), editor.tonemappingSelector->itemText(i));
	EXPECT_EQ(22, editor.tonemappingSelector->minimumHeight());
	EXPECT_EQ(150, editor.tonemappingSelector->maximumWidth());
	EXPECT_FALSE(editor.ResponseFunctionComboBox->isEditable());
	EXPECT_EQ(22, editor.ResponseFunctionComboBox->minimumHeight());
	EXPECT_EQ(150, editor.ResponseFunctionComboBox->maximumWidth());
	EXPECT_EQ(0, editor.ResponseFunctionComboBox->count());

	// Each page: its widget, the form layout with its labels and controls, the Reset button last.
	struct Page
	{
		const char* page;
		const char* inner;
		QFormLayout* layout;
		std::vector<std::pair<const char*, QWidget*>> rows;
		QPushButton* reset;
	};
	// The position in this table is the page number, and the rows are listed from top to bottom.
	const std::vector<Page> pages = {
		{ "tonemappingLinear", "linearWidget", editor.linearWidgetFormLayout, { { "Scale", editor.linearScale } }, editor.LinearToneMappingResetButton },
		{ "tonemappingReinhard", "reinhardWidget", editor.reinhardWidgetFormLayout,
			{ { "Prescale", editor.preScale }, { "Postscale", editor.postScale }, { "Burn", editor.reinhardBurn } }, editor.ReinhardToneMappingResetButton },
		{ "tonemappingCamera", "cameraWidget", editor.cameraWidgetFormLayout,
			{ { "Response func.", editor.ResponseFunctionComboBox }, { "EV adjust", editor.evAdjust }, { "Film iso", editor.filmIso } },
			editor.CameraToneMappingResetButton },
		{ "tonemappingFilmic", "filmicWidget", editor.filmicWidgetFormLayout, { { "Scale", editor.filmicScale } }, editor.FilmicToneMappingResetButton },
	};
	ASSERT_EQ(4, editor.stackedWidget_2->count());
	for(int p = 0; p < 4; ++p)
	{
		const Page& page = pages[p];
		SCOPED_TRACE(page.page);
		EXPECT_EQ(QString(page.page), editor.stackedWidget_2->widget(p)->objectName());
		ASSERT_NE(nullptr, page.layout);
		EXPECT_EQ(QString(page.inner), page.layout->parentWidget()->objectName());
		EXPECT_EQ(editor.stackedWidget_2->widget(p), page.layout->parentWidget()->parentWidget());
		// formAlignment may carry other bits as well; the masks keep just the horizontal and the
		// vertical part for the comparison.
		EXPECT_EQ(Qt::AlignLeft | Qt::AlignTop, page.layout->formAlignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask));
		EXPECT_EQ(6, page.layout->horizontalSpacing());
		EXPECT_EQ(6, page.layout->verticalSpacing());
		EXPECT_EQ(QMargins(0, 2, 0, 4), page.layout->contentsMargins());
		// One row more than the listed ones: the last holds the Reset button.
		ASSERT_EQ((int)page.rows.size() + 1, page.layout->rowCount());
		for(int r = 0; r < (int)page.rows.size(); ++r)
		{
			const QLabel* label = qobject_cast<QLabel*>(page.layout->itemAt(r, QFormLayout::LabelRole)->widget());
			ASSERT_NE(nullptr, label);
			EXPECT_EQ(QString(page.rows[r].first), label->text());
			EXPECT_EQ(page.rows[r].second, page.layout->itemAt(r, QFormLayout::FieldRole)->widget());
		}
		// The Reset row has no label item, only the button in the field column.
		EXPECT_EQ(nullptr, page.layout->itemAt((int)page.rows.size(), QFormLayout::LabelRole));
		EXPECT_EQ(page.reset, page.layout->itemAt((int)page.rows.size(), QFormLayout::FieldRole)->widget());
		EXPECT_EQ(QString("Reset"), page.reset->text());
	}

	struct Range
	{
		RealControl* control;
		double minimum, maximum, step, value, slider_minimum, slider_maximum;
		int steps;
	};
	const std::vector<Range> ranges = {
		{ editor.linearScale, 0, 1000000, 0.1, 1, 0, 10, 100 },
		{ editor.preScale, 0.1, 100, 0.25, 7, 0, 10, 100 },
		{ editor.postScale, 0.1, 100, 0.25, 1, 0, 10, 100 },
		{ editor.reinhardBurn, 0.1, 100, 0.25, 6, 0, 10, 100 },
		{ editor.evAdjust, -20, 20, 0.5, 0, -10, 10, 200 },
		{ editor.filmIso, 0.001, 10000000, 50, 200, 1, 600, 599 },
		{ editor.filmicScale, 0, 1000000, 1, 1, 0, 10, 100 },
	};
	for(const Range& r : ranges)
	{
		SCOPED_TRACE(r.control->objectName().toStdString());
		EXPECT_EQ(r.minimum, r.control->realSpin->minimum());
		EXPECT_EQ(r.maximum, r.control->realSpin->maximum());
		EXPECT_EQ(r.step, r.control->realSpin->singleStep());
		EXPECT_EQ(r.value, r.control->value());
		EXPECT_EQ(r.slider_minimum, r.control->minimum);
		EXPECT_EQ(r.slider_maximum, r.control->maximum);
		// The inner slider counts whole steps from 0, while the control's own minimum and maximum
		// hold the real range those steps are spread over.
		EXPECT_EQ(0, r.control->realSlider->minimum());
		EXPECT_EQ(r.steps, r.control->realSlider->maximum());
	}
	EXPECT_EQ(100, editor.evAdjust->realSlider->value()); // 0 on -10..10 in 200 steps
	EXPECT_EQ(199, editor.filmIso->realSlider->value()); // 200 on 1..600 in 599 steps

	// The selector turns the pages.
	for(int i : { 2, 3, 1, 0 })
	{
		editor.tonemappingSelector->setCurrentIndex(i);
		EXPECT_EQ(i, editor.stackedWidget_2->currentIndex());
	}
}

// Showing writes into neither the shown node nor the one held before, selects the method's
// page and emits nothing; a value the box clamps and a response path in another form stay in
// the node as they are.
TEST_F(ToneMappingControlsTest, ShowingSelectsThePageAndWritesNoNode)
{
	// Each value is outside what the controls can show: the code 1004 is one past the filmic
	// method's 1003, -35 is below the box's minimum of -20, and 0 is below 0.001. If showing wrote
	// anything back, the node would visibly change.
	SceneNodeTonemappingRef odd_outside = new SceneNodeTonemapping();
	odd_outside->tonemap_type = 1004;
	odd_outside->ev_adjust = -35;
	odd_outside->film_iso = 0;
	odd_outside->response_function_path = "C:\\responses\\gamma.txt";
	struct Case
	{
		SceneNodeTonemappingRef node;
		int page;
	};
	// Each node is shown after the one before, so every change of every control is made while
	// another node is held; the camera node comes twice, after nodes far apart from it.
	const std::vector<Case> cases = { { linear(), 0 }, { camera(), 2 }, { reinhard(), 1 }, { filmic(), 3 }, { unknown(), 1 },
		{ outside, 3 }, { camera(), 2 }, { odd_outside, 1 }, { linear(), 0 } };
	// Taken before the first node is shown, so each later comparison covers all the shows made up
	// to then.
	std::vector<Fields> before;
	for(const Case& c : cases)
		before.push_back(fieldsOf(*c.node));
	QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
	for(size_t i = 0; i < cases.size(); ++i)
	{
		const Case& c = cases[i];
		SCOPED_TRACE(c.node->getName().str() + " at " + std::to_string(i));
		show(c.node);
		EXPECT_EQ(c.node.getPointer(), editor.tonemapping_node.getPointer());
		EXPECT_EQ(c.page, editor.tonemappingSelector->currentIndex());
		EXPECT_EQ(c.page, editor.stackedWidget_2->currentIndex());
		EXPECT_EQ(c.page, shownPageWidget());
		// All nodes are compared after every show, not just the shown one, since a late signal
		// could also write into the node held before.
		for(size_t j = 0; j < cases.size(); ++j)
			EXPECT_EQ(before[j], fieldsOf(*cases[j].node)) << cases[j].node->getName().str();
	}
	EXPECT_EQ(0, changed.count());
	// Looks at the scene's own record of changes, besides the dirty flags inside the snapshots.
	EXPECT_TRUE(root->changed_nodes.empty());

	// What the controls show: the camera node's EV adjustment of 30 clamped to the box, its
	// absolute path's function picked by name.
	show(camera());
	EXPECT_EQ(20, editor.evAdjust->value());
	EXPECT_EQ(30, camera()->ev_adjust);
	EXPECT_EQ(400, editor.filmIso->value());
	EXPECT_EQ(QString("Beta"), editor.ResponseFunctionComboBox->currentText());
	EXPECT_EQ(dir.file("data/camera_response_functions/Beta.txt"), camera()->response_function_path.str());
	// The camera node was held until now, so these values replace those of a node that used
	// another page.
	show(reinhard());
	EXPECT_EQ(3, editor.preScale->value());
	EXPECT_EQ(1.5, editor.postScale->value());
	EXPECT_EQ(8, editor.reinhardBurn->value());
	show(odd_outside);
	EXPECT_EQ(-20, editor.evAdjust->value());
	EXPECT_EQ(0.001, editor.filmIso->value());
	EXPECT_EQ(QString("gamma"), editor.ResponseFunctionComboBox->currentText()); // after the last '\'
	EXPECT_EQ(std::string("C:\\responses\\gamma.txt"), odd_outside->response_function_path.str());
	EXPECT_EQ(0, changed.count());
}

TEST_F(ToneMappingControlsTest, TheScaleSlidersSpanFourTimesTheShownScale)
{
	// The scales reach from 0.125 to 40, so the ranges run from 0.5 up to 160, and a fixed slider
	// range or step would fail for most of them.
	for(double s : { 2.5, 0.8, 1.0, 0.125, 40.0 })
	{
		SCOPED_TRACE(s);
		SceneNodeTonemappingRef node = new SceneNodeTonemapping();
		node->scale = s;
		show(node);
		for(RealControl* control : { editor.linearScale, editor.filmicScale })
		{
			EXPECT_EQ(0, control->minimum);
			// Compared with a tolerance of a few units in the last place, because 4 * s and 0.2 *
			// s are computed.
			EXPECT_DOUBLE_EQ(4 * s, control->maximum);
			EXPECT_DOUBLE_EQ(0.2 * s, control->realSpin->singleStep());
			EXPECT_EQ(100, control->realSlider->maximum());
			// A quarter of the 100 steps for every scale, since the range is four times the value:
			// 0.8 on a range of 3.2 gives 25.
			EXPECT_EQ(25, control->realSlider->value());
			EXPECT_EQ(s, control->value());
		}
		// A step of the box is a fifth of the scale.
		editor.linearScale->realSpin->stepBy(1);
		// One step adds 0.2 * s: from 2.5 the box goes to 3. The filmic control must follow
		// although only the linear box was stepped.
		EXPECT_DOUBLE_EQ(1.2 * s, node->scale);
		EXPECT_DOUBLE_EQ(1.2 * s, editor.filmicScale->value());
	}
}

// A scale far below 0.01 (a scene lit in physical units) shows as it is; typed in scientific
// form it is the scale stored, and both scale boxes show it as typed.
TEST_F(ToneMappingControlsTest, TinyScalesShowAndTypeAsTheyAre)
{
	SceneNodeTonemappingRef node = new SceneNodeTonemapping();
	node->scale = 2e-12;
	show(node);
	EXPECT_EQ(QString("2e-12"), editor.linearScale->realSpin->text());
	EXPECT_EQ(2e-12, editor.linearScale->value());
	// Each typed value differs from the one before it, and the last returns to the starting scale,
	// so every turn is a real change.
	for(const auto& typed : { std::make_pair("4e-12", 4e-12), std::make_pair("1e-20", 1e-20), std::make_pair("2e-12", 2e-12) })
	{
		SCOPED_TRACE(typed.first);
		// Selects the whole text, so that the typed number replaces it instead of being inserted.
		QTest::keyClick(editor.linearScale->realSpin, Qt::Key_A, Qt::ControlModifier);
		QTest::keyClicks(editor.linearScale->realSpin, typed.first);
		// Return commits the typed text, and the node is checked only after that.
		QTest::keyClick(editor.linearScale->realSpin, Qt::Key_Return);
		EXPECT_EQ(typed.second, node->scale);
		EXPECT_EQ(QString(typed.first), editor.linearScale->realSpin->text());
		// The second box gets its value from storeScale and must give the same text, not a rounded
		// one.
		EXPECT_EQ(QString(typed.first), editor.filmicScale->realSpin->text());
	}
}

TEST_F(ToneMappingControlsTest, EachScaleControlMovesTheOtherWithOneReport)
{
	show(linear());
	QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
	struct Move
	{
		RealControl* moved;
		RealControl* other;
		// Takes the control as a parameter so that an entry can move either the box or the slider
		// with the same checking code below.
		std::function<void(RealControl*)> move;
		double expected;
	};
	// The linear node's scale of 2.5 gives both sliders the range 0 to 10. Later edits change only
	// the value and not the range, so position 40 of 100 still means 4.0 and position 10 means
	// 1.0.
	const std::vector<Move> moves = {
		{ editor.linearScale, editor.filmicScale, [](RealControl* c) { c->realSpin->setValue(6.5); }, 6.5 },
		{ editor.filmicScale, editor.linearScale, [](RealControl* c) { c->realSpin->setValue(0.75); }, 0.75 },
		{ editor.linearScale, editor.filmicScale, [](RealControl* c) { c->realSlider->setValue(40); }, 4.0 }, // 40 % of 0..10
		{ editor.filmicScale, editor.linearScale, [](RealControl* c) { c->realSlider->setValue(10); }, 1.0 },
	};
	for(size_t i = 0; i < moves.size(); ++i)
	{
		SCOPED_TRACE(i);
		changed.clear();
		moves[i].move(moves[i].moved);
		EXPECT_DOUBLE_EQ(moves[i].expected, linear()->scale);
		EXPECT_DOUBLE_EQ(moves[i].expected, moves[i].other->value());
		// Both controls were given the same slider range, so equal values must also give equal
		// handle positions.
		EXPECT_EQ(moves[i].moved->realSlider->value(), moves[i].other->realSlider->value());
		// A second report here would mean that the control moved along had signalled and stored
		// the scale again.
		ASSERT_EQ(1, changed.count());
		EXPECT_EQ(linear().getPointer(), changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
	}
	// Four edits set the same bit, so the flags stay at 1.
	EXPECT_EQ(1u, linear()->getDirtyFlags());
}

// In a scene: stored with dirty flag 1, reported once after the lock is let go. Outside a
// scene: stored without a flag, reported once.
TEST_F(ToneMappingControlsTest, EveryControlStoresItsField)
{
	for(bool in_scene : { true, false })
	{
		for(const ValueControl& c : valueControls())
		{
			SCOPED_TRACE(std::string(c.name) + (in_scene ? " in a scene" : " outside a scene"));
			SceneNodeTonemappingRef node = in_scene ? reinhard() : SceneNodeTonemappingRef(new SceneNodeTonemapping());
			// The Reinhard node is used again for each control, so the marks of the previous turn
			// have to go first.
			root->clearChangedNodes();
			show(node);
			// A clone with just one field changed is the expectation, which also proves that no
			// other field was written.
			SceneNodeTonemappingRef expected_node = node->clone().downcast<SceneNodeTonemapping>();
			(*expected_node).*c.field = c.value;
			Fields expected = fieldsOf(*expected_node);
			expected.dirty_flags = in_scene ? 1 : 0;
			// Filled inside the emission, since a directly connected lambda runs before emit
			// returns. The probe has to use another thread: the mutex is re-entrant, so this
			// thread could take it even while holding it.
			std::vector<bool> lock_free_at_report;
			const QMetaObject::Connection connection = QObject::connect(&editor, &BaseNodeEditor::nodeChanged,
				[&](Veltra::SceneNodeRef) { lock_free_at_report.push_back(TestUtils::freeForOtherThread(root->mutex)); });
			QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);

			(editor.*c.control)->realSpin->setValue(c.value);
			// The lambda refers to a vector of this turn, while the editor lives on into the next
			// one.
			QObject::disconnect(connection);

			EXPECT_EQ(expected, fieldsOf(*node));
			EXPECT_EQ(in_scene, inChangedSet(node));
			ASSERT_EQ(1, changed.count());
			EXPECT_EQ(node.getPointer(), changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
			// Compares the length too: exactly one report, made with the mutex free.
			EXPECT_EQ(std::vector<bool>{ true }, lock_free_at_report);
		}
	}
}

// While another thread holds the scene's lock the store waits. (A store that skipped the lock
// would most likely be seen by the holder; one that takes it can never fail the test.)
TEST_F(ToneMappingControlsTest, AStoreWaitsForTheSceneLock)
{
	show(reinhard());
	// A handshake in two steps: locked tells this thread that the mutex is held, and editing tells
	// the holder that the store is about to start.
	std::atomic<bool> locked{ false }, editing{ false };
	double burn_seen_while_locked = 0;
	std::thread holder([&] {
		root->mutex.acquire();
		locked = true;
		while(!editing)
			std::this_thread::yield();
		// Gives the edit time to arrive at the mutex before the field is read.
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		// Read while the mutex is still held, so a store that respects the lock cannot have
		// changed the value yet.
		burn_seen_while_locked = reinhard()->burn;
		root->mutex.release();
	});
	while(!locked)
		std::this_thread::yield();
	QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
	editing = true;
	// Returns only after the holder has released the mutex, because the handler stores the value
	// within this call.
	editor.reinhardBurn->realSpin->setValue(12);
	// Joining also makes the plain double written by the other thread safe to read here.
	holder.join();
	EXPECT_EQ(8, burn_seen_while_locked);
	EXPECT_EQ(12, reinhard()->burn);
	EXPECT_EQ(1u, reinhard()->getDirtyFlags());
	EXPECT_EQ(1, changed.count());
}

TEST_F(ToneMappingControlsTest, PickingAResponseFunctionStoresItsJoinedPath)
{
	for(bool in_scene : { true, false })
	{
		SCOPED_TRACE(in_scene ? "in a scene" : "outside a scene");
		// The camera node shows entry 1, and the outside node's default function is not in the
		// list and shows entry 0. Index 2 is therefore a change for both.
		SceneNodeTonemappingRef node = in_scene ? camera() : outside;
		show(node);
		QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
		editor.ResponseFunctionComboBox->setCurrentIndex(2);
		EXPECT_EQ(std::string("data/camera_response_functions/gamma.txt"), node->response_function_path.str());
		// storeValue does not mark a node outside a scene, unlike a change of the method.
		EXPECT_EQ(in_scene ? 1u : 0u, node->getDirtyFlags());
		EXPECT_EQ(in_scene, inChangedSet(node));
		EXPECT_EQ(1, changed.count());
		// Made current by name: the handler writes the joined form.
		editor.selectResponseFunction("/elsewhere/alpha.txt");
		// Only the file name counts for the match, so the directory "/elsewhere" is dropped and
		// does not reach the stored path.
		EXPECT_EQ(0, editor.ResponseFunctionComboBox->currentIndex());
		EXPECT_EQ(std::string("data/camera_response_functions/alpha.txt"), node->response_function_path.str());
		EXPECT_EQ(2, changed.count());
	}
}

TEST_F(ToneMappingControlsTest, ResponseFunctionNamesMatchExactly)
{
	struct Case
	{
		const char* path;
		int entry;
	};
	// No path here names "alpha", so an expected entry of 0 always stands for the fallback. For
	// "/x/gamma.txt.txt" one ending is removed, and the remaining "gamma.txt" equals no entry.
	const std::vector<Case> cases = {
		{ "data/camera_response_functions/gamma.txt", 2 },
		{ "C:\\Veltra\\data\\camera_response_functions\\Beta.txt", 1 },
		{ "gamma", 2 }, // no ending to remove
		{ "/x/beta.txt", 0 }, // letter case counts
		{ "/x/Beta.TXT", 0 }, // only ".txt" is removed
		{ "/x/gamma.txt.txt", 0 },
		{ "/x/Gamma.txt", 0 },
		{ "/x/gamma.txt/", 0 },
		{ "", 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		SceneNodeTonemappingRef node = new SceneNodeTonemapping();
		node->response_function_path = c.path;
		// Refills the list, so each case starts from a fresh selection and not from the previous
		// match.
		show(node);
		EXPECT_EQ(c.entry, editor.ResponseFunctionComboBox->currentIndex());
		EXPECT_EQ(std::string(c.path), node->response_function_path.str()); // shown, not written
		EXPECT_EQ(0u, node->getDirtyFlags());
	}
}

// setNode offers no functions: the list is empty and nothing can be picked; emptying the list
// while a node is held writes nothing.
TEST_F(ToneMappingControlsTest, SetNodeLeavesTheListEmpty)
{
	// The list is filled first; otherwise the check that setNode empties it would prove nothing.
	show(camera());
	ASSERT_EQ(3, editor.ResponseFunctionComboBox->count());
	editor.setNode(Veltra::SceneNodeRef(filmic()));
	EXPECT_EQ(filmic().getPointer(), editor.tonemapping_node.getPointer());
	EXPECT_EQ(0, editor.ResponseFunctionComboBox->count());
	EXPECT_EQ(-1, editor.ResponseFunctionComboBox->currentIndex());
	EXPECT_EQ(3, editor.tonemappingSelector->currentIndex());
	EXPECT_EQ(0.8, editor.filmicScale->value());

	QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
	// Finds no entry and asks for index 0, which an empty list does not have, so the index stays
	// -1 and no handler runs.
	editor.selectResponseFunction("data/camera_response_functions/Beta.txt");
	EXPECT_EQ(-1, editor.ResponseFunctionComboBox->currentIndex());

	// Holds a node with a filled list, so that the clear below really changes the current entry
	// while signals are free to arrive.
	show(camera());
	const Fields camera_before = fieldsOf(*camera());
	editor.ResponseFunctionComboBox->clear(); // reports the empty list's index -1 and no text
	// The handler's test for an empty name is what keeps a path without a function name out of the
	// node here.
	EXPECT_EQ(camera_before, fieldsOf(*camera()));
	EXPECT_EQ(0, changed.count());
	EXPECT_TRUE(root->changed_nodes.empty());

	// Any other kind of node is taken as none.
	editor.setNode(root->getNodeForUID(Veltra::SceneNodeUID(0)));
	EXPECT_TRUE(editor.tonemapping_node.isNull());
	editor.setNode(Veltra::SceneNodeRef());
	EXPECT_TRUE(editor.tonemapping_node.isNull());
	// The control itself changes, but storeValue returns before its emit when no node is held.
	editor.evAdjust->realSpin->setValue(3);
	EXPECT_EQ(0, changed.count());
}

TEST_F(ToneMappingControlsTest, ChoosingAMethodSwitchesThePageAndStoresTheCode)
{
	// No node has been shown yet: the pages must turn all the same, with nothing stored or
	// reported.
	QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
	for(int i : { 2, 3, 1, 0 })
	{
		editor.tonemappingSelector->setCurrentIndex(i);
		EXPECT_EQ(i, editor.stackedWidget_2->currentIndex());
		EXPECT_EQ(i, shownPageWidget());
	}
	EXPECT_EQ(0, changed.count());

	for(bool in_scene : { true, false })
	{
		SCOPED_TRACE(in_scene ? "in a scene" : "outside a scene");
		SceneNodeTonemappingRef node = in_scene ? linear() : outside;
		// The linear node starts on page 0 and the outside node on page 3. The sequence 2, 1, 3, 0
		// differs from both at its start and never repeats an entry, so each turn sends the
		// signal.
		show(node);
		for(int i : { 2, 1, 3, 0 })
		{
			SCOPED_TRACE(i);
			changed.clear();
			// Taken anew on every turn, so only the method code and the flag may differ from the
			// turn before.
			Fields expected = fieldsOf(*node);
			// The codes run on from 1000 for linear, so index 2 has to store 1002, the camera
			// method.
			expected.type = 1000 + i;
			expected.dirty_flags = 1; // marked also outside a scene
			editor.tonemappingSelector->setCurrentIndex(i);
			EXPECT_EQ(expected, fieldsOf(*node));
			EXPECT_EQ(i, shownPageWidget());
			// The flag is set in both cases, but only a node of the scene can enter the scene's
			// set of changed nodes.
			EXPECT_EQ(in_scene, inChangedSet(node));
			ASSERT_EQ(1, changed.count());
			EXPECT_EQ(node.getPointer(), changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
		}
	}
}

struct ResetCase
{
	const char* name;
	// Chooses the button by member, so that the static table can be used with the editor of any
	// test.
	QPushButton* ToneMappingControls::*button;
	int page;
};

const std::vector<ResetCase>& resetCases()
{
	static const std::vector<ResetCase> cases = {
		{ "linear", &ToneMappingControls::LinearToneMappingResetButton, 0 },
		{ "Reinhard", &ToneMappingControls::ReinhardToneMappingResetButton, 1 },
		{ "camera", &ToneMappingControls::CameraToneMappingResetButton, 2 },
		{ "filmic", &ToneMappingControls::FilmicToneMappingResetButton, 3 },
	};
	return cases;
}

TEST_F(ToneMappingControlsTest, AResetWithoutNodeOrReferenceDoesNothing)
{
	// The reference holds values that a reset would copy if it went ahead without its null checks.
	SceneNodeTonemappingRef reference = new SceneNodeTonemapping();
	reference->scale = 9;
	reference->pre_scale = 9;
	reference->post_scale = 9;
	reference->burn = 9;
	reference->ev_adjust = 9;
	reference->film_iso = 900;
	reference->response_function_path = "alpha.txt";
	const Fields reference_fields = fieldsOf(*reference);
	for(const ResetCase& c : resetCases())
	{
		SCOPED_TRACE(c.name);
		show(camera());
		const Fields before = fieldsOf(*camera());
		QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);

		// First case: a node is held but there is no reference, so resetPage returns before it
		// touches a control.
		editor.reset_node = SceneNodeTonemappingRef();
		(editor.*c.button)->click();
		EXPECT_EQ(before, fieldsOf(*camera()));

		editor.reset_node = reference;
		// Cleared directly and not through showToneMapping, as the owner may do it; the controls
		// go on showing the camera node's values.
		editor.tonemapping_node = SceneNodeTonemappingRef();
		(editor.*c.button)->click();
		EXPECT_EQ(before, fieldsOf(*camera()));
		// The reference is only a source and must not be written, even while the editor holds no
		// node.
		EXPECT_EQ(reference_fields, fieldsOf(*reference));
		EXPECT_EQ(0, changed.count());
		EXPECT_TRUE(root->changed_nodes.empty());
		editor.reset_node = SceneNodeTonemappingRef();
	}
}

// With a node and a reference, a reset gives the page's fields the reference's values under
// one hold of the scene's lock and reports once, after letting the lock go. A value the box had
// to clamp is restored too, and the camera reset picks the reference's function.
TEST_F(ToneMappingControlsTest, AResetRestoresThePageFromTheReference)
{
	SceneNodeTonemappingRef reference = new SceneNodeTonemapping();
	reference->scale = 1.5;
	reference->pre_scale = 5;
	reference->post_scale = 2;
	reference->burn = 4;
	// The control already shows 20 for the node's 30, so the reset cannot count on it reporting a
	// change. The copy of the fields has to bring the node from 30 to 20.
	reference->ev_adjust = 20; // the camera node holds 30, shown as 20
	reference->film_iso = 100;
	// An absolute path on purpose: picking "gamma" in the list stores the relative joined form, so
	// finding this text in the node afterwards shows that the copy ran last.
	reference->response_function_path = "/install/data/camera_response_functions/gamma.txt";
	const Fields reference_fields = fieldsOf(*reference);

	for(const ResetCase& c : resetCases())
	{
		for(bool in_scene : { true, false })
		{
			SCOPED_TRACE(std::string(c.name) + (in_scene ? " in a scene" : " outside a scene"));
			// The camera node for its values far from the reference's; a copy outside the scene.
			SceneNodeTonemappingRef node = camera();
			if(!in_scene)
			{
				node = camera()->clone().downcast<SceneNodeTonemapping>();
				// Without a root the clone counts as outside the scene and is written without the
				// lock.
				node->root = nullptr;
				node->setDirtyFlags(0);
			}
			// Every field is set away from the reference's value, and again on each turn, because
			// earlier resets have already changed the camera node.
			node->scale = 7;
			node->pre_scale = 8;
			node->post_scale = 9;
			node->burn = 10;
			node->ev_adjust = 30;
			node->film_iso = 400;
			node->response_function_path = "data/camera_response_functions/Beta.txt";
			root->clearChangedNodes();
			// Comes after the direct writes above, so that the controls start from these values.
			show(node);
			editor.reset_node = reference;

			Fields expected = fieldsOf(*node);
			// Only the fields of the page that is reset are replaced. The others keep their
			// values, which proves that a reset leaves the rest of the node alone.
			switch(c.page)
			{
			case 0:
			case 3: expected.scale = 1.5; break;
			case 1: expected.pre_scale = 5; expected.post_scale = 2; expected.burn = 4; break;
			case 2: expected.ev_adjust = 20; expected.film_iso = 100; expected.path = reference_fields.path; break;
			}
			// Expected outside a scene as well, since resetPage asks editNode for the mark there.
			expected.dirty_flags = 1;

			std::vector<bool> lock_free_during_reset;
			std::vector<QMetaObject::Connection> connections;
			// Listens to the controls themselves. resetPage blocks only the editor's signals, so
			// these still arrive in the middle of the reset.
			for(RealControl* control : { editor.linearScale, editor.preScale, editor.postScale, editor.reinhardBurn, editor.evAdjust, editor.filmIso, editor.filmicScale })
				connections.push_back(QObject::connect(control, &RealControl::valueChanged,
					[&](double) { lock_free_during_reset.push_back(TestUtils::freeForOtherThread(root->mutex)); }));
			// QComboBox has this signal with an index and with a text, so the overload has to be
			// named.
			connections.push_back(QObject::connect(editor.ResponseFunctionComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged),
				[&](int) { lock_free_during_reset.push_back(TestUtils::freeForOtherThread(root->mutex)); }));
			std::vector<bool> lock_free_at_report;
			connections.push_back(QObject::connect(&editor, &BaseNodeEditor::nodeChanged,
				[&](Veltra::SceneNodeRef) { lock_free_at_report.push_back(TestUtils::freeForOtherThread(root->mutex)); }));
			QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);

			(editor.*c.button)->click();
			// The lambdas refer to vectors of this turn and must not be called on the next one.
			for(const QMetaObject::Connection& connection : connections)
				QObject::disconnect(connection);

			EXPECT_EQ(expected, fieldsOf(*node));
			EXPECT_EQ(reference_fields, fieldsOf(*reference));
			// The handlers run during the reset try to report too, but the editor is blocked then,
			// which leaves the single report at the end.
			ASSERT_EQ(1, changed.count());
			EXPECT_EQ(node.getPointer(), changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
			EXPECT_EQ(std::vector<bool>{ true }, lock_free_at_report);
			// Without this the next comparison would also pass with nothing recorded, as two empty
			// lists are equal.
			EXPECT_FALSE(lock_free_during_reset.empty());
			// Outside a scene nothing is locked, so the mutex is expected to be held only for a
			// node of the scene.
			if(in_scene)
			{
				EXPECT_EQ(std::vector<bool>(lock_free_during_reset.size(), false), lock_free_during_reset);
			}
			EXPECT_EQ(in_scene, inChangedSet(node));
			// The page shows the reference's values.
			switch(c.page)
			{
			case 0:
			case 3:
				// Both scale controls are checked after either reset: the reset sets one, and its
				// handler brings the other along.
				EXPECT_EQ(1.5, editor.linearScale->value());
				EXPECT_EQ(1.5, editor.filmicScale->value());
				break;
			case 1:
				EXPECT_EQ(5, editor.preScale->value());
				EXPECT_EQ(2, editor.postScale->value());
				EXPECT_EQ(4, editor.reinhardBurn->value());
				break;
			case 2:
				// Picked by the file name of the reference's absolute path, although the list
				// holds bare names.
				EXPECT_EQ(QString("gamma"), editor.ResponseFunctionComboBox->currentText());
				EXPECT_EQ(20, editor.evAdjust->value());
				EXPECT_EQ(100, editor.filmIso->value());
				break;
			}
			editor.reset_node = SceneNodeTonemappingRef();
		}
	}
}

// A reset whose values the node already holds still marks the node and reports once; a
// reference function not in the list shows the first entry and is restored as it is.
TEST_F(ToneMappingControlsTest, AResetOfEqualValuesStillReportsOnce)
{
	show(reinhard());
	// A clone holds the same values, so setting the controls changes nothing they show. The mark
	// and the report must then come from resetPage itself.
	editor.reset_node = reinhard()->clone().downcast<SceneNodeTonemapping>();
	QSignalSpy changed(&editor, &BaseNodeEditor::nodeChanged);
	const Fields before = fieldsOf(*reinhard());
	editor.ReinhardToneMappingResetButton->click();
	// The dirty flag is the only difference a reset to equal values may leave.
	Fields expected = before;
	expected.dirty_flags = 1;
	EXPECT_EQ(expected, fieldsOf(*reinhard()));
	EXPECT_EQ(1, changed.count());

	show(camera());
	SceneNodeTonemappingRef reference = new SceneNodeTonemapping();
	reference->response_function_path = "custom/response.txt";
	// Below the box's minimum of -20, so the control and the node must end up with different
	// values.
	reference->ev_adjust = -25;
	reference->film_iso = 400;
	editor.reset_node = reference;
	editor.CameraToneMappingResetButton->click();
	// "response" is not in the list, so the selection falls back from "Beta" to the first entry.
	// Its handler stores the path of "alpha", which the copy then overwrites with the custom path.
	EXPECT_EQ(0, editor.ResponseFunctionComboBox->currentIndex());
	EXPECT_EQ(std::string("custom/response.txt"), camera()->response_function_path.str());
	EXPECT_EQ(-25, camera()->ev_adjust);
	// The control shows the clamped value while the node holds -25, since the field was copied
	// after the control was set.
	EXPECT_EQ(-20, editor.evAdjust->value());
	// The spy has been counting since before the first reset: one report for each of the two
	// clicks.
	EXPECT_EQ(2, changed.count());
}

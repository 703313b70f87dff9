// A host's view of libveltra_sdk_extras.so: a Qt program with a real top-level window on an X
// server that loads the built library by its absolute path, reaches it only through its eight
// exports, and checks the editor's windows in the X server and its widgets through the Qt
// application both share. Run as "--child <case>" it is the host of one case that needs a
// process of its own (another scale factor, no Qt application of its own, a copied library).
#include "sdk_extras/SdkExtrasExports.h"

#include "scene_io/SceneParser.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/XMLWriteUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Veltra;

namespace
{

struct Api
{
	int32_t (*globalInit)();
	int32_t (*globalShutdown)();
	int32_t (*create)(MaterialEditorHandle**, uintptr_t, int32_t, int32_t);
	int32_t (*init)(MaterialEditorHandle*, const char16_t*);
	int32_t (*result)(MaterialEditorHandle*, const char16_t**);
	int32_t (*resize)(MaterialEditorHandle*, int32_t, int32_t);
	int32_t (*remove)(MaterialEditorHandle*);
	void (*processEvents)();
};

const char* const export_names[] = { "sdk_extras_global_init", "sdk_extras_global_shutdown", "create_material_editor",
	"init_material_editor", "result_material_editor", "resize_material_editor_widget", "delete_material_editor", "process_events" };

// The eight entries of the library at path, or a message naming what failed.
std::string loadApi(const std::string& path, Api& api)
{
	void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!lib)
		return std::string("dlopen failed: ") + ::dlerror();
	void** entries[] = { (void**)&api.globalInit, (void**)&api.globalShutdown, (void**)&api.create, (void**)&api.init, (void**)&api.result,
		(void**)&api.resize, (void**)&api.remove, (void**)&api.processEvents };
	for(size_t i = 0; i < std::size(export_names); ++i)
		if(!(*entries[i] = ::dlsym(lib, export_names[i])))
			return std::string("missing export ") + export_names[i];
	return std::string();
}

std::u16string utf16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }
std::string utf8(const char16_t* s) { return s ? QString::fromUtf16(s).toStdString() : std::string("<null>"); }

// The X server's view of a window: its parent and size.
struct XWindowFacts
{
	uint32_t parent = 0;
	int width = -1;
	int height = -1;
};

XWindowFacts queryXWindow(uint32_t window)
{
	XWindowFacts facts;
	xcb_connection_t* c = xcb_connect(nullptr, nullptr);
	if(xcb_connection_has_error(c))
	{
		xcb_disconnect(c);
		return facts;
	}
	if(xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr))
	{
		facts.parent = tree->parent;
		free(tree);
	}
	if(xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr))
	{
		facts.width = g->width;
		facts.height = g->height;
		free(g);
	}
	xcb_disconnect(c);
	return facts;
}

// The window that holds the editor made on the host window, found through the Qt application
// the library shares with this host.
QWidget* editorOn(WId host)
{
	for(QWidget* w : QApplication::allWidgets())
		if(w->objectName() == "matEdit" && w->window()->windowHandle() && w->window()->windowHandle()->parent() &&
			w->window()->windowHandle()->parent()->winId() == host)
			return w;
	return nullptr;
}

// A host window, shown and mapped.
std::unique_ptr<QWidget> makeHostWindow(int width, int height)
{
	std::unique_ptr<QWidget> host(new QWidget());
	host->setWindowTitle("Host");
	host->resize(width, height);
	host->show();
	TestUtils::waitUntil([&] { QApplication::processEvents(); return host->windowHandle() && host->windowHandle()->isExposed(); });
	return host;
}

// Makes an editor on a host window, resizes both and checks the X server's view each time: the
// editor's window is a child of the host's, as large as the device-pixel size given, which is
// the logical size times the whole ratio. "" when all holds.
std::string checkPlacement(const Api& api)
{
	std::unique_ptr<QWidget> host = makeHostWindow(700, 760);
	const int r = (int)host->windowHandle()->devicePixelRatio();
	MaterialEditorHandle* handle = nullptr;
	std::string failures;
	if(api.create(&handle, host->winId(), host->width() * r, host->height() * r) != 0 || !handle)
		return "create_material_editor failed";

	for(const QSize logical : { QSize(700, 760), QSize(900, 800) })
	{
		if(logical != host->size())
		{
			host->resize(logical);
			api.resize(handle, logical.width() * r, logical.height() * r);
		}
		QWidget* editor = editorOn(host->winId());
		if(!editor)
			return failures + "no editor on the host window";
		QWidget* own = editor->window();
		const uint32_t own_id = (uint32_t)own->winId();
		XWindowFacts facts;
		TestUtils::waitUntil([&] {
			api.processEvents();
			facts = queryXWindow(own_id);
			return facts.parent == host->winId() && facts.width == logical.width() * r && facts.height == logical.height() * r;
		}, 20.0);
		if(facts.parent != host->winId())
			failures += "the editor's window is not a child of the host's; ";
		if(facts.width != logical.width() * r || facts.height != logical.height() * r)
			failures += "X size " + std::to_string(facts.width) + " x " + std::to_string(facts.height) + " for " +
				std::to_string(logical.width() * r) + " x " + std::to_string(logical.height() * r) + " device pixels; ";
		if(own->size() != logical)
			failures += "widget size " + std::to_string(own->width()) + " x " + std::to_string(own->height()) + " at ratio " + std::to_string(r) + "; ";
	}
	api.remove(handle);
	return failures;
}

// Runs this program as the host of one case; the case's output on failure.
std::pair<int, std::string> runChild(const QString& name, const QStringList& env, const QString& working_dir)
{
	QProcess p;
	QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
	for(const QString& kv : env)
		e.insert(kv.section('=', 0, 0), kv.section('=', 1));
	p.setProcessEnvironment(e);
	p.setWorkingDirectory(working_dir);
	p.setProcessChannelMode(QProcess::MergedChannels);
	p.start(QCoreApplication::applicationFilePath(), { "--child", name });
	p.waitForFinished(-1);
	return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString() };
}

// The nodes of a fragment as the editor keeps them: registered in order in a root numbering from
// 10000, paths resolved in the current directory. Each as (UID, its own XML).
std::vector<std::pair<uint32_t, std::string>> finalisedNodes(const std::string& fragment)
{
	SceneParser parser;
	SceneParser::NodeList nodes;
	parser.parseSceneDataBuffer("<scenedata>" + fragment + "</scenedata>", nodes, ".");
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	root->next_uid = 10000;
	for(const SceneNodeRef& n : nodes)
		root->addNode(n);
	root->resolvePaths(".");
	std::vector<std::pair<uint32_t, std::string>> out;
	for(const SceneNodeRef& n : nodes)
	{
		BufferOStream stream;
		XMLWriteContext context;
		n->writeXML(stream, 0, context);
		out.push_back({ n->getUID().value(), stream.getString() });
	}
	return out;
}

const char* const red = "<material><uid>3</uid><name>red</name><diffuse><albedo><constant><rgb><rgb>0.8 0.1 0.1</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>";
const char* const textured = "<material><name>wood</name><diffuse><albedo><texture><path>wood.png</path></texture></albedo></diffuse></material>";
const char* const water = "<medium><uid>41</uid><name>water</name><basic/></medium>";
const char* const fog = "<medium><name>fog</name><basic/></medium>";
const char* const glass = "<material><uid>7</uid><name>glass</name><specular><internal_medium_uid>41</internal_medium_uid></specular></material>";
const char* const mix = "<material><uid>9</uid><name>mix</name><blend><a_mat_uid>3</a_mat_uid><b_mat_uid>7</b_mat_uid></blend></material>";

class SdkExtrasHost : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		const std::string error = loadApi(SDK_EXTRAS_LIBRARY_PATH, api);
		ASSERT_EQ(error, "");
		ASSERT_EQ(api.globalInit(), 0);
		host = makeHostWindow(700, 760).release();
		// Relative texture paths of the fragments are in the current directory.
		ASSERT_EQ(::chdir(work_dir.path().c_str()), 0);
		QImage texture(4, 4, QImage::Format_RGB888);
		texture.fill(Qt::darkYellow);
		ASSERT_TRUE(texture.save(QString::fromStdString(work_dir.file("wood.png"))));
	}
	static void TearDownTestSuite()
	{
		delete host;
		host = nullptr;
	}

	void SetUp() override
	{
		ASSERT_EQ(api.create(&handle, host->winId(), host->width(), host->height()), 0);
		ASSERT_NE(handle, nullptr);
	}
	void TearDown() override
	{
		if(handle)
		{
			EXPECT_EQ(api.remove(handle), 0);
		}
		api.processEvents();
	}

	std::string result()
	{
		const char16_t* text = nullptr;
		EXPECT_EQ(api.result(handle, &text), 0);
		return utf8(text);
	}
	int32_t load(const std::string& fragment)
	{
		const std::u16string text = utf16(fragment);
		const int32_t r = api.init(handle, text.c_str());
		api.processEvents();
		return r;
	}
	QWidget* shownMaterialEditor()
	{
		QWidget* editor = editorOn(host->winId());
		for(QWidget* w : editor ? editor->findChildren<QWidget*>("MaterialControl") : QList<QWidget*>())
			if(w->isVisible())
				return w;
		return nullptr;
	}

	static Api api;
	static QWidget* host;
	static TestUtils::TempDir work_dir;
	MaterialEditorHandle* handle = nullptr;
};

Api SdkExtrasHost::api = {};
QWidget* SdkExtrasHost::host = nullptr;
TestUtils::TempDir SdkExtrasHost::work_dir;

} // namespace

TEST_F(SdkExtrasHost, ExportsOnlyTheEightNamesAndASecondInitChangesNothing)
{
	// Entries that the loader can bind (global, weak or unique); nm also lists a few
	// local-bound template copies, which no host can reach.
	std::set<std::string> exported;
	FILE* nm = ::popen(("nm -D --defined-only " + std::string(SDK_EXTRAS_LIBRARY_PATH)).c_str(), "r");
	ASSERT_NE(nm, nullptr);
	char line[4096];
	while(std::fgets(line, sizeof(line), nm))
	{
		char type = 0;
		char name[4000] = {};
		if(std::sscanf(line, "%*s %c %3999s", &type, name) == 2 && (std::isupper((unsigned char)type) || type == 'u' || type == 'w' || type == 'v'))
			exported.insert(name);
	}
	EXPECT_EQ(::pclose(nm), 0);
	EXPECT_EQ(exported, std::set<std::string>(std::begin(export_names), std::end(export_names)));

	ASSERT_EQ(load(std::string(water) + red), 0);
	EXPECT_EQ(api.globalInit(), 2);
	EXPECT_TRUE(TestUtils::isMappedIntoProcess(VELTRA_SDK_LIBRARY_PATH));
	// The editor made before still has its scene and its preview renderer.
	EXPECT_NE(result().find("<name>red</name>"), std::string::npos);
	ASSERT_EQ(load(std::string(water) + glass), 0);
	EXPECT_NE(result().find("<name>glass</name>"), std::string::npos);
}

TEST_F(SdkExtrasHost, TheEditorIsAChildOfTheHostWindowAtItsDeviceSize)
{
	EXPECT_EQ(checkPlacement(api), "");
	const auto [code, output] = runChild("placement", { "QT_SCALE_FACTOR=2" }, QDir::currentPath());
	EXPECT_EQ(code, 0) << output;
}

TEST_F(SdkExtrasHost, FragmentsLoadAndWriteBackWithTheShownMaterialLast)
{
	struct Case { std::vector<const char*> elements; size_t shown; };
	const Case cases[] = {
		{ { red, textured }, 1 },                  // two materials: the second shown, written last
		{ { water, glass, fog }, 1 },              // a material between two media
		{ { textured, mix, water, red, glass }, 4 }, // one without a UID, links kept
		{ { water, fog }, 99 },                    // no material: all in order, nothing shown
	};
	for(const Case& c : cases)
	{
		std::string fragment;
		for(const char* e : c.elements)
			fragment += e;
		SCOPED_TRACE(fragment);
		ASSERT_EQ(load(fragment), 0);

		std::vector<std::pair<uint32_t, std::string>> expected = finalisedNodes(fragment);
		if(c.shown < expected.size())
			std::rotate(expected.begin() + c.shown, expected.begin() + c.shown + 1, expected.end());
		const std::string written = result();
		EXPECT_EQ(finalisedNodes(written), expected) << written;
		if(fragment.find("wood.png") != std::string::npos)
		{
			EXPECT_NE(written.find(work_dir.file("wood.png")), std::string::npos) << written;
		}

		QWidget* shown = shownMaterialEditor();
		if(c.shown < expected.size())
		{
			ASSERT_NE(shown, nullptr);
			const std::string name = shown->findChild<QLineEdit*>("materialNameEdit")->text().toStdString();
			EXPECT_NE(expected.back().second.find("<name>" + name + "</name>"), std::string::npos) << name;
		}
		else
			EXPECT_EQ(shown, nullptr);
	}
	// Nodes the fragment does not number are numbered from 10000, above the fragment's own.
	ASSERT_EQ(load(std::string(textured) + fog + red), 0);
	const auto nodes = finalisedNodes(result());
	ASSERT_EQ(nodes.size(), 3u);
	EXPECT_EQ(nodes[0].first, 10000u);
	EXPECT_EQ(nodes[1].first, 10001u);
	EXPECT_EQ(nodes[2].first, 3u);
}

TEST_F(SdkExtrasHost, EditsInTheShownEditorAppearInTheNextResult)
{
	ASSERT_EQ(load(std::string(red) + glass + water + mix), 0);
	QWidget* shown = shownMaterialEditor();
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->findChild<QLineEdit*>("materialNameEdit")->text(), "mix");

	QCheckBox* step = shown->findChild<QCheckBox*>("stepBlendCheckBox");
	ASSERT_NE(step, nullptr);
	EXPECT_EQ(result().find("<step_blend>true</step_blend>"), std::string::npos);
	step->click();
	api.processEvents();
	const std::string after_edit = result();
	EXPECT_NE(after_edit.find("<step_blend>true</step_blend>"), std::string::npos) << after_edit;

	// A new material made from the blend's first link is numbered from 10000, and the blend,
	// still written last, refers to it.
	QWidget* link_a = shown->findChild<QWidget*>("linkMaterialA");
	ASSERT_NE(link_a, nullptr);
	QAbstractButton* add = link_a->findChild<QAbstractButton*>("nodeAddButton");
	ASSERT_NE(add, nullptr);
	add->click();
	api.processEvents();
	const auto nodes = finalisedNodes(result());
	ASSERT_EQ(nodes.size(), 5u);
	std::set<uint32_t> uids;
	for(const auto& n : nodes)
		uids.insert(n.first);
	EXPECT_EQ(uids, (std::set<uint32_t>{ 3, 7, 9, 41, 10000 }));
	EXPECT_EQ(nodes.back().first, 9u);
	EXPECT_NE(nodes.back().second.find("<a_mat_uid>10000</a_mat_uid>"), std::string::npos) << nodes.back().second;

	// The text of the last result is replaced by the next one.
	const char16_t* first = nullptr;
	const char16_t* second = nullptr;
	ASSERT_EQ(api.result(handle, &first), 0);
	const std::string first_text = utf8(first);
	ASSERT_EQ(api.result(handle, &second), 0);
	EXPECT_EQ(utf8(second), first_text);
}

// The tree lists the shown material with what it refers to and follows renames; a medium
// picked in it is shown and its edits are written back too.
TEST_F(SdkExtrasHost, TheTreeShowsNodesInThePanelAndFollowsTheirEdits)
{
	ASSERT_EQ(load(std::string(water) + glass), 0);
	QTreeWidget* tree = editorOn(host->winId())->findChild<QTreeWidget*>("treeWidget");
	ASSERT_NE(tree, nullptr);
	ASSERT_GE(tree->topLevelItemCount(), 1);
	QTreeWidgetItem* top = tree->topLevelItem(0);
	EXPECT_EQ(top->text(0), "glass");
	ASSERT_EQ(top->childCount(), 1);
	EXPECT_EQ(top->child(0)->text(0), "water");

	shownMaterialEditor()->findChild<QLineEdit*>("materialNameEdit")->setText(QString::fromUtf8("Glänzend 木"));
	api.processEvents();
	EXPECT_EQ(tree->topLevelItem(0)->text(0), QString::fromUtf8("Glänzend 木"));
	EXPECT_NE(result().find("<name>Glänzend 木</name>"), std::string::npos);

	emit tree->itemActivated(tree->topLevelItem(0)->child(0), 0);
	api.processEvents();
	QWidget* medium_editor = nullptr;
	for(QWidget* w : editorOn(host->winId())->findChildren<QWidget*>("MediumControl"))
		if(w->isVisible())
			medium_editor = w;
	ASSERT_NE(medium_editor, nullptr);
	EXPECT_EQ(shownMaterialEditor(), nullptr);
	QSpinBox* precedence = medium_editor->findChild<QSpinBox*>("precedenceSpin");
	ASSERT_NE(precedence, nullptr);
	precedence->setValue(precedence->value() == 7 ? 8 : 7);
	const int expected = precedence->value();
	api.processEvents();
	const auto nodes = finalisedNodes(result());
	ASSERT_EQ(nodes.size(), 2u);
	EXPECT_EQ(nodes[0].first, 41u);
	EXPECT_NE(nodes[0].second.find("<precedence>" + std::to_string(expected) + "</precedence>"), std::string::npos) << nodes[0].second;
	EXPECT_EQ(nodes[1].first, 7u); // the material shown at loading stays last
}

TEST_F(SdkExtrasHost, LoadingAnotherFragmentReplacesEveryNode)
{
	ASSERT_EQ(load(std::string(red) + glass + water + mix), 0);
	ASSERT_EQ(load(std::string(fog) + textured), 0);
	const std::string written = result();
	EXPECT_EQ(finalisedNodes(written), finalisedNodes(std::string(fog) + textured));
	for(const char* gone : { "<name>red</name>", "<name>glass</name>", "<name>water</name>", "<name>mix</name>" })
		EXPECT_EQ(written.find(gone), std::string::npos) << gone;
	QWidget* shown = shownMaterialEditor();
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->findChild<QLineEdit*>("materialNameEdit")->text(), "wood");
}

TEST_F(SdkExtrasHost, TextThatDoesNotParseOrFinaliseGivesTwoAndAnEmptyResult)
{
	const std::string bad[] = {
		"<material><uid>1</uid><name>open",                                          // XML syntax
		"</scenedata><scene>",                                                       // another root
		"<material><uid>3</uid><diffuse/></material><medium><uid>3</uid><basic/></medium>", // one UID twice
		"<mesh><uid>13</uid><name>gone</name><external><path>gone.ply</path></external></mesh>", // no file to finalise
	};
	for(const std::string& text : bad)
	{
		ASSERT_EQ(load(std::string(red) + water), 0);
		EXPECT_EQ(load(text), 2) << text;
		EXPECT_EQ(result(), "") << text;
		EXPECT_EQ(shownMaterialEditor(), nullptr) << text;
	}
	// Empty and null text are an empty fragment.
	EXPECT_EQ(load(""), 0);
	EXPECT_EQ(result(), "");
	EXPECT_EQ(api.init(handle, nullptr), 0);
	EXPECT_EQ(result(), "");
}

// The preview is rendered by the SDK library loaded beside the editor's, and shows while the
// host processes events.
TEST_F(SdkExtrasHost, TheShownMaterialIsPreviewedThroughTheSDK)
{
	ASSERT_EQ(load(std::string(water) + red), 0);
	QWidget* editor = editorOn(host->winId());
	ASSERT_NE(editor, nullptr);
	QLabel* picture = editor->findChild<QLabel*>("previewLabel");
	ASSERT_NE(picture, nullptr);
	// The sphere in red light: some pixel is clearly redder than it is green.
	auto showsRed = [&] {
		const QPixmap pixmap = picture->pixmap(Qt::ReturnByValue);
		const QImage image = pixmap.toImage();
		for(int y = 0; y < image.height(); ++y)
			for(int x = 0; x < image.width(); ++x)
			{
				const QColor c = image.pixelColor(x, y);
				if(c.red() > 2 * c.green() + 20)
					return true;
			}
		return false;
	};
	EXPECT_TRUE(TestUtils::waitUntil([&] { api.processEvents(); return showsRed(); }, 300.0));
}

TEST_F(SdkExtrasHost, ANullHandleIsReportedAndNothingIsDone)
{
	const char16_t* text = u"untouched";
	EXPECT_EQ(api.init(nullptr, u"<medium><basic/></medium>"), 1);
	EXPECT_EQ(api.result(nullptr, &text), 1);
	EXPECT_EQ(std::u16string(text), u"untouched");
	EXPECT_EQ(api.result(handle, nullptr), 1);
	EXPECT_EQ(api.resize(nullptr, 10, 10), 1);
	EXPECT_EQ(api.remove(nullptr), 1);
	EXPECT_EQ(api.create(nullptr, host->winId(), 10, 10), 1);
	api.processEvents(); // returns
	EXPECT_NE(editorOn(host->winId()), nullptr); // the fixture's editor is untouched
}

TEST_F(SdkExtrasHost, WithoutAHostWindowTheEditorIsAWindowOfItsOwn)
{
	MaterialEditorHandle* own = nullptr;
	ASSERT_EQ(api.create(&own, 0, 640, 700), 0);
	api.processEvents();
	QWidget* found = nullptr;
	for(QWidget* w : QApplication::allWidgets())
		if(w->objectName() == "matEdit" && w->window()->windowHandle() && !w->window()->windowHandle()->parent())
			found = w;
	ASSERT_NE(found, nullptr);
	EXPECT_TRUE(found->window()->isVisible());
	EXPECT_EQ(found->window()->size(), QSize(640, 700));
	EXPECT_EQ(api.remove(own), 0);
}

// Runs last: the library is shut down here.
TEST(SdkExtrasHostShutdown, AfterShutdownTheSDKIsUnmappedAndNoEditorCanBeMade)
{
	Api api = {};
	ASSERT_EQ(loadApi(SDK_EXTRAS_LIBRARY_PATH, api), ""); // the library loaded before, again
	std::unique_ptr<QWidget> host = makeHostWindow(400, 400);
	MaterialEditorHandle* handle = nullptr;
	ASSERT_EQ(api.create(&handle, host->winId(), 400, 400), 0);
	ASSERT_EQ(api.remove(handle), 0);
	api.processEvents();

	EXPECT_EQ(api.globalShutdown(), 0);
	EXPECT_FALSE(TestUtils::isMappedIntoProcess(VELTRA_SDK_LIBRARY_PATH));
	EXPECT_EQ(api.globalShutdown(), 0);
	handle = reinterpret_cast<MaterialEditorHandle*>(0x1);
	EXPECT_EQ(api.create(&handle, host->winId(), 400, 400), 3);
	EXPECT_EQ(handle, nullptr);

	// Once more from the start.
	ASSERT_EQ(api.globalInit(), 0);
	EXPECT_TRUE(TestUtils::isMappedIntoProcess(VELTRA_SDK_LIBRARY_PATH));
	EXPECT_EQ(api.globalShutdown(), 0);
	EXPECT_FALSE(TestUtils::isMappedIntoProcess(VELTRA_SDK_LIBRARY_PATH));
}

// A copy of the library in a directory of its own, beside no SDK library, a file that is no
// library, or a library without the SDK's entries; the current directory holds the real SDK
// library and its data, which must not be taken. Nothing is kept, so init answers alike again.
TEST(SdkExtrasHostShutdown, ACopyWithoutTheSDKBesideItLoadsNothingFromTheCurrentDirectory)
{
	TestUtils::TempDir tmp;
	const std::string lonely = tmp.file("lonely");
	const std::string planted = tmp.file("planted");
	std::filesystem::create_directories(lonely);
	std::filesystem::create_directories(planted);
	std::filesystem::copy_file(SDK_EXTRAS_LIBRARY_PATH, lonely + "/libveltra_sdk_extras.so");
	std::filesystem::create_symlink(VELTRA_SDK_LIBRARY_PATH, planted + "/libveltra_sdk.so");
	std::filesystem::create_directory_symlink(std::filesystem::path(VELTRA_SDK_LIBRARY_PATH).parent_path() / "data", planted + "/data");
	const std::string junk = tmp.file("junk.so");
	std::ofstream(junk) << "not a library";

	struct Case { const char* sibling; int expected; };
	const Case cases[] = { { nullptr, 20 }, { junk.c_str(), 22 }, { "/lib/x86_64-linux-gnu/libz.so.1", 1 } };
	for(const Case& c : cases)
	{
		std::filesystem::remove(lonely + "/libveltra_sdk.so");
		if(c.sibling)
			std::filesystem::create_symlink(c.sibling, lonely + "/libveltra_sdk.so");
		const auto [code, output] = runChild("lonely", { "SDK_EXTRAS_COPY=" + QString::fromStdString(lonely + "/libveltra_sdk_extras.so"),
			"SDK_EXTRAS_EXPECTED=" + QString::number(c.expected) }, QString::fromStdString(planted));
		EXPECT_EQ(code, 0) << c.expected << ": " << output;
	}
}

namespace
{

// The cases run in a process of their own; 0 when all holds.
int runChildCase(const std::string& name, int argc, char** argv)
{
	if(name == "placement")
	{
		QApplication app(argc, argv);
		Api api = {};
		const std::string error = loadApi(SDK_EXTRAS_LIBRARY_PATH, api);
		if(!error.empty() || api.globalInit() != 0)
			return std::printf("could not start: %s\n", error.c_str()), 1;
		std::unique_ptr<QWidget> probe = makeHostWindow(10, 10);
		if((int)probe->windowHandle()->devicePixelRatio() != 2)
			return std::printf("the scale factor did not take: ratio %g\n", probe->windowHandle()->devicePixelRatio()), 1;
		probe.reset();
		const std::string failures = checkPlacement(api);
		api.globalShutdown();
		return failures.empty() ? 0 : (std::printf("%s\n", failures.c_str()), 1);
	}
	if(name == "lonely")
	{
		// No Qt application of the host's: the library makes one when it loads.
		Api api = {};
		const std::string error = loadApi(std::getenv("SDK_EXTRAS_COPY"), api);
		if(!error.empty())
			return std::printf("%s\n", error.c_str()), 1;
		if(!QCoreApplication::instance() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
			return std::printf("the library made no QApplication\n"), 1;
		const int expected = std::atoi(std::getenv("SDK_EXTRAS_EXPECTED"));
		int failures = 0;
		if(const int32_t r = api.globalInit(); r != expected)
			failures += std::printf("global init gave %d, not %d\n", (int)r, expected) > 0;
		if(TestUtils::isMappedIntoProcess("libveltra_sdk.so") || TestUtils::isMappedIntoProcess(VELTRA_SDK_LIBRARY_PATH))
			failures += std::printf("an SDK library was loaded\n") > 0;
		MaterialEditorHandle* handle = nullptr;
		if(api.create(&handle, 0, 100, 100) != 3 || handle)
			failures += std::printf("an editor was made without the SDK\n") > 0;
		if(api.globalInit() != expected) // nothing was kept: the same answer again
			failures += std::printf("a second init did not try again\n") > 0;
		return failures == 0 ? 0 : 1;
	}
	return std::printf("unknown case %s\n", name.c_str()), 1;
}

} // namespace

int main(int argc, char** argv)
{
	if(argc >= 3 && std::string(argv[1]) == "--child")
		return runChildCase(argv[2], argc, argv);
	// The editor's settings and the application-data folder stay private to this run (the
	// cases in processes of their own inherit it).
	TestUtils::TempDir config("sdk_extras_config");
	::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
	QApplication app(argc, argv);
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}

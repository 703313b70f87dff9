// The preferences page and the message object over the stand-in host.

#include "exporters/cveltra/source/PreferencesPage.h"

#include "exporters/cveltra/source/MessageData.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/VeltraSDK.h"

#include "core/FileUtils.h"
#include "core/Registry.h"
#include "core/TestUtils.h"
#include "exporters/cveltra/fakehost/Material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace
{

// Gives each test a reset host, a temporary plug-in directory with its own copy of the resources,
// and a registry entry that getRendererDirectory can find. Tests therefore start with no stored
// directory and with "/opt/veltra" as the expected default.
class PreferencesPageTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		rtEdition = false;
		std::filesystem::create_directories(plugin_dir + "/res");
		// The resources are copied because getDescription loads from the plug-in directory and one
		// test deletes a resource file there; the source directory keeps its own.
		std::filesystem::copy(VELTRA_PLUGIN_RES_DIR, plugin_dir + "/res", std::filesystem::copy_options::recursive);
		fakehost::state().pluginDirectory = plugin_dir;
		ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, RENDERER_REGISTRY_KEY, "InstallDirectory", "/opt/veltra"));
	}

	// Looks the container up directly, since getPreferencesContainer would create it and hide
	// whether the page had stored anything. The result is null both when the container is missing
	// and when it holds no file name under the id.
	static const fakehost::Filename* stored()
	{
		const fakehost::Container* prefs = fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID);
		return prefs ? prefs->getFilename(PREF_RENDERER_DIRECTORY) : nullptr;
	}

	// Must stay the first member: config and plugin_dir are initialised from it in declaration
	// order, and it is destroyed after them.
	TestUtils::TempDir tmp{ "veltra_c4d_prefs" };
	TestUtils::ScopedEnv config{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
	const std::string plugin_dir = tmp.file("cveltraR20");
	// One object serves all the tests. The page class has no fields of its own, so resetting the
	// host state is enough to separate them.
	VeltraPreferenceDialog& page = veltraPreferenceDialog();
};

TEST_F(PreferencesPageTest, ContainerIsMadeOnFirstUse)
{
	// This lookup has to come before the first getPreferencesContainer call, which stores the
	// container.
	EXPECT_EQ(fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID), nullptr);
	fakehost::Container& prefs = getPreferencesContainer();
	EXPECT_TRUE(prefs.entries.empty());
	EXPECT_EQ(fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID), &prefs);
	prefs.set(5, (int64_t)7);
	EXPECT_EQ(getPreferencesContainer().getInt(5), 7); // the stored one, not a new one
}

// The first start fills the directory from the registry; a value the user set stays.
TEST_F(PreferencesPageTest, InitFillsOnlyAMissingDirectory)
{
	EXPECT_TRUE(page.init());
	ASSERT_NE(stored(), nullptr);
	EXPECT_EQ(stored()->path, "/opt/veltra");

	// The registry now differs from both the first default and the user's path, so an overwrite by
	// the second init would show up as "/opt/other".
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, RENDERER_REGISTRY_KEY, "InstallDirectory", "/opt/other"));
	getPreferencesContainer().set(PREF_RENDERER_DIRECTORY, fakehost::Filename{ "/home/me/veltra" });
	page.init();
	EXPECT_EQ(stored()->path, "/home/me/veltra");

	// A value of another type is replaced, as a missing one.
	getPreferencesContainer().set(PREF_RENDERER_DIRECTORY, std::string("/text, not a file name"));
	VeltraPreferenceDialog::initValues(PREF_RENDERER_DIRECTORY, nullptr);
	// The text stored above does not count as a file name, so the default is looked up again and
	// comes from the changed registry entry.
	EXPECT_EQ(stored()->path, "/opt/other");
	// Other ids are not the page's.
	VeltraPreferenceDialog::initValues(1001, nullptr);
	EXPECT_EQ(getPreferencesContainer().find(1001), nullptr);
}

// Checks the description first without and then with a request for defaults, and last with its
// resource gone. init is never called here, so anything found in the stored preferences would have
// been put there by getDescription.
TEST_F(PreferencesPageTest, DescriptionAndDefaults)
{
	fakehost::Description description;
	int64_t flags = 0;
	ASSERT_TRUE(page.getDescription(description, flags));
	EXPECT_EQ(flags, fakehost::DESCFLAGS_LOADED);
	ASSERT_NE(description.find(PREF_RENDERER_DIRECTORY), nullptr);
	EXPECT_EQ(description.find(PREF_RENDERER_DIRECTORY)->dataType, fakehost::DTYPE_FILENAME);
	const fakehost::Container& element = description.find(PREF_RENDERER_DIRECTORY)->settings;
	EXPECT_EQ(element.getInt(fakehost::DESC_DIRECTORY), 1);
	EXPECT_EQ(element.find(fakehost::DESC_DEFAULT), nullptr); // defaults only when asked for

	// 0 asks for all elements, 1000 for the directory itself and 1001 for some other element,
	// which must leave the directory without a default.
	const struct
	{
		int32_t single_element;
		bool gets_default;
	} cases[] = { { 0, true }, { PREF_RENDERER_DIRECTORY, true }, { 1001, false } };
	for(const auto& c : cases)
	{
		fakehost::Description d;
		d.singleElement = c.single_element;
		int64_t f = fakehost::DESCFLAGS_NEEDDEFAULTS;
		ASSERT_TRUE(page.getDescription(d, f));
		// Tested as a bit, because the request flag passed in is still set: getDescription adds
		// DESCFLAGS_LOADED to the flags and does not replace them.
		EXPECT_TRUE(f & fakehost::DESCFLAGS_LOADED);
		const fakehost::Filename* def = d.find(PREF_RENDERER_DIRECTORY)->settings.getFilename(fakehost::DESC_DEFAULT);
		EXPECT_EQ(def != nullptr, c.gets_default) << c.single_element;
		if(def)
		{
			EXPECT_EQ(def->path, "/opt/veltra");
		}
	}
	// Defaults go into the description, never into the stored preferences.
	EXPECT_EQ(stored(), nullptr);

	// Without its resource the page shows nothing.
	std::filesystem::remove(plugin_dir + "/res/description/PrefsVeltraPrefs.res");
	fakehost::Description none;
	flags = 0;
	EXPECT_FALSE(page.getDescription(none, flags));
	// The failed load returns before the loaded flag is added, so the flags stay 0.
	EXPECT_EQ(flags, 0);
}

TEST_F(PreferencesPageTest, GetAndSetRefreshOnce)
{
	fakehost::Value value;
	int64_t flags = 0;
	ASSERT_TRUE(page.getParameter(PREF_RENDERER_DIRECTORY, value, flags));
	EXPECT_EQ(flags, fakehost::DESCFLAGS_LOADED);
	ASSERT_NE(std::get_if<fakehost::Filename>(&value), nullptr);
	// Empty although the registry holds "/opt/veltra": init has not run, and getParameter reports
	// only what is stored.
	EXPECT_EQ(std::get<fakehost::Filename>(value).path, "");

	flags = 0;
	ASSERT_TRUE(page.setParameter(PREF_RENDERER_DIRECTORY, fakehost::Filename{ "/my dir" }, flags));
	EXPECT_EQ(flags, fakehost::DESCFLAGS_LOADED);
	EXPECT_EQ(fakehost::state().interfaceRefreshes, 1);
	// Reads the value back through the function outside the page, which shows that both use the
	// same entry.
	EXPECT_EQ(readRendererDirectoryPreference(), "/my dir");
	flags = 0;
	ASSERT_TRUE(page.getParameter(PREF_RENDERER_DIRECTORY, value, flags));
	EXPECT_EQ(std::get<fakehost::Filename>(value).path, "/my dir");

	// Other ids are the host's.
	flags = 0;
	EXPECT_FALSE(page.getParameter(1001, value, flags));
	EXPECT_FALSE(page.setParameter(1001, fakehost::Filename{ "/x" }, flags));
	EXPECT_EQ(flags, 0);
	// Still 1 from the accepted call above; a refused id returns before anything is stored or
	// refreshed.
	EXPECT_EQ(fakehost::state().interfaceRefreshes, 1);
	EXPECT_TRUE(page.getEnabling(PREF_RENDERER_DIRECTORY));
	EXPECT_TRUE(page.getEnabling(1001));
}

// The world preferences file keeps every kind of value a container holds; a file that is not
// one is refused and leaves the preferences as they were.
TEST_F(PreferencesPageTest, WorldPreferencesKeepEveryKindOfValue)
{
	// The values are picked to strain a text format: a backslash and line breaks inside strings, a
	// negative integer, fractions such as 0.1 and 1e-9, an entry with a default-constructed value,
	// and a nested container.
	fakehost::Container prefs;
	prefs.set(PREF_RENDERER_DIRECTORY, fakehost::Filename{ "/a dir\\with\nlines" });
	prefs.set(2, (int64_t)-7);
	prefs.set(3, 0.1);
	prefs.set(4, std::string("text \\ and\r\n"));
	prefs.set(5, fakehost::Vector{ 0.25, -1, 1e-9 });
	prefs.set(6, fakehost::Link{ 42 });
	auto preview = std::dynamic_pointer_cast<fakehost::MaterialPreviewData>(fakehost::makeCustomData(fakehost::CUSTOMDATATYPE_MATPREVIEW));
	ASSERT_TRUE(preview);
	preview->previewType = fakehost::MATPREVIEW_USER_SCENE;
	preview->sceneName = "Veltra Sphere";
	prefs.set(7, std::shared_ptr<fakehost::CustomData>(preview));
	prefs.set(8, fakehost::Value());
	auto sub = std::make_shared<fakehost::Container>();
	sub->set(1, std::string("inner"));
	prefs.set(9, sub);
	fakehost::storeWorldSubContainer(PREFERENCES_CONTAINER_ID, prefs);
	// A copy of the whole world container, needed because the original is emptied before loading.
	const fakehost::Container saved = fakehost::state().world;

	const std::string path = tmp.file("prefs.txt");
	ASSERT_TRUE(fakehost::saveWorldPreferences(path));
	// Emptied so that the comparison can succeed only if loading restores the entries from the
	// file.
	fakehost::state().world = fakehost::Container();
	ASSERT_TRUE(fakehost::loadWorldPreferences(path));
	EXPECT_TRUE(fakehost::state().world.sameContents(saved)) << fakehost::state().world.describe();

	// Each text opens with a valid container line and then fails: an id that is no number, an
	// unknown type letter, a vector with two numbers where three are needed, and an integer that
	// is a word. A loader that applied lines while reading would already have changed the
	// preferences by then.
	for(const char* text : { "1029131 c\n1029131.x i 1\n", "1029131 c\n1029131.1000 q 1\n", "1029131 c\n1029131.5 v 1 2\n",
			"1029131 c\n1029131.2 i many\n" })
	{
		SCOPED_TRACE(text);
		FileUtils::writeEntireFile(path, text);
		EXPECT_FALSE(fakehost::loadWorldPreferences(path));
		EXPECT_TRUE(fakehost::state().world.sameContents(saved));
	}
}

// Texts posted from many threads are each shown once, on the main thread, and freed by the
// message object (a leak or a second free shows under the address sanitizer).
TEST(MessageData, PostedTextsAreShownOnceOnTheMainThread)
{
	// This test does not use the fixture, so it resets the host itself, before registering the
	// handler that will receive the events.
	fakehost::state().reset();
	fakehost::Registration r;
	r.kind = fakehost::KIND_MESSAGE;
	r.id = VELTRA_MESSAGE_ID;
	r.messageHandler = &veltraMessageData();
	ASSERT_TRUE(fakehost::registerPlugin(r));

	constexpr int threads = 8, per_thread = 25;
	std::vector<std::thread> posters;
	// The lambda takes t by value, because the loop goes on changing it while the threads run.
	for(int t = 0; t < threads; ++t)
		posters.emplace_back([t] {
			for(int i = 0; i < per_thread; ++i)
				postMessageBox("Warning:\nthread " + std::to_string(t) + " text " + std::to_string(i));
		});
	// All posts must be finished before the checks below; otherwise the event count could fall
	// short of 8 * 25 = 200.
	for(std::thread& t : posters)
		t.join();
	EXPECT_TRUE(fakehost::state().messageBoxes.empty()); // nothing shown before the main thread runs the events

	EXPECT_EQ(fakehost::processSpecialEvents(), threads * per_thread);
	const fakehost::HostState& host = fakehost::state();
	// Sorted as a copy, since the order in which the threads post varies from run to run;
	// duplicates and losses still make the lists differ.
	std::vector<std::string> shown = host.messageBoxes;
	std::sort(shown.begin(), shown.end());
	std::vector<std::string> expected;
	for(int t = 0; t < threads; ++t)
		for(int i = 0; i < per_thread; ++i)
			expected.push_back("Warning:\nthread " + std::to_string(t) + " text " + std::to_string(i));
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(shown, expected);
	EXPECT_EQ(host.messageBoxesOffMainThread, 0);
	EXPECT_TRUE(std::all_of(host.messageBoxIcons.begin(), host.messageBoxIcons.end(), [](int32_t i) { return i == fakehost::BOX_EXCLAMATION; }));
	// The queue was emptied by the first call, so no text can be shown a second time.
	EXPECT_EQ(fakehost::processSpecialEvents(), 0);

	// A first value 0, or another event, shows nothing.
	std::string kept = "not to be shown";
	// These events point at a local string, which the handler must neither show nor free; its
	// unchanged text is checked at the end.
	fakehost::postSpecialEvent(VELTRA_MESSAGE_ID, 0, (int64_t)(intptr_t)&kept);
	fakehost::postSpecialEvent(VELTRA_MESSAGE_ID + 1, 1, (int64_t)(intptr_t)&kept);
	// Both events count as processed although neither leads to a message box, so the number of
	// boxes stays at 200.
	EXPECT_EQ(fakehost::processSpecialEvents(), 2);
	EXPECT_EQ(host.messageBoxes.size(), (size_t)(threads * per_thread));
	EXPECT_EQ(kept, "not to be shown");
}

} // namespace

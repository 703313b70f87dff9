#include "qt/controls/OpenCLDeviceSelectionWidget.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "scene_io/Settings.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Veltra::OpenCLDeviceInfo;

namespace
{

OpenCLDeviceInfo device(const std::string& name, const std::string& vendor, uint64_t id, bool cpu)
{
	OpenCLDeviceInfo d;
	d.deviceName = Veltra::String(name);
	d.vendorName = Veltra::String(vendor);
	d.id = id;
	d.isCPU = cpu;
	d.globalMemSize = (id + 1) * 1536ull * 1024 * 1024;
	d.computeUnits = 8 * (id + 1);
	d.clockFrequency = 1000 + id;
	return d;
}

Veltra::Handle<Veltra::OpenCLDeviceList> listOf(const std::vector<OpenCLDeviceInfo>& devices)
{
	Veltra::Handle<Veltra::OpenCLDeviceList> list(new Veltra::OpenCLDeviceList());
	for(const OpenCLDeviceInfo& d : devices)
		list->devices.push_back(d);
	return list;
}

// One CPU device between two GPU devices, names with white space around them.
std::vector<OpenCLDeviceInfo> mixedDevices()
{
	return { device("  Radeon RX 7600 ", "Advanced Micro Devices, Inc.", 3, false), device("\tpthread-cpu ", "The pocl project", 4, true),
		device("GeForce RTX 4070", "NVIDIA Corporation", 7, false) };
}

std::string identity(const OpenCLDeviceInfo& d)
{
	return d.deviceName.str() + "|" + d.vendorName.str() + "|" + std::to_string(d.id);
}

std::vector<std::string> identities(const std::vector<OpenCLDeviceInfo>& devices)
{
	std::vector<std::string> ids;
	for(const OpenCLDeviceInfo& d : devices)
		ids.push_back(identity(d));
	return ids;
}

// A program folder with the shipped defaults and an application-data folder, both private.
class DeviceTableTest : public testing::Test
{
protected:
	DeviceTableTest()
	{
		program_dir = dir.file("program");
		app_dir = dir.file("appdata");
		FileUtils::createDir(program_dir);
		FileUtils::createDir(app_dir);
		FileUtils::copyFile(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", FileUtils::join(program_dir, "default_settings.xml"));
	}

	std::string userSettingsPath() const { return FileUtils::join(app_dir, "settings.xml"); }

	void writeUserSettings(const std::vector<OpenCLDeviceInfo>& chosen, int png_bit_depth = 8)
	{
		Settings s = Settings::load(program_dir, app_dir);
		s.selected_opencl_devices = chosen;
		s.png_bit_depth = png_bit_depth;
		s.save(userSettingsPath());
	}

	std::vector<std::string> cellTexts(const OpenCLDeviceSelectionWidget& w, int column) const
	{
		std::vector<std::string> texts;
		for(int r = 0; r < w.deviceTableWidget->rowCount(); ++r)
			texts.push_back(w.deviceTableWidget->item(r, column)->text().toStdString());
		return texts;
	}

	std::vector<bool> checks(const OpenCLDeviceSelectionWidget& w) const
	{
		std::vector<bool> c;
		for(int r = 0; r < w.deviceTableWidget->rowCount(); ++r)
			c.push_back(w.deviceTableWidget->item(r, 0)->checkState() == Qt::Checked);
		return c;
	}

	GuiTest::TempDir dir;
	std::string program_dir, app_dir;
};

} // namespace


TEST_F(DeviceTableTest, FormBeforeAnyList)
{
	OpenCLDeviceSelectionWidget w(nullptr);
	EXPECT_EQ(w.size(), QSize(402, 403));
	EXPECT_EQ(w.label_4->text(), "Device Selection:");
	EXPECT_TRUE(w.label_4->font().bold());
	EXPECT_EQ(w.deviceInfoLabel->text(), "Device Information:");
	EXPECT_TRUE(w.deviceInfoLabel->font().bold());
	ASSERT_EQ(w.deviceTableWidget->columnCount(), 2);
	EXPECT_EQ(w.deviceTableWidget->horizontalHeaderItem(0)->text(), "Name");
	EXPECT_EQ(w.deviceTableWidget->horizontalHeaderItem(1)->text(), "Vendor");
	EXPECT_FALSE(w.deviceTableWidget->verticalHeader()->isVisibleTo(&w));
	EXPECT_TRUE(w.deviceTableWidget->horizontalHeader()->stretchLastSection());
	EXPECT_FALSE(w.deviceTableWidget->horizontalHeader()->highlightSections());
	EXPECT_EQ(w.label_3->text(), "Global Memory:");
	EXPECT_EQ(w.label->text(), "Cores:");
	EXPECT_EQ(w.label_2->text(), "Clock Speed:");
	for(QLabel* value : { w.globalMemLabel, w.computeUnitsLabel, w.clockSpeedLabel })
		EXPECT_TRUE(value->text().isEmpty());
	EXPECT_FALSE(w.dark_theme);
	EXPECT_EQ(w.deviceTableWidget->rowCount(), 0);
	EXPECT_TRUE(w.getSelectedDevices().empty());
}

TEST_F(DeviceTableTest, RowsShowTheListedDevicesWithKindNameVendorAndThemeColour)
{
	struct Case
	{
		bool show_cpu, dark;
		std::vector<std::string> names, vendors;
		std::vector<QColor> colours;
	};
	const QColor gpu_light(237, 240, 244), cpu_light(233, 233, 233), gpu_dark(50, 50, 50), cpu_dark(43, 43, 43);
	const Case cases[] = {
		{ false, false, { "[GPU] Radeon RX 7600", "[GPU] GeForce RTX 4070" }, { "AMD", "NVIDIA" }, { gpu_light, gpu_light } },
		{ false, true, { "[GPU] Radeon RX 7600", "[GPU] GeForce RTX 4070" }, { "AMD", "NVIDIA" }, { gpu_dark, gpu_dark } },
		{ true, false, { "[GPU] Radeon RX 7600", "[CPU] pthread-cpu", "[GPU] GeForce RTX 4070" }, { "AMD", "The pocl project", "NVIDIA" },
			{ gpu_light, cpu_light, gpu_light } },
		{ true, true, { "[GPU] Radeon RX 7600", "[CPU] pthread-cpu", "[GPU] GeForce RTX 4070" }, { "AMD", "The pocl project", "NVIDIA" },
			{ gpu_dark, cpu_dark, gpu_dark } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::string("show_cpu ") + (c.show_cpu ? "on" : "off") + (c.dark ? ", dark" : ", light"));
		OpenCLDeviceSelectionWidget w(nullptr);
		w.dark_theme = c.dark;
		w.setDevices(program_dir, app_dir, listOf(mixedDevices()), c.show_cpu);
		EXPECT_EQ(cellTexts(w, 0), c.names);
		EXPECT_EQ(cellTexts(w, 1), c.vendors);
		EXPECT_EQ(w.deviceTableWidget->columnWidth(0), 220);
		for(int r = 0; r < w.deviceTableWidget->rowCount(); ++r)
			for(int col = 0; col < 2; ++col)
			{
				const QTableWidgetItem* item = w.deviceTableWidget->item(r, col);
				EXPECT_EQ(item->background().style(), Qt::SolidPattern);
				EXPECT_EQ(item->background().color(), c.colours[r]) << "row " << r << " column " << col;
				EXPECT_EQ(item->flags(), Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
			}
		EXPECT_EQ(checks(w), std::vector<bool>(c.names.size(), false));
	}
}

TEST_F(DeviceTableTest, VendorsShortNamesInAnyLetterCase)
{
	const std::pair<const char*, const char*> cases[] = {
		{ "Advanced Micro Devices, Inc.", "AMD" },
		{ "ADVANCED MICRO DEVICES", "AMD" },
		{ "advanced", "AMD" },
		{ "NVIDIA Corporation", "NVIDIA" },
		{ "nVidia", "NVIDIA" },
		{ "Intel(R) Corporation", "Intel" },
		{ "INTEL", "Intel" },
		{ "AMD", "AMD" },
		{ "Apple", "Apple" },
		{ "The Advanced Company", "The Advanced Company" },
		{ " Intel", " Intel" }, // the vendor name is not trimmed
		{ "", "" },
	};
	std::vector<OpenCLDeviceInfo> devices;
	for(size_t i = 0; i < std::size(cases); ++i)
		devices.push_back(device("GPU", cases[i].first, i, false));
	OpenCLDeviceSelectionWidget w(nullptr);
	w.setDevices(program_dir, app_dir, listOf(devices), false);
	const std::vector<std::string> shown = cellTexts(w, 1);
	ASSERT_EQ(shown.size(), std::size(cases));
	for(size_t i = 0; i < std::size(cases); ++i)
		EXPECT_EQ(shown[i], cases[i].second) << cases[i].first;
}

TEST_F(DeviceTableTest, ChecksComeFromTheSettingsWhenNameVendorAndIdAllMatch)
{
	const std::vector<OpenCLDeviceInfo> devices = { device("Radeon", "AMD", 1, false), device("Radeon", "AMD", 2, false),
		device("Radeon", "ATI", 3, false), device("GeForce", "NVIDIA", 4, false), device("pocl", "pocl", 5, true) };
	// Settings entries hold only the three identifying fields.
	OpenCLDeviceInfo same_as_first = device("Radeon", "AMD", 1, false);
	same_as_first.globalMemSize = 0;
	same_as_first.computeUnits = 0;
	same_as_first.clockFrequency = 0;
	writeUserSettings({ same_as_first, device("Radeon", "AMD", 9, false), device("Radeon", "AMD Inc", 3, false), device("GeForce", "NVIDIA", 4, false),
		device("pocl", "pocl", 5, true) });

	OpenCLDeviceSelectionWidget w(nullptr);
	w.setDevices(program_dir, app_dir, listOf(devices), false);
	// The second Radeon is stored under another id, the third under another vendor.
	EXPECT_EQ(checks(w), std::vector<bool>({ true, false, false, true }));
	// Whole records of the list, in table order; the hidden CPU device is not among them.
	const std::vector<OpenCLDeviceInfo> selected = w.getSelectedDevices();
	EXPECT_EQ(identities(selected), identities({ devices[0], devices[3] }));
	ASSERT_EQ(selected.size(), 2u);
	EXPECT_EQ(selected[1].globalMemSize, devices[3].globalMemSize);
	EXPECT_EQ(selected[1].computeUnits, devices[3].computeUnits);

	OpenCLDeviceSelectionWidget with_cpu(nullptr);
	with_cpu.setDevices(program_dir, app_dir, listOf(devices), true);
	EXPECT_EQ(checks(with_cpu), std::vector<bool>({ true, false, false, true, true }));
	EXPECT_EQ(identities(with_cpu.getSelectedDevices()), identities({ devices[0], devices[3], devices[4] }));
}

TEST_F(DeviceTableTest, FillingEmitsNothingAndWritesNothing)
{
	OpenCLDeviceSelectionWidget w(nullptr);
	QSignalSpy selection(&w, SIGNAL(selectionChanged()));
	EXPECT_TRUE(w.getSelectedDevices().empty());
	w.setDevices(program_dir, app_dir, listOf(mixedDevices()), true);
	EXPECT_EQ(selection.count(), 0);
	EXPECT_FALSE(FileUtils::fileExists(userSettingsPath()));
	EXPECT_TRUE(w.getSelectedDevices().empty()); // nothing checked yet
}

TEST_F(DeviceTableTest, TogglingABoxSavesTheCheckedDevicesBeforeSelectionChanged)
{
	writeUserSettings({}, /*png_bit_depth=*/16);
	const std::vector<OpenCLDeviceInfo> devices = mixedDevices();
	OpenCLDeviceSelectionWidget w(nullptr);
	w.setDevices(program_dir, app_dir, listOf(devices), false);

	// What a listener of selectionChanged finds in the settings, each time.
	std::vector<std::vector<std::string>> seen;
	QObject::connect(&w, &OpenCLDeviceSelectionWidget::selectionChanged,
		[&] { seen.push_back(identities(Settings::load(program_dir, app_dir).selected_opencl_devices)); });

	w.deviceTableWidget->item(1, 0)->setCheckState(Qt::Checked);
	w.deviceTableWidget->item(0, 0)->setCheckState(Qt::Checked);
	w.deviceTableWidget->item(1, 0)->setCheckState(Qt::Unchecked);
	const std::vector<std::vector<std::string>> expected = { { identity(devices[2]) }, { identity(devices[0]), identity(devices[2]) },
		{ identity(devices[0]) } };
	EXPECT_EQ(seen, expected);
	EXPECT_EQ(identities(w.getSelectedDevices()), expected.back());

	const Settings saved = Settings::load(program_dir, app_dir);
	EXPECT_EQ(saved.png_bit_depth, 16); // the other settings stay as they were
	// The file names a device by its three identifying fields only.
	ASSERT_EQ(saved.selected_opencl_devices.size(), 1u);
	EXPECT_EQ(saved.selected_opencl_devices[0].globalMemSize, 0u);

	// A new table over the same folders shows the stored choice.
	OpenCLDeviceSelectionWidget again(nullptr);
	again.setDevices(program_dir, app_dir, listOf(devices), true);
	EXPECT_EQ(checks(again), std::vector<bool>({ true, false, false }));
}

TEST_F(DeviceTableTest, ASettingsFileThatCannotBeReadIsReportedAndKept)
{
	OpenCLDeviceSelectionWidget w(nullptr);
	w.setDevices(program_dir, app_dir, listOf(mixedDevices()), false);
	const std::string broken = "<settings><png_bit_depth>16</png_bit";
	FileUtils::writeEntireFileTextMode(userSettingsPath(), broken);

	GuiTest::ModalBoxAnswerer answerer;
	QSignalSpy selection(&w, SIGNAL(selectionChanged()));
	w.deviceTableWidget->item(0, 0)->setCheckState(Qt::Checked);
	ASSERT_EQ(answerer.boxes().size(), 1u);
	EXPECT_TRUE(answerer.boxes()[0].text.startsWith("Error: ")) << answerer.summary();
	EXPECT_EQ(FileUtils::readEntireFile(userSettingsPath()), broken);
	EXPECT_EQ(selection.count(), 1);
	EXPECT_EQ(w.getSelectedDevices().size(), 1u);
}

// Without the shipped default_settings.xml the table does not fail: it fills over the built-in
// defaults, says why, checks the user's stored choice, and stores a new one keeping the user's
// other settings. A user file that cannot be read either leaves nothing checked and is not
// written over.
TEST_F(DeviceTableTest, WithoutTheShippedDefaultsTheTableFillsFromTheBuiltInOnes)
{
	const std::vector<OpenCLDeviceInfo> devices = mixedDevices();
	writeUserSettings({ devices[2] }, /*png_bit_depth=*/16);
	FileUtils::deleteFile(FileUtils::join(program_dir, "default_settings.xml"));
	ASSERT_THROW(Settings::load(program_dir, app_dir), Veltra::Exception);

	GuiTest::ModalBoxAnswerer answerer;
	OpenCLDeviceSelectionWidget w(nullptr);
	ASSERT_NO_THROW(w.setDevices(program_dir, app_dir, listOf(devices), false));
	EXPECT_NE(std::string::npos, w.settings_problem.find("default_settings.xml")) << w.settings_problem;
	EXPECT_EQ(checks(w), std::vector<bool>({ false, true }));

	w.deviceTableWidget->item(0, 0)->setCheckState(Qt::Checked);
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
	Settings stored; // read as the table reads it, without the defaults file
	stored.parseSettingsFile(userSettingsPath());
	EXPECT_EQ(identities(stored.selected_opencl_devices), std::vector<std::string>({ identity(devices[0]), identity(devices[2]) }));
	EXPECT_EQ(stored.png_bit_depth, 16);

	// With the shipped defaults back, the message goes.
	FileUtils::copyFile(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", FileUtils::join(program_dir, "default_settings.xml"));
	w.setDevices(program_dir, app_dir, listOf(devices), false);
	EXPECT_EQ("", w.settings_problem);
	FileUtils::deleteFile(FileUtils::join(program_dir, "default_settings.xml"));

	const std::string broken = "<settings><png_bit_depth>16</png_bit";
	FileUtils::writeEntireFileTextMode(userSettingsPath(), broken);
	OpenCLDeviceSelectionWidget again(nullptr);
	ASSERT_NO_THROW(again.setDevices(program_dir, app_dir, listOf(devices), false));
	EXPECT_FALSE(again.settings_problem.empty());
	EXPECT_EQ(checks(again), std::vector<bool>({ false, false }));
	again.deviceTableWidget->item(1, 0)->setCheckState(Qt::Checked);
	ASSERT_EQ(answerer.boxes().size(), 1u);
	EXPECT_TRUE(answerer.boxes()[0].text.startsWith("Error: ")) << answerer.summary();
	EXPECT_EQ(FileUtils::readEntireFile(userSettingsPath()), broken);
}

TEST_F(DeviceTableTest, InfoLabelsShowTheCurrentRowsDevice)
{
	const std::vector<OpenCLDeviceInfo> devices = mixedDevices();
	OpenCLDeviceSelectionWidget w(nullptr);
	w.setDevices(program_dir, app_dir, listOf(devices), false);
	struct Case
	{
		int row;
		const OpenCLDeviceInfo& device;
		const char* name;
	};
	// Row 1 is the second GPU device: the CPU device between them is not listed.
	for(const Case& c : { Case{ 1, devices[2], "GeForce RTX 4070" }, Case{ 0, devices[0], "Radeon RX 7600" } })
	{
		w.deviceTableWidget->setCurrentCell(c.row, 1);
		EXPECT_EQ(w.deviceInfoLabel->text().toStdString(), c.name);
		EXPECT_EQ(w.globalMemLabel->text().toStdString(), StringUtils::formatByteSize(c.device.globalMemSize));
		EXPECT_EQ(w.computeUnitsLabel->text().toStdString(), std::to_string(c.device.computeUnits));
		EXPECT_EQ(w.clockSpeedLabel->text().toStdString(), std::to_string(c.device.clockFrequency) + " MHz");
	}
	EXPECT_EQ(w.globalMemLabel->text().toStdString(), "6.000 GB"); // row 0: 4 × 1.5 GiB
}

TEST_F(DeviceTableTest, TheMachinesOwnDevicesWithCPUDevicesShown)
{
	Veltra::InterfaceBase* ob = nullptr;
	ASSERT_EQ(Veltra::createInstanceInProcess(Veltra::String("HardwareInfoDLLAPI"), &ob), Veltra::SDKResult_OK);
	Veltra::Handle<Veltra::HardwareInfoDLLAPI> info(static_cast<Veltra::HardwareInfoDLLAPI*>(ob));
	const Veltra::Handle<Veltra::OpenCLDeviceList> list = info->getOpenCLDevices();
	if(list->devices.size() == 0)
		GTEST_SKIP() << "no OpenCL device on this machine";

	OpenCLDeviceSelectionWidget w(nullptr);
	w.setDevices(program_dir, app_dir, list, true);
	ASSERT_EQ(w.deviceTableWidget->rowCount(), (int)list->devices.size());
	for(int r = 0; r < w.deviceTableWidget->rowCount(); ++r)
	{
		const OpenCLDeviceInfo& d = list->devices[r];
		const QString prefix = d.isCPU ? "[CPU] " : "[GPU] ";
		EXPECT_EQ(w.deviceTableWidget->item(r, 0)->text(), prefix + QString::fromStdString(d.deviceName.str()).trimmed());
	}
	w.deviceTableWidget->item(0, 0)->setCheckState(Qt::Checked);
	EXPECT_EQ(identities(Settings::load(program_dir, app_dir).selected_opencl_devices), identities({ list->devices[0] }));
}

TEST(OpenCLDeviceSelectionWidgetTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public selectionChanged()",
		"slot private currentItemChanged(QTableWidgetItem*,QTableWidgetItem*)",
		"slot private settingChanged()" }),
		GuiTest::declaredMethods(OpenCLDeviceSelectionWidget::staticMetaObject));
}

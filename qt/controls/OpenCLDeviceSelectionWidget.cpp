#include "qt/controls/OpenCLDeviceSelectionWidget.h"

#include "qt/controls/QtUtils.h"
#include "scene_io/Settings.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace
{

// The usual short form of the big vendors' names; any other name as it is.
QString shortVendorName(const QString& vendor)
{
	const QString lower = vendor.toLower();
	if(lower.startsWith("advanced"))
		return "AMD";
	if(lower.startsWith("nvidia"))
		return "NVIDIA";
	if(lower.startsWith("intel"))
		return "Intel";
	return vendor;
}

QString trimmedName(const Veltra::OpenCLDeviceInfo& device)
{
	return QtUtils::toQString(device.deviceName.str()).trimmed();
}

bool sameDevice(const Veltra::OpenCLDeviceInfo& a, const Veltra::OpenCLDeviceInfo& b)
{
	return a.deviceName == b.deviceName && a.vendorName == b.vendorName && a.id == b.id;
}

} // namespace


OpenCLDeviceSelectionWidget::OpenCLDeviceSelectionWidget(QWidget* parent)
:	QWidget(parent),
	devices_set(false),
	dark_theme(false),
	show_cpu_devices(false)
{
	setupUi(this);
	connect(deviceTableWidget, SIGNAL(currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)), this,
		SLOT(currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)));
	// The settings file is written first, so that a listener of selectionChanged reads the new choice.
	connect(deviceTableWidget, SIGNAL(itemChanged(QTableWidgetItem*)), this, SLOT(settingChanged()));
	connect(deviceTableWidget, SIGNAL(itemChanged(QTableWidgetItem*)), this, SIGNAL(selectionChanged()));
}


std::vector<const Veltra::OpenCLDeviceInfo*> OpenCLDeviceSelectionWidget::listedDevices() const
{
	std::vector<const Veltra::OpenCLDeviceInfo*> listed;
	if(devices.isNull())
		return listed;
	for(size_t i = 0; i < devices->devices.size(); ++i)
		if(show_cpu_devices || !devices->devices[i].isCPU)
			listed.push_back(&devices->devices[i]);
	return listed;
}


void OpenCLDeviceSelectionWidget::setDevices(const std::string& program_dir_, const std::string& app_data_dir_,
	const Veltra::Handle<Veltra::OpenCLDeviceList>& devices_, bool show_cpu_devices_)
{
	devices_set = true;
	show_cpu_devices = show_cpu_devices_;
	program_dir = program_dir_;
	app_data_dir = app_data_dir_;
	devices = devices_;

	std::string user_settings_error;
	const Settings settings = readSettings(settings_problem, user_settings_error);

	const std::vector<const Veltra::OpenCLDeviceInfo*> listed = listedDevices();
	deviceTableWidget->setColumnWidth(0, 220);
	deviceTableWidget->setRowCount((int)listed.size());

	QSignalBlocker blocker(deviceTableWidget);
	int first_chosen = -1;
	for(size_t r = 0; r < listed.size(); ++r)
	{
		const Veltra::OpenCLDeviceInfo& device = *listed[r];
		const QColor colour = dark_theme ? (device.isCPU ? QColor(43, 43, 43) : QColor(50, 50, 50))
										 : (device.isCPU ? QColor(233, 233, 233) : QColor(237, 240, 244));

		bool chosen = false;
		for(const Veltra::OpenCLDeviceInfo& s : settings.selected_opencl_devices)
			chosen = chosen || sameDevice(s, device);

		if(chosen && first_chosen < 0)
			first_chosen = (int)r;
		QTableWidgetItem* name = new QTableWidgetItem(QString(device.isCPU ? "[CPU]" : "[GPU]") + " " + trimmedName(device));
		name->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
		QTableWidgetItem* vendor = new QTableWidgetItem(shortVendorName(QtUtils::toQString(device.vendorName.str())));
		for(QTableWidgetItem* item : { name, vendor })
		{
			item->setBackground(QBrush(colour));
			item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
		}
		deviceTableWidget->setItem((int)r, 0, name);
		deviceTableWidget->setItem((int)r, 1, vendor);
	}
	blocker.unblock();
	// The information shows a device from the start (the first chosen one, else the first
	// listed), not only once a row is clicked.
	showDeviceInfo(first_chosen >= 0 ? first_chosen : (listed.empty() ? -1 : 0));
}


std::vector<Veltra::OpenCLDeviceInfo> OpenCLDeviceSelectionWidget::getSelectedDevices() const
{
	std::vector<Veltra::OpenCLDeviceInfo> selected;
	if(!devices_set)
		return selected;
	const std::vector<const Veltra::OpenCLDeviceInfo*> listed = listedDevices();
	for(size_t r = 0; r < listed.size(); ++r)
	{
		const QTableWidgetItem* item = deviceTableWidget->item((int)r, 0);
		if(item && item->checkState() == Qt::Checked)
			selected.push_back(*listed[r]);
	}
	return selected;
}


void OpenCLDeviceSelectionWidget::settingChanged()
{
	storeSelection();
}


void OpenCLDeviceSelectionWidget::storeSelection()
{
	// Called from a slot: no exception may reach Qt's event loop.
	try
	{
		std::string problem, user_settings_error;
		Settings settings = readSettings(problem, user_settings_error);
		// The user's own file is written over only once it was read: its other settings stay.
		if(!user_settings_error.empty())
			throw Veltra::Exception(user_settings_error);
		settings.selected_opencl_devices = getSelectedDevices();
		settings.save(FileUtils::join(app_data_dir, "settings.xml"));
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}


Settings OpenCLDeviceSelectionWidget::readSettings(std::string& problem, std::string& user_settings_error) const
{
	problem.clear();
	user_settings_error.clear();
	try
	{
		return Settings::load(program_dir, app_data_dir);
	}
	catch(Veltra::Exception& e)
	{
		problem = e.what();
	}
	Settings settings; // the built-in defaults
	for(const std::string* dir : { &program_dir, &app_data_dir })
	{
		try
		{
			settings.parseSettingsFile(FileUtils::join(*dir, "settings.xml"));
		}
		catch(Veltra::Exception& e)
		{
			if(dir == &app_data_dir)
				user_settings_error = e.what();
		}
	}
	return settings;
}


void OpenCLDeviceSelectionWidget::currentItemChanged(QTableWidgetItem* /*current*/, QTableWidgetItem* /*previous*/)
{
	showDeviceInfo(deviceTableWidget->currentRow());
}


void OpenCLDeviceSelectionWidget::showDeviceInfo(int r)
{
	const std::vector<const Veltra::OpenCLDeviceInfo*> listed = listedDevices();
	if(r < 0 || r >= (int)listed.size())
		return;
	const Veltra::OpenCLDeviceInfo& device = *listed[r];
	deviceInfoLabel->setText(trimmedName(device));
	globalMemLabel->setText(QtUtils::toQString(StringUtils::formatByteSize(device.globalMemSize)));
	computeUnitsLabel->setText(QString::number(device.computeUnits));
	clockSpeedLabel->setText(QString::number(device.clockFrequency) + " MHz");
}

#pragma once

#include "scene_io/Settings.h"
#include "sdk_client/HardwareInfoDLLAPI.h"
#include "sdk/OpenCLDeviceInfo.h"

#include <QWidget>

#include <string>
#include <vector>

#include "ui_OpenCLDeviceSelectionWidget.h"

class QTableWidgetItem;

// The table of the machine's OpenCL devices, one check box each, with facts of the current
// device below it. Every change of a check box is stored at once in the application-data
// settings.xml ("selected_opencl_devices"), before selectionChanged is emitted.
class OpenCLDeviceSelectionWidget : public QWidget, public Ui_OpenCLDeviceSelectionWidget
{
	Q_OBJECT
public:
	explicit OpenCLDeviceSelectionWidget(QWidget* parent = nullptr);

	// Fills the table with the devices (CPU devices only when show_cpu_devices) and checks those
	// the settings of the two folders list as chosen. Emits nothing. Settings that cannot be read
	// (a missing default_settings.xml) give way to the built-in defaults, with the settings.xml
	// files that can be read over them; settings_problem then says what was wrong.
	void setDevices(const std::string& program_dir, const std::string& app_data_dir, const Veltra::Handle<Veltra::OpenCLDeviceList>& devices,
		bool show_cpu_devices);

	// The checked devices in table order; empty until setDevices.
	std::vector<Veltra::OpenCLDeviceInfo> getSelectedDevices() const;

	// Stores the checked devices in the application-data settings.xml; a file that cannot be
	// read or written is reported in an error box and the old file stays.
	void storeSelection();

	// Why the last setDevices read the built-in defaults; empty when the settings were read.
	std::string settings_problem;

signals:
	void selectionChanged();

private slots:
	void currentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
	void settingChanged();

public:
	// The devices of the table's rows, in order.
	std::vector<const Veltra::OpenCLDeviceInfo*> listedDevices() const;
	// Every device of the last setDevices, listed or not; null before.
	const Veltra::Handle<Veltra::OpenCLDeviceList>& deviceList() const { return devices; }

private:

	Veltra::Handle<Veltra::OpenCLDeviceList> devices;
	std::string program_dir;
	std::string app_data_dir;
	bool devices_set;

public:
	bool dark_theme; // set by the owner before setDevices, for the row colours

private:
	// Fills the device information from the listed device of that row; nothing for another row.
	void showDeviceInfo(int row);
	// The settings as Settings::load reads them, or, when it cannot, the built-in defaults with
	// the settings.xml files over them where they can be read: problem says why.
	// user_settings_error is the error of the application-data settings.xml (empty: read or absent).
	Settings readSettings(std::string& problem, std::string& user_settings_error) const;

	bool show_cpu_devices;
};

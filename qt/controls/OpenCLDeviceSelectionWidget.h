#pragma once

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
	// the settings of the two folders list as chosen. Emits nothing. Throws Veltra::Exception when
	// the settings cannot be read.
	void setDevices(const std::string& program_dir, const std::string& app_data_dir, const Veltra::Handle<Veltra::OpenCLDeviceList>& devices,
		bool show_cpu_devices);

	// The checked devices in table order; empty until setDevices.
	std::vector<Veltra::OpenCLDeviceInfo> getSelectedDevices() const;

	// Stores the checked devices in the application-data settings.xml; a file that cannot be
	// read or written is reported in an error box and the old file stays.
	void storeSelection();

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

	bool show_cpu_devices;
};

#pragma once

// The window of the program started as a network render node ("-n s"): it runs the node in this
// process, shows and logs what the node says, applies the GUI theme, remembers its place on the
// screen and keeps the machine awake while it is open.

#include "ui_SlaveGUI.h"

#include "sdk_client/VeltraContext.h"

#include "core/Reference.h"
#include "render/drivers/RotatingLogFile.h"

#include <QMainWindow>

#include <fstream>
#include <string>

class ArgumentParser;
class KeepAwake;
class QApplication;
class QPalette;
class QSettings;
class QTimer;

namespace Veltra
{
class NetworkSlave;
}

class SlaveGUI : public QMainWindow, private Ui_SlaveGUIMainWindow
{
	Q_OBJECT
public:
	// Starts the node at once, with the master of "-h" when given. create_instance makes the SDK
	// objects (null: the in-process maker).
	SlaveGUI(const std::string& program_dir, const std::string& app_data_dir, const ArgumentParser& args, QApplication* application,
		Veltra::CreateInstanceFunc create_instance = nullptr);
	// Ends the node (and waits for it), then the SDK context and the library.
	~SlaveGUI() override;

	// The style sheet and palette of the theme named by the setting "theme" ("default" when that
	// names no installed theme).
	void loadTheme();

	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::NetworkSlave> network_slave; // null until made
	QTimer* timer; // null when the node did not start
	std::string program_dir;
	QSettings* settings_store;
	RotatingLogFileStream log_file; // log.txt, moved aside when full
	QApplication* application;
	const QPalette* startup_palette;
	KeepAwake* keep_awake; // null when the node did not start

protected:
	void closeEvent(QCloseEvent* event) override;

private slots:
	// The timer's 200 ms tick: shows and logs what the node said since the last one.
	void onTimerEvent();
};

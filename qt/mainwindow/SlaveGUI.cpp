/*
 * Brings up a render node in strict order: SDK context, library, node, and only after a successful
 * start the timer, settings, theme, log file and wake lock. From then on the timer's ticks move
 * the node's queued messages to the text panel, the log file and error boxes. A refused start
 * leaves the later members null, which the other methods check before using them. The destructor
 * releases the node before the context it was constructed with.
 */
#include "qt/mainwindow/SlaveGUI.h"

#include "qt/mainwindow/BackgroundSyncedSettings.h"
#include "qt/mainwindow/KeepAwake.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"

#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "render/drivers/GlobalLibrary.h"
#include "scene_io/Settings.h"

#include "core/ArgumentParser.h"
#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

SlaveGUI::SlaveGUI(const std::string& program_dir_, const std::string& app_data_dir, const ArgumentParser& args, QApplication* application_,
	Veltra::CreateInstanceFunc create_instance)
:	QMainWindow(nullptr),
	timer(nullptr),
	program_dir(program_dir_),
	settings_store(nullptr),
	application(application_),
	startup_palette(&ThemeLoader::startupPalette()),
	keep_awake(nullptr)
{
	setupUi(this);

	context = new Veltra::VeltraContext();
	Veltra::String context_error;
	context->initInProcess(Veltra::String(program_dir), Veltra::String(app_data_dir), context_error);
	// Set before the node is constructed with this context, so that the caller's maker can supply
	// the node's objects too.
	if(create_instance)
		context->createInstanceFunc = create_instance;

	globalLibraryInit(program_dir);

	network_slave = new Veltra::NetworkSlave(context);

	const std::string master_host = args.isArgPresent("-h") ? args.getArgStringValue("-h") : std::string();
	// On a refusal the constructor returns early: the window exists, but with no timer, settings,
	// theme or open log.
	if(network_slave->impl->start(Veltra::String(master_host)) != 0)
	{
		QtUtils::showErrorMessage(tr("Veltra Initialisation failed: ") + QtUtils::toQString(network_slave->impl->getErrorString().str()), this);
		return;
	}

	timer = new QTimer(this);
	connect(timer, &QTimer::timeout, this, &SlaveGUI::onTimerEvent);
	timer->start(200);

	settings_store = new BackgroundSyncedSettings("Brusk Technologies", "Veltra Renderer", this);
	restoreGeometry(settings_store->value("slavegui/geometry").toByteArray());

	// The node reads the settings itself; reading them here tells the user at once of a broken file.
	try
	{
		Settings::load(program_dir, app_data_dir);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage("Error while reading network settings: " + e.what(), nullptr);
	}

	QtUtils::setProcessPriorityFromArgs(args, nullptr);

	// Has to follow the creation of settings_store, which names the theme.
	loadTheme();

	// Appended: a main window or an earlier node may have written its own log there.
	const std::string log_path = FileUtils::join(app_data_dir, "log.txt");
	log_file.open(log_path);
	if(!log_file.good())
		conPrint("WARNING: Failed to open log file at '" + log_path + "' for writing.");
	else
	{
		log_file << "=============================Veltra Started=======================================\n" << std::flush;
		log_file << Clock::currentTimeString() << "\n" << std::flush;
	}

	keep_awake = new KeepAwake(nullptr, this);
	keep_awake->setAwake(true);
}

SlaveGUI::~SlaveGUI()
{
	if(timer)
		timer->stop();
	network_slave = Reference<Veltra::NetworkSlave>(); // ends the node and waits for its threads
	context = Reference<Veltra::VeltraContext>();
	globalLibraryShutdown();
	// Also a child of this window; deleting it here takes it off the child list, so QObject's
	// destructor does not delete it again.
	delete settings_store;
	settings_store = nullptr;
	log_file.close();
}

void SlaveGUI::loadTheme()
{
	std::string name = settings_store ? QtUtils::toStdString(settings_store->value("theme").toString()) : std::string();
	if(name.empty() || !FileUtils::fileExists(program_dir + "/config/themes/" + name))
		name = "default";

	ThemeLoader::applyStyleSheet(application, program_dir, name);
	// Derived from the startup palette, not the current one, so repeated calls give the same
	// colours. Other themes leave the palette untouched.
	if(name == "dark")
		application->setPalette(ThemeLoader::darkPalette(*startup_palette));
}

void SlaveGUI::onTimerEvent()
{
	if(network_slave.isNull())
		return;
	Veltra::MessageVector messages;
	network_slave->processMessages(messages);
	for(size_t i = 0; i < messages.size(); ++i)
	{
		Veltra::MessageInterface* m = messages[i].getPointer();
		if(!m)
			continue;
		if(m->getType() == Veltra::MessageType_Error)
		{
			// Logged and flushed before the box is shown, so the text is already in the file while
			// the user reads it.
			const std::string text = static_cast<Veltra::ErrorMessageInterface*>(m)->getMessage().str();
			if(log_file.is_open())
				log_file << "Error: " << text << "\n" << std::flush;
			QtUtils::showErrorMessage(text, this);
		}
		else if(m->getType() == Veltra::MessageType_Log)
		{
			const std::string text = static_cast<Veltra::LogMessageInterface*>(m)->getMessage().str();
			if(log_file.is_open())
				log_file << text;
			// appendPlainText starts a paragraph of its own, so one trailing newline is dropped:
			// "a\n" would otherwise add an empty paragraph after "a". The file gets the text
			// unchanged.
			QString shown = QtUtils::toQString(text);
			if(shown.endsWith('\n'))
				shown.chop(1);
			renderProgressPlainTextEdit->appendPlainText(shown);
		}
	}
}

void SlaveGUI::closeEvent(QCloseEvent* event)
{
	// Null after a refused start; the stored geometry then stays as it was.
	if(settings_store)
		settings_store->setValue("slavegui/geometry", saveGeometry());
	QMainWindow::closeEvent(event);
}

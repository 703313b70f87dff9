// The main() of every GUI test program: one QApplication on the offscreen platform (unless a
// display was chosen, e.g. by xvfb-run with QT_QPA_PLATFORM=xcb), with the settings store, the
// application data and the runtime folder in a private folder, removed at the end.
#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

namespace
{

// The offscreen platform says, for every top-level window, what it cannot do; nothing else Qt
// says is dropped.
QtMessageHandler default_handler = nullptr;

void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
	if(msg.contains("does not support propagateSizeHints"))
		return;
	default_handler(type, context, msg);
}

} // namespace

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);

	if(!getenv("QT_QPA_PLATFORM"))
		setenv("QT_QPA_PLATFORM", "offscreen", 1);

	std::string home = std::filesystem::temp_directory_path().string() + "/veltra_gui_tests_XXXXXX";
	if(!mkdtemp(home.data()))
		return 2;
	const std::string config = home + "/config";
	const std::string runtime = home + "/runtime";
	mkdir(config.c_str(), 0700);
	mkdir(runtime.c_str(), 0700);
	setenv("XDG_CONFIG_HOME", config.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
	setenv("HOME", home.c_str(), 1);

	default_handler = qInstallMessageHandler(filterMessages);
	int result;
	{
		QApplication app(argc, argv);
		result = RUN_ALL_TESTS();
	}
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
	return result;
}

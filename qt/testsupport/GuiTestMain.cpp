// The main() of every GUI test program: one QApplication on the offscreen platform (unless a
// display was chosen, e.g. by xvfb-run with QT_QPA_PLATFORM=xcb), with the settings store and
// the runtime folder in a private folder, removed at the end. Each test gets its own
// application-data and temporary folder, so no test sees what an earlier one left there.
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

// Points XDG_DATA_HOME and TMPDIR at fresh folders for each test and removes them after it.
// (The settings store stays per program: Qt reads its location once.)
class PerTestFolders : public testing::EmptyTestEventListener
{
public:
	explicit PerTestFolders(const std::string& parent_) : parent(parent_) {}

	void OnTestStart(const testing::TestInfo&) override
	{
		dir = parent + "/test_XXXXXX";
		if(!mkdtemp(dir.data()))
		{
			dir.clear();
			return;
		}
		const std::string data = dir + "/data", tmp = dir + "/tmp";
		mkdir(data.c_str(), 0700);
		mkdir(tmp.c_str(), 0700);
		setenv("XDG_DATA_HOME", data.c_str(), 1);
		setenv("TMPDIR", tmp.c_str(), 1);
	}

	void OnTestEnd(const testing::TestInfo&) override
	{
		const std::string data = parent + "/data", tmp = parent + "/tmp";
		setenv("XDG_DATA_HOME", data.c_str(), 1);
		setenv("TMPDIR", tmp.c_str(), 1);
		if(!dir.empty())
		{
			std::error_code ec;
			std::filesystem::remove_all(dir, ec);
		}
	}

private:
	std::string parent;
	std::string dir;
};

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
	const std::string data = home + "/data";
	const std::string tmp = home + "/tmp";
	for(const std::string& dir : { config, runtime, data, tmp })
		mkdir(dir.c_str(), 0700);
	setenv("XDG_CONFIG_HOME", config.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
	setenv("HOME", home.c_str(), 1);
	// Outside a test (suite set-up, the application itself) the program-wide folders serve.
	setenv("XDG_DATA_HOME", data.c_str(), 1);
	setenv("TMPDIR", tmp.c_str(), 1);
	testing::UnitTest::GetInstance()->listeners().Append(new PerTestFolders(home));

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

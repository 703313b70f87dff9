// gui_load_bench: how long the GUI thread of the main window is held up while a scene with a
// million-triangle mesh is parsed, its meshes loaded and its world built. A 10 ms timer runs on
// the GUI thread; the bench prints the longest gap between two of its ticks (the window should
// never hold it 100 ms) and how the progress bar and the time-left label advanced.
// Arguments: none, or "--mesh" to open the mesh file itself (the window wraps it in a scene of
// its own). Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "GeneratedMesh.h"

#include "qt/MainWindow.h"
#include "qt/RenderViewport.h"

#include "render/drivers/CommandLineOptions.h"
#include "sdk/Mesh.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

int main(int argc, char** argv)
{
	if(!getenv("QT_QPA_PLATFORM"))
		setenv("QT_QPA_PLATFORM", "offscreen", 1);
	std::string dir = std::filesystem::temp_directory_path().string() + "/veltra_gui_load_bench_XXXXXX";
	if(!mkdtemp(dir.data()))
		return 1;
	setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);

	std::printf("Writing a mesh of a million triangles...\n");
	{
		Veltra::Mesh mesh;
		generateBenchMesh(mesh);
		Veltra::Mesh::writeToFile(Veltra::String(dir + "/big.vlmesh"), mesh, false);
	}
	std::stringstream box;
	box << std::ifstream(VELTRA_SOURCE_DIR "/examples/cornell_box.vls").rdbuf();
	std::string scene = box.str();
	const std::string model = "\t<mesh>\n\t\t<uid>900</uid>\n\t\t<name>Big</name>\n\t\t<external>\n\t\t\t<path>big.vlmesh</path>\n\t\t</external>\n\t</mesh>\n"
		"\t<model2>\n\t\t<uid>901</uid>\n\t\t<name>Big</name>\n\t\t<geometry_uid>900</geometry_uid>\n\t\t<pos>-0.5 0 0.2</pos>\n"
		"\t\t<materials>\n\t\t\t<uid>10</uid>\n\t\t</materials>\n\t</model2>\n";
	scene.insert(scene.rfind("</scene>"), model);
	const std::string scene_path = dir + "/big_scene.vls";
	std::ofstream(scene_path, std::ios::binary) << scene;

	const bool mesh_only = argc > 1 && std::string(argv[1]) == "--mesh";
	const std::string opened = mesh_only ? dir + "/big.vlmesh" : scene_path;
	int result = 0;
	{
		QApplication app(argc, argv);
		std::vector<std::string> args = { PlatformUtils::getExecutablePath(), "--settings",
			"<width>64</width><height>64</height><halt_samples_per_pixel>1</halt_samples_per_pixel>" };
		std::unique_ptr<MainWindow> w(new MainWindow(FileUtils::getDirectory(PlatformUtils::getExecutablePath()),
			PlatformUtils::getAppDataDirectory("Veltra Renderer"), buildCommandLineOptionSyntax(args), false, nullptr));
		w->show();

		QElapsedTimer clock;
		clock.start();
		qint64 last = 0, longest = 0;
		std::vector<std::string> seen;
		QTimer probe;
		QObject::connect(&probe, &QTimer::timeout, [&] {
			const qint64 now = clock.elapsed();
			longest = std::max(longest, now - last);
			last = now;
			const std::string note = "state " + std::to_string(w->render_state) + ", progress " + std::to_string(w->viewport->progressBar->value()) +
				", " + w->viewport->timeLeftLabel->text().toStdString();
			if(seen.empty() || seen.back() != note)
				seen.push_back(note);
			if(w->render_state == MainWindow::Rendering || w->render_state == MainWindow::Paused || clock.elapsed() > 600000)
				app.quit();
		});
		probe.start(10);
		QTimer::singleShot(0, [&] {
			last = clock.elapsed();
			w->openFile(opened, true, "");
		});
		app.exec();
		for(const std::string& s : seen)
			std::printf("  %s\n", s.c_str());
		std::printf("Reached state %d after %.2f s; longest wait of the 10 ms probe: %lld ms (the window should stay under 100 ms)\n",
			w->render_state, clock.elapsed() / 1000.0, (long long)longest);
		result = w->render_state == MainWindow::Rendering || w->render_state == MainWindow::Paused ? 0 : 1;
	}
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	return result;
}

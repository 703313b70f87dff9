// gui_load_bench: how long the GUI thread of the main window is held up while a scene with a
// million-triangle mesh is parsed, its meshes loaded and its world built. A 10 ms timer runs on
// the GUI thread; the bench prints the longest gap between two of its ticks (the window should
// never hold it 100 ms) and how the progress bar and the time-left label advanced. Each gap of
// 50 ms or more is listed with the GUI thread's own CPU time in it: a long gap with almost none
// was spent waiting for a processor (a loaded machine), not working or waiting for the loader.
// Arguments: none, or "--mesh" to open the mesh file itself (the window wraps it in a scene of
// its own). Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "GeneratedMesh.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/mainwindow/RenderViewport.h"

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
#include <time.h>

namespace
{

double threadCPUSeconds()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return t.tv_sec + t.tv_nsec * 1e-9;
}

} // namespace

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

		// The window's first paint is start-up work, not loading: it is let through before the
		// probe starts and the scene is opened.
		QElapsedTimer settle;
		settle.start();
		while(settle.elapsed() < 1000)
			app.processEvents(QEventLoop::AllEvents, 50);

		double load[3] = { 0, 0, 0 };
		getloadavg(load, 3);
		QElapsedTimer clock;
		clock.start();
		const double cpu_start = threadCPUSeconds();
		qint64 last = 0, longest = 0;
		double last_cpu = cpu_start, longest_cpu = 0;
		int long_gaps = 0;
		std::vector<std::string> seen;
		QTimer probe;
		QObject::connect(&probe, &QTimer::timeout, [&] {
			const qint64 now = clock.elapsed();
			const double cpu = threadCPUSeconds();
			// A long gap with little CPU time of the GUI thread in it was spent waiting (for the
			// processor on a loaded machine, for the disk or for a lock), not working.
			if(now - last >= 50)
			{
				++long_gaps;
				timespec mono;
				clock_gettime(CLOCK_MONOTONIC, &mono);
				std::printf("  gap of %lld ms in state %d (GUI thread CPU in it %.1f ms), ending at monotonic %.3f s\n", (long long)(now - last),
					w->render_state, (cpu - last_cpu) * 1e3, mono.tv_sec + mono.tv_nsec * 1e-9);
			}
			longest = std::max(longest, now - last);
			longest_cpu = std::max(longest_cpu, cpu - last_cpu);
			last = now;
			last_cpu = cpu;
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
			last_cpu = threadCPUSeconds();
			timespec mono;
			clock_gettime(CLOCK_MONOTONIC, &mono);
			std::printf("Opening the scene at monotonic %.3f s (to match a profile's times)\n", mono.tv_sec + mono.tv_nsec * 1e-9);
			w->openFile(opened, true, "");
		});
		app.exec();
		for(const std::string& s : seen)
			std::printf("  %s\n", s.c_str());
		std::printf("Machine load at the start: %.2f %.2f %.2f (1, 5, 15 min)\n", load[0], load[1], load[2]);
		std::printf("Reached state %d after %.2f s; GUI thread CPU %.0f ms in all, at most %.1f ms between two probe ticks\n", w->render_state,
			clock.elapsed() / 1000.0, (threadCPUSeconds() - cpu_start) * 1e3, longest_cpu * 1e3);
		std::printf("Longest wait of the 10 ms probe: %lld ms, %d waits of 50 ms or more (the window should stay under 100 ms)\n",
			(long long)longest, long_gaps);
		result = w->render_state == MainWindow::Rendering || w->render_state == MainWindow::Paused ? 0 : 1;
	}
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	return result;
}

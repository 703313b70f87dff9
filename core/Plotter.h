#pragma once

#include "core/Vec2f.h"

#include <string>
#include <vector>

// Line graphs of 2-D data drawn into a PNG image by the external gnuplot program.
namespace Plotter
{

struct DataSet
{
	std::string name; // legend title
	std::vector<Vec2f> points; // in drawing order
};

struct PlotOptions
{
	int w = 1000;
	int h = 800;
	bool x_axis_log = false;
	bool y_axis_log = false;
	bool polar = false; // fixed polar layout, no axis labels
	bool explicit_x_range = false;
	double x_start = 0;
	double x_end = 1;
	bool explicit_y_range = false;
	double y_start = 0;
	double y_end = 1;
	std::vector<float> vertical_lines; // x positions of vertical marker lines
	std::vector<float> horizontal_lines; // y positions of horizontal marker lines
};

// Writes the data and a script into a private temporary directory, runs gnuplot on it and removes
// the directory. Throws Veltra::Exception when a text holds a line break, gnuplot cannot be found,
// or the plot fails (with gnuplot's own message).
void plot(const std::string& path, const std::string& title, const std::string& xlabel, const std::string& ylabel,
	const std::vector<DataSet>& data, const PlotOptions& options);

// The script text for the given data files (exposed for tests).
std::string makeScript(const std::string& path, const std::string& title, const std::string& xlabel, const std::string& ylabel,
	const std::vector<DataSet>& data, const std::vector<std::string>& data_file_paths, const PlotOptions& options);

}

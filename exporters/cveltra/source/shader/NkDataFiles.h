#pragma once

// The measured complex refractive-index files ("nk data") a Phong material can name. Entry i is
// the file of choice i of the material's nk data parameter, so the description's choice list
// and the export read the same table.

#include <cstddef>
#include <string_view>

constexpr size_t NK_DATA_FILE_COUNT = 203;
extern const std::string_view nkDataFileNames[NK_DATA_FILE_COUNT];

// The renderer's path of an nk data file, relative to its program directory: "nkdata/" and the
// entry's name.
constexpr std::string_view NK_DATA_DIRECTORY = "nkdata/";

// Whether the renderer's copy of the table's entry is installed: the file NK_DATA_DIRECTORY and
// its name in the SDK directory (not every listed file ships; some have no published model to be
// made from).
bool nkDataFileInstalled(size_t index);
// The choice list's label of an entry: its name, followed by this when it is not installed.
constexpr std::string_view NK_DATA_NOT_INSTALLED = " (not installed)";

#pragma once

#include <array>
#include <cstdint>
#include <string>

class ExportFrame;

// The exporter's name in the scenes it writes: "Veltra for Cinema 4D " and the plug-in's version.
extern const std::string EXPORTER_NAME;

// The time of day and date as the metadata writes them: "h:m:s, d.m.yyyy", plain decimals.
std::string formatCreatedDate(const std::array<int32_t, 6>& date_time);

// Adds the scene's metadata node (exporter, creation date from the host's clock, platform);
// nothing without a scene root.
void exportMetadata(ExportFrame& frame);

#pragma once

#include <string>

namespace Veltra { class InMemoryTextureImage; }

// Writes an 8-bit in-memory image as a PNG file at path through
// FileUtils::writeEntireFileAtomically, so a failed write leaves the old file (never a partial
// one that later writes would take for the finished image). Throws Veltra::VeltraException
// "Error while writing in-mem tex to disk: " + the reason.
void writeInMemoryTexturePNG(const Veltra::InMemoryTextureImage& image, const std::string& path);

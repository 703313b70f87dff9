/*
 * Decodes RGBE pictures into a three-channel float map. The file is read in two stages: text lines
 * are collected up to the resolution line and parsed into a Header, then one scanline after
 * another is decoded straight into the map's rows. The scanline functions report failure by return
 * value, which readImpl turns into an exception; header errors are thrown directly. At the end the
 * pixels are divided by the exposure, if it differs from 1.
 */
#include "graphics/RGBECodec.h"

#include "core/Exception.h"
#include "core/FileHandle.h"
#include "core/Parser.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageMap.h"


#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

inline void rgbeToFloat(const uint8_t r, const uint8_t g, const uint8_t b, const uint8_t e, float* dest)
{
	// Exponent byte 0 stands for black, whatever the other three bytes hold.
	if(e == 0)
	{
		dest[0] = dest[1] = dest[2] = 0.0f;
		return;
	}
	// Mantissa / 256 * 2^(e - 128).
	const float f = std::ldexp(1.0f, (int)e - 136);
	// With r = 128 and e = 129, f is 2^-7 and the result is 1.0.
	dest[0] = r * f;
	dest[1] = g * f;
	dest[2] = b * f;
}

int readError()
{
	std::perror("RGBE read error");
	return -1;
}

int formatError(const char* what)
{
	std::fprintf(stderr, "RGBE bad file format: %s\n", what);
	return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skipSpaceAndTab(Parser& p)
{
	while(p.notEOF() && (p.current() == ' ' || p.current() == '\t'))
		p.advance();
}

void skipToNextLine(Parser& p)
{
	while(p.notEOF() && p.current() != '\n' && p.current() != '\r')
		p.advance();
	// "\r\n" counts as one line end, as does a lone '\r' or '\n'.
	if(p.currentIsChar('\r'))
		p.advance();
	if(p.currentIsChar('\n'))
		p.advance();
}

// '=' then a real number, with an optional 'f' or 'F' after it.
float parseRealAssignment(Parser& p, const std::string& error_text)
{
	// Line breaks are not skipped, so a line that ends before its '=' is an error.
	skipSpaceAndTab(p);
	if(!p.currentIsChar('='))
		throw ImFormatExcep(error_text);
	p.advance();
	skipSpaceAndTab(p);
	if(p.eof())
		throw ImFormatExcep(error_text);

	double v;
	if(!p.parseDouble(v)) // also takes an optional 'f' or 'F'
		throw ImFormatExcep(error_text);
	return (float)v;
}

} // namespace

namespace RGBECodec
{

// Works line by line: a line starting with "-Y" ends the parse, and otherwise the leading letters
// name the variable. Lines with another name, or none, such as "#?RADIANCE", are skipped. When a
// variable is repeated the last value wins.
Header parseHeader(const std::string& text)
{
	Header header;
	Parser p(text.data(), text.size());
	while(p.notEOF())
	{
		if(p.textsize - p.currentpos >= 2 && p.current() == '-' && p.text[p.currentpos + 1] == 'Y')
		{
			p.currentpos += 2;
			skipSpaceAndTab(p);
			if(!p.parseInt(header.height))
				throw ImFormatExcep("Failed to parse height");
			skipSpaceAndTab(p);
			if(!(p.textsize - p.currentpos >= 2 && p.current() == '+' && p.text[p.currentpos + 1] == 'X'))
				throw ImFormatExcep("Failed to parse resolution");
			p.currentpos += 2;
			skipSpaceAndTab(p);
			if(!p.parseInt(header.width))
				throw ImFormatExcep("Failed to parse width");
			break;
		}

		const uint64_t name_start = p.currentpos;
		while(p.notEOF() && isLetter(p.current()))
			p.advance();
		const std::string name(p.text + name_start, p.currentpos - name_start);

		if(name == "FORMAT")
		{
			skipSpaceAndTab(p);
			if(!p.currentIsChar('='))
				throw ImFormatExcep("Failed to parse FORMAT");
			p.advance();
			skipSpaceAndTab(p);
			const uint64_t value_start = p.currentpos;
			while(p.notEOF() && p.current() != ' ' && p.current() != '\t' && p.current() != '\n' && p.current() != '\r')
				p.advance();
			const std::string value(p.text + value_start, p.currentpos - value_start);
			if(value.empty())
				throw ImFormatExcep("Failed to parse FORMAT");
			header.format = value;
			if(value != "32-bit_rle_rgbe")
				throw ImFormatExcep("Invalid format '" + value + "'");
		}
		else if(name == "EXPOSURE")
		{
			header.exposure = parseRealAssignment(p, "Failed to parse EXPOSURE");
			// The negated comparison also catches NaN. Replacing such values with 1 keeps the
			// division by exposure in readImpl finite.
			if(!(std::fabs(header.exposure) > 1e-8f))
				header.exposure = 1.0f;
		}
		else if(name == "GAMMA")
			header.gamma = parseRealAssignment(p, "Failed to parse GAMMA");

		skipToNextLine(p);
	}

	// Both are still -1 when the text had no resolution line, so that case ends here too.
	if(header.width < 1 || header.height < 1)
		throw ImFormatExcep("Invalid width or height");
	if(header.format.empty())
		throw ImFormatExcep("Format not found");
	return header;
}

int readFlatPixels(FILE* f, float* dest, int num_pixels)
{
	uint8_t rgbe[4];
	for(int i = 0; i < num_pixels; ++i)
	{
		if(std::fread(rgbe, 4, 1, f) != 1)
			return readError();
		rgbeToFloat(rgbe[0], rgbe[1], rgbe[2], rgbe[3], dest + 3 * (size_t)i);
	}
	return 0;
}

int readScanline(FILE* f, float* dest, int width)
{
	// The run-length form holds the width in 15 bits and is used from 8 pixels up; other rows are
	// always flat.
	if(width < 8 || width > 0x7fff)
		return readFlatPixels(f, dest, width);

	uint8_t rgbe[4];
	if(std::fread(rgbe, 4, 1, f) != 1)
		return readError();
	if(rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80))
	{
		// Not run-length encoded: this was the first pixel of a flat row.
		rgbeToFloat(rgbe[0], rgbe[1], rgbe[2], rgbe[3], dest);
		return readFlatPixels(f, dest + 3, width - 1);
	}
	// The width is stored high byte first: bytes 1 and 44 give 256 + 44 = 300.
	if((((int)rgbe[2] << 8) | rgbe[3]) != width)
		return formatError("wrong scanline width");

	std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[4 * (size_t)width]);
	if(!buffer)
	{
		std::fprintf(stderr, "RGBE error: %s\n", "unable to allocate buffer space");
		return -1;
	}

	// Components R, G, B, E one after the other, each as runs and literal packets.
	for(int c = 0; c < 4; ++c)
	{
		uint8_t* component = buffer.get() + (size_t)c * width;
		int i = 0;
		while(i < width)
		{
			uint8_t buf[2];
			if(std::fread(buf, 2, 1, f) != 1)
				return readError();
			// A count above 128 is a run of count - 128 copies of buf[1]: 136 then 1 means eight
			// 1s. A count of 1 to 128 is a literal packet whose first value is already in buf[1],
			// so n - 1 bytes remain to be read. Both branches compare n with the space left before
			// writing, because buffer has exactly width bytes per component.
			int n = buf[0];
			if(n > 128)
			{
				n -= 128;
				if(n > width - i)
					return formatError("bad scanline data");
				std::memset(component + i, buf[1], (size_t)n);
				i += n;
			}
			else
			{
				if(n == 0 || n > width - i)
					return formatError("bad scanline data");
				component[i++] = buf[1];
				if(n > 1)
				{
					if(std::fread(component + i, (size_t)n - 1, 1, f) != 1)
						return readError();
					i += n - 1;
				}
			}
		}
	}

	const uint8_t* R = buffer.get();
	const uint8_t* G = R + width;
	const uint8_t* B = G + width;
	const uint8_t* E = B + width;
	for(int i = 0; i < width; ++i)
		rgbeToFloat(R[i], G[i], B[i], E[i], dest + 3 * (size_t)i);
	return 0;
}

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	std::unique_ptr<FileHandle> file;
	try
	{
		file = std::make_unique<FileHandle>(path, "rb");
	}
	catch(Veltra::Exception& e)
	{
		throw ImFormatExcep("failed to open hdr file: " + e.what());
	}
	FILE* f = file->f;

	// Header lines up to the empty line; the line after it must be the resolution line.
	std::string header_text;
	char line_part[128];
	bool after_empty_line = false;
	// fgets stops right after the newline, so once the resolution line is taken the file position
	// is at the first byte of pixel data.
	while(std::fgets(line_part, sizeof(line_part), f))
	{
		if(after_empty_line)
		{
			if(line_part[0] == '-' || line_part[1] == 'Y')
			{
				header_text += line_part;
				break;
			}
			throw ImFormatExcep("Missing image size specifier");
		}
		header_text += line_part;
		after_empty_line = line_part[0] == '\n';
	}

	const Header header = parseHeader(header_text);
	// The size comes from the file, so it is checked before the map is allocated.
	ImageMemoryLimit::check((uint64_t)header.width, (uint64_t)header.height);

	Reference<ImageMapFloat> map = new ImageMapFloat((size_t)header.width, (size_t)header.height, 3);
	map->setGamma(1.0f);
	for(int y = 0; y < header.height; ++y)
		if(readScanline(f, map->getPixel(0, (size_t)y), header.width) != 0)
			throw ImFormatExcep("failed to read .hdr file");

	if(std::fabs(header.exposure - 1.0f) > 0.00001f)
	{
		const float scale = 1.0f / header.exposure;
		float* d = map->getData();
		const size_t n = map->numElements();
		for(size_t i = 0; i < n; ++i)
			d[i] *= scale;
	}
	return map;
}

} // namespace RGBECodec

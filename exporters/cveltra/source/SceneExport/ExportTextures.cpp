/*
 * Builds the renderer's textures, texture coordinates and spectra from host shaders and render
 * settings. A bitmap shader's file takes one of two ways: a preset library image is copied into
 * the frame's textures directory, while any other name is resolved to a path and then passed
 * through the image sequence step. Both ways end in makeTexture, which attaches the coordinate
 * generator. The ExportFrame passed in supplies the textures directory, the preview flag and, for
 * spherical textures, the document and settings that give the orientation, so these must be set
 * before the call. The spectrum builders need no frame.
 */
#include "exporters/cveltra/source/SceneExport/ExportTextures.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostFiles.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/TextAndPathUtils.h"
#include "sdk/Rotation.h"

#include "core/FileUtils.h"

#include <algorithm>
#include <cmath>

using fakehost::Matrix;
using fakehost::Vector;

namespace
{

// Divisor above 0: the remainder in [0, n) for negative values too.
int64_t floorMod(int64_t value, int64_t n)
{
	// In C++ the remainder takes the sign of the dividend: -1 % 10 is -1, which becomes 9 here.
	const int64_t r = value % n;
	return r < 0 ? r + n : r;
}

Vector normalised(const Vector& v)
{
	const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	// The test keeps a zero vector from being divided by 0, which would spread NaN into the
	// rotation.
	return len > 0 ? Vector{ v.x / len, v.y / len, v.z / len } : Vector{ 0, 0, 0 };
}

// The directory and the file name of a path ('/' or '\' separates).
void splitPath(const std::string& path, std::string& directory, std::string& name)
{
	const size_t slash = path.find_last_of("/\\");
	directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
	name = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace


Veltra::Texture makeTexture(const std::string& path, double exponent, double a, double b, double c, bool smooth, bool use_exponent,
	ExportFrame& frame, bool spherical)
{
	Veltra::Texture t(path);
	t.a = a;
	t.b = b;
	t.c = c;
	t.exponent = exponent;
	t.has_exponent = use_exponent;
	t.smooth = smooth;
	t.uv_set_index = 0;
	t.tex_coord_generation = makeTexCoordGenerator(spherical, frame);
	return t;
}


Veltra::Texture makeBitmapShaderTexture(fakehost::Document* document, const fakehost::Shader* shader, double exponent, double a, double b,
	double c, bool smooth, bool use_exponent, ExportFrame& frame, bool spherical)
{
	// Without a shader the numeric arguments and flags are ignored too, not just the path.
	if(!shader)
		return Veltra::Texture();
	// A shader without a file name gives an empty p, which takes the second branch below.
	const fakehost::Filename* file = shader->data.getFilename(fakehost::SHADER_BITMAP_FILE);
	const std::string p = file ? file->path : std::string();
	std::string path;
	if(p.find("preset://") != std::string::npos)
	{
		// An image inside one of the host's preset libraries: copied beside the scene once.
		std::string name = replaceAllInString(p, "://", "_");
		name = replaceAllInString(name, "/", "_");
		name = replaceAllInString(name, "\\", "_");
		const std::string destination = toStdString(toC4DString(FileUtils::join(frame.texturesDirectory, name)));
		if(!fakehost::hostFileExists(destination))
			fakehost::hostCopyFile(p, destination); // a failed copy leaves the texture naming the copy
		path = destination;
	}
	else
	{
		const std::string document_dir = document ? document->path : std::string();
		std::string resolved;
		// The preview folder is only a first try; an empty result falls through to the ordinary
		// search.
		if(frame.materialPreview)
			resolved = resolveTexturePath(p, document_dir, FileUtils::join(FileUtils::join(fakehost::pluginDirectory(), "res"), "materialpreview"));
		if(resolved.empty())
			resolved = resolveTexturePath(p, document_dir, std::string());
		// The sequence step comes after resolving because it tests for files on disk beside the
		// resolved one.
		path = imageSequenceFrame(resolved, document, shader->data);
	}
	return makeTexture(path, exponent, a, b, c, smooth, use_exponent, frame, spherical);
}


Matrix normaliseMatrixAxes(const Matrix& m)
{
	// Starting from a copy carries the offset over; only the three axes are rewritten.
	Matrix r = m;
	r.v1 = normalised(m.v1);
	r.v2 = normalised(m.v2);
	r.v3 = normalised(m.v3);
	return r;
}


Veltra::TexCoordGeneratorRef makeTexCoordGenerator(bool spherical, ExportFrame& frame)
{
	if(!spherical)
		return new Veltra::UVTexCoordGenerator();

	Matrix m;
	double s1 = 1, s2 = 1;
	// Each step may come up empty: no settings, no entry, an entry that is not a link, no document
	// or no matching object. All of them leave orientation null and m at its default, the
	// identity.
	const fakehost::Value* link_value = frame.settings ? frame.settings->find(RS_BACKGROUND_ORIENTATION_OBJECT) : nullptr;
	const fakehost::Link* link = link_value ? std::get_if<fakehost::Link>(link_value) : nullptr;
	fakehost::BaseObject* orientation = link && frame.document ? fakehost::findObject(*frame.document, *link) : nullptr;
	if(orientation)
	{
		m = normaliseMatrixAxes(orientation->globalMatrix);
		if(const fakehost::Tag* tag = orientation->findTag(fakehost::TAG_TEXTURE))
		{
			// The two tests are mirrored: a negative U length gives 1 but a negative V length
			// gives -1. A missing length reads as 0 and counts as not negative, so a tag without
			// lengths gives s1 = -1 and s2 = 1.
			s1 = tag->data.getReal(fakehost::TEXTURE_LENGTH_U, 0) < 0 ? 1 : -1;
			s2 = tag->data.getReal(fakehost::TEXTURE_LENGTH_V, 0) < 0 ? -1 : 1;
			// Both factors are normalised before the product, so neither the object's scale nor
			// the tag's reaches the rotation.
			m = m * normaliseMatrixAxes(tag->matrix);
		}
	}
	// Rows from the x, z and y axes, each with the host's y and z exchanged for the renderer's.
	const Vector& x = m.v1;
	const Vector& y = m.v2;
	const Vector& z = m.v3;
	// With the identity matrix, z = (0, 0, 1) gives the second row (0, 1, 0) and y = (0, 1, 0) the
	// third row (0, 0, 1), so the result is the identity again.
	const double rows[9] = { x.x, x.z, x.y, s1 * z.x, s1 * z.z, s1 * z.y, s2 * y.x, s2 * y.z, s2 * y.y };
	return new Veltra::SphericalTexCoordGenerator(Veltra::RotationRef(new Veltra::MatrixRotation(rows)));
}


std::string imageSequenceFrame(const std::string& file, const fakehost::Document* document, const fakehost::Container& settings)
{
	if(file.empty())
		return file;
	int64_t first = settings.getInt(fakehost::BITMAP_SEQUENCE_FIRST, 0);
	int64_t last = settings.getInt(fakehost::BITMAP_SEQUENCE_LAST, 0);
	const int64_t fps = settings.getInt(fakehost::BITMAP_SEQUENCE_FPS, 30);
	const int64_t mode = settings.getInt(fakehost::BITMAP_SEQUENCE_MODE, 0);
	if(first == last)
		return file;
	// A range given the wrong way round still names the frames between its ends.
	if(last < first)
		std::swap(first, last);

	std::string directory, name;
	splitPath(file, directory, name);
	// The suffix is looked for in the name alone, so a dot in a directory name is not mistaken for
	// one.
	const size_t dot = name.find_last_of('.');
	const std::string suffix_part = dot == std::string::npos ? std::string() : name.substr(dot); // "." + suffix
	std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
	size_t digits = 0;
	// For "wall_0001" this counts 4 digits and leaves the prefix "wall_". The cast is needed
	// because isdigit is undefined for negative char values.
	while(digits < stem.size() && std::isdigit((unsigned char)stem[stem.size() - 1 - digits]))
		++digits;
	const std::string prefix = stem.substr(0, stem.size() - digits);

	// Whole frames at the sequence's rate since time 0.
	const fakehost::Time time = document ? document->time : fakehost::Time();
	const int64_t denominator = time.denominator != 0 ? time.denominator : 1;
	// Multiplying before dividing keeps fractions of a second: 1/10 s at 25 frames per second is
	// 25 / 10 = 2, where dividing first would give 0.
	const int64_t offset = time.numerator * fps / denominator; // truncated
	const int64_t n = last - first + 1;
	int64_t frame;
	if(mode == 0)
		frame = std::clamp(first + offset, first, last);
	else if(mode == 1)
		frame = first + floorMod(offset, n);
	else
	{
		// One period runs up and back, showing both end frames twice in a row. For frames 1 to 10,
		// offset 12 gives r = 12 and frame 1 + 20 - 12 - 1 = 8.
		const int64_t r = floorMod(offset, 2 * n);
		frame = r < n ? first + r : first + 2 * n - r - 1;
	}

	const std::string frame_text = std::to_string(frame);
	std::string g = FileUtils::join(directory, prefix + formatPaddedInt((int32_t)frame, (int32_t)digits) + suffix_part);
	if(fakehost::hostFileExists(g))
		return g;
	g = FileUtils::join(directory, prefix + frame_text + suffix_part);
	if(!fakehost::hostFileExists(g))
		fakehost::printConsole("Error: failed to get frame " + frame_text + " from image sequence at " + file);
	return g;
}


std::string formatPaddedInt(int32_t value, int32_t width)
{
	std::string text = std::to_string(value);
	// The width > 0 test comes first because a negative width cast to size_t would become huge.
	if(width > 0 && text.size() < (size_t)width)
		text.insert(0, (size_t)width - text.size(), '0');
	return text;
}


Veltra::SpectrumRef makeRGBSpectrum(const Vector& colour, double gamma, double gain)
{
	return new Veltra::RGBSpectrum(gain * colour.x, gain * colour.y, gain * colour.z, gamma);
}

Veltra::SpectrumRef makeBlackBodySpectrum(double temperature, double gain) { return new Veltra::BlackBodySpectrum(temperature, gain); }

Veltra::SpectrumRef makeUniformSpectrum(double value) { return new Veltra::UniformSpectrum(value); }

Veltra::SpectrumRef makePeakSpectrum(double peak_min, double peak_width, double base_value, double peak_value)
{
	// The constructor takes the peak value before the base value, the reverse of this function's
	// parameters. All are doubles, so a mix-up would still compile.
	return new Veltra::PeakSpectrum(peak_min, peak_width, peak_value, base_value);
}

Veltra::SpectrumRef spectrumFromText(double start_nm, double end_nm, const std::string& values)
{
	const std::vector<std::string> words = splitWords(values);
	Veltra::Vector<double> v;
	// A single word is dropped, not repeated: "0.5" gives (0.1, 0.1).
	if(words.size() < 2)
	{
		v.push_back(0.1);
		v.push_back(0.1);
	}
	else
		for(const std::string& word : words)
			v.push_back(fakehost::parseRealText(toC4DString(word), fakehost::FORMAT_REAL));
	return new Veltra::RegularSpectrum(start_nm * 1e-9, end_nm * 1e-9, v);
}


std::string replaceAllInString(const std::string& text, const std::string& pattern, const std::string& replacement)
{
	std::string out = text;
	replaceAll(out, pattern, replacement);
	return out;
}

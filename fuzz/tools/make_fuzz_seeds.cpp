// Writes the fuzz targets' seed corpora: small valid inputs of each format, made with the
// project's own writers where it has them and byte by byte where it has none.
//   make_fuzz_seeds <seed dir>   (one sub-folder per target)

#include "graphics/EXRCodec.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/TIFFCodec.h"
#include "sdk/Mesh.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// main sets this before it calls any seed function; dirOf builds each output path from it.
std::string seed_dir;

// Returns the target's folder, "seeds/image_png" for seed dir "seeds", and creates it on first
// use. The made-up last component x stands where a file name would, so that the folder above it is
// created.
std::string dirOf(const std::string& target)
{
	const std::string dir = seed_dir + "/" + target;
	if(!FileUtils::isDirectory(dir))
		FileUtils::createDirsForPath(dir + "/x");
	return dir;
}

// For seeds assembled in memory. Those made by a codec or the mesh writer go straight to a path
// under dirOf instead.
void put(const std::string& target, const std::string& name, const std::string& bytes)
{
	FileUtils::writeEntireFile(dirOf(target) + "/" + name, bytes);
}

// These helpers append the low byte first by shifting, whatever the byte order of the machine:
// putU32 of 0x04030201 appends 01 02 03 04. putF32 copies the float's bits, so 1.0f becomes 00 00
// 80 3F.
void putU16(std::string& s, uint16_t v) { s.push_back((char)v); s.push_back((char)(v >> 8)); }
void putU32(std::string& s, uint32_t v) { for(int i = 0; i < 4; ++i) s.push_back((char)(v >> (8 * i))); }
void putF32(std::string& s, float f) { uint32_t v; std::memcpy(&v, &f, 4); putU32(s, v); }

// A 4 x 3 test image: a gradient with one saturated pixel, 8-bit and float.
const int W = 4, H = 3;
// Sums above 255 wrap in the cast: (3, 2, 0) gives 240, while (3, 2, 1) gives 260 and is stored as
// 4.
uint8_t pixel8(int x, int y, int c) { return (x == 1 && y == 1) ? 255 : (uint8_t)(40 * x + 60 * y + 20 * c); }

void imageSeeds()
{
	for(int channels : { 1, 3, 4 })
	{
		std::vector<uint8_t> px;
		// Rows from the top, channels interleaved, no padding: 4 * 3 * 3 = 36 bytes for RGB.
		for(int y = 0; y < H; ++y) for(int x = 0; x < W; ++x) for(int c = 0; c < channels; ++c) px.push_back(pixel8(x, y, c));
		const std::string n = std::to_string(channels);
		// The text entry is needed below: the one-channel pass reads its file back and looks for
		// the text chunk.
		PNGCodec::write(px.data(), W, H, channels, { { "Software", "Veltra" } }, dirOf("image_png") + "/c" + n + ".png");
		if(channels == 1)
		{
			// A text chunk whose length claims 2 GB: libpng must not be let allocate that.
			std::string png = FileUtils::readEntireFile(dirOf("image_png") + "/c1.png");
			const size_t text = png.find("tEXt");
			if(text == std::string::npos || text < 4)
				throw Veltra::Exception("no text chunk in the PNG seed");
			png.replace(text - 4, 4, "\x77\x61\x00\x0f");
			put("image_png", "long_text_chunk.png", png);
		}
		// The image with alpha goes to PNG and EXR only; JPEG has no alpha channel.
		if(channels != 4)
		{
			Reference<ImageMapUInt8> map = new ImageMapUInt8(W, H, channels);
			// The map is made with the same width, height and channel count as px, so the sizes
			// agree.
			std::memcpy(map->getData(), px.data(), px.size());
			JPEGCodec::write(map, dirOf("image_jpg") + "/c" + n + ".jpg", JPEGCodec::SaveOptions());
			TIFFCodec::write(*map, dirOf("image_tif") + "/c" + n + ".tif");
		}
		std::vector<float> fpx(px.begin(), px.end());
		for(float& f : fpx) f /= 255;
		// One number picks both the bit depth and the compression, so two files per channel count
		// cover two of each: c3_0.exr uses PIZ, c3_1.exr uses ZIP.
		for(int depth : { 0, 1 })
		{
			EXRCodec::SaveOptions options;
			options.bit_depth = (EXRCodec::BitDepth)depth;
			options.compression_method = depth ? EXRCodec::CompressionMethod_ZIP : EXRCodec::CompressionMethod_PIZ;
			EXRCodec::write(fpx.data(), W, H, channels, channels == 4, dirOf("image_exr") + "/c" + n + "_" + std::to_string(depth) + ".exr",
				"main layer", options);
		}
	}

	// Headerless square float RGB.
	std::string flt;
	// Without a header only the file size tells the dimensions: 27 floats make 108 bytes, at 12
	// bytes a pixel 9 pixels, hence a side of 3. The values run from 0 to 2.6, past the usual
	// 0..1.
	for(int i = 0; i < 3 * 3 * 3; ++i) putF32(flt, 0.1f * i);
	put("image_float", "3x3.float", flt);

	// BMP: 24-bit bottom-up and 8-bit with a grey palette.
	for(int bits : { 24, 8 })
	{
		// BMP rows are padded to a multiple of 4 bytes. Width 4 needs none (12 and 4 bytes), but a
		// width of 5 at 24 bits would go from 15 to 16.
		const int row = ((W * bits / 8) + 3) & ~3;
		const uint32_t palette = bits == 8 ? 256 * 4 : 0;
		std::string b = "BM";
		// The pixels start after the 14-byte file header, the 40-byte info header and the palette:
		// at 54 for 24 bits, at 54 + 1024 = 1078 for 8 bits.
		putU32(b, 54 + palette + row * H); putU32(b, 0); putU32(b, 54 + palette);
		putU32(b, 40); putU32(b, W); putU32(b, H); putU16(b, 1); putU16(b, (uint16_t)bits);
		putU32(b, 0); putU32(b, row * H); putU32(b, 2835); putU32(b, 2835); putU32(b, bits == 8 ? 256 : 0); putU32(b, 0);
		// Entry i is the grey level i, so an 8-bit pixel's index equals its level.
		for(uint32_t i = 0; i < palette / 4; ++i) { b.push_back((char)i); b.push_back((char)i); b.push_back((char)i); b.push_back(0); }
		// A positive height in the header means bottom-up storage, so the last row is written
		// first. Channels are stored as blue, green, red, hence the descending c.
		for(int y = H - 1; y >= 0; --y)
		{
			std::string r;
			for(int x = 0; x < W; ++x) for(int c = bits / 8 - 1; c >= 0; --c) r.push_back((char)pixel8(x, y, c));
			r.resize(row, 0);
			b += r;
		}
		put("image_bmp", std::to_string(bits) + ".bmp", b);
	}

	// TGA: uncompressed and run-length true colour, uncompressed grey.
	for(int type : { 2, 10, 3 })
	{
		const int bpp = type == 3 ? 8 : 24;
		std::string t;
		// No image id, no colour map, then the image type. The five zeros that follow are the
		// unused colour map description.
		t.push_back(0); t.push_back(0); t.push_back((char)type);
		t.append(5, '\0'); putU16(t, 0); putU16(t, 0); putU16(t, W); putU16(t, H);
		// Bit 0x20 of the descriptor puts the origin at the top, which is why these rows go from
		// the top down, unlike the BMP's.
		t.push_back((char)bpp); t.push_back(0x20);
		for(int y = 0; y < H; ++y)
		{
			if(type == 10)
			{
				// The high bit marks a run and the low seven bits hold its length less one: 0x83
				// for 4 pixels. Every row thus decodes to a single colour.
				t.push_back((char)(0x80 | (W - 1))); // one run of the row's first pixel
				for(int c = 2; c >= 0; --c) t.push_back((char)pixel8(0, y, c));
				continue;
			}
			for(int x = 0; x < W; ++x) for(int c = bpp / 8 - 1; c >= 0; --c) t.push_back((char)pixel8(x, y, c));
		}
		put("image_tga", "type" + std::to_string(type) + ".tga", t);
	}

	// GIF: 2 x 2, a 4-entry global palette, one LZW image block of codes 4(clear) 0 1 2 3 5(end).
	{
		std::string g = "GIF89a";
		// In 0x81 the high bit announces a global palette and the low three bits, value 1, give
		// its size: 2^(1 + 1) = 4 entries, the 12 bytes of pal.
		putU16(g, 2); putU16(g, 2); g.push_back((char)0x81); g.push_back(0); g.push_back(0);
		const uint8_t pal[12] = { 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };
		g.append((const char*)pal, 12);
		g += ",";
		putU16(g, 0); putU16(g, 0); putU16(g, 2); putU16(g, 2); g.push_back(0);
		g.push_back(2); // LZW minimum code size
		// Codes of 3 bits, least significant bit first: 4, 0, 1, 2, 3, 5.
		uint32_t bits = 0, nbits = 0;
		std::string packed;
		for(uint32_t code : { 4u, 0u, 1u, 2u, 3u, 5u })
		{
			// After the first literal the table grows past 8 entries at the 4th code: 4 bits from then on.
			bits |= code << nbits;
			nbits += 3;
			while(nbits >= 8) { packed.push_back((char)(bits & 0xFF)); bits >>= 8; nbits -= 8; }
		}
		if(nbits) packed.push_back((char)bits);
		// Image data travels in sub-blocks, each led by its length in one byte; a block of length
		// 0 ends them.
		g.push_back((char)packed.size()); g += packed; g.push_back(0);
		g += ";";
		put("image_gif", "2x2.gif", g);
	}

	// KTX: little-endian, DXT1 RGB, 8 x 4 with two mip levels.
	{
		std::string k = "\xABKTX 11\xBB\r\n\x1A\n";
		// Stored low byte first, this marker tells a reader the byte order of the fields that
		// follow.
		putU32(k, 0x04030201);
		for(uint32_t v : { 0u, 1u, 0u, 0x83F1u, 0x1907u, 8u, 4u, 0u, 0u, 1u, 2u, 0u })
			putU32(k, v);
		// Each mip level is led by its byte count. DXT1 takes 8 bytes per 4 x 4 block: the 8 x 4
		// level has two blocks, 16 bytes, and the 4 x 2 level still needs a whole one, 8 bytes.
		putU32(k, 16); k.append(16, '\xA1');
		putU32(k, 8); k.append(8, '\xB2');
		put("image_ktx", "dxt1.ktx", k);
	}

	// Radiance: flat and run-length scanlines.
	for(bool rle : { false, true })
	{
		// Run-length scanlines of this kind need a width of at least 8, so the 4-pixel test width
		// will not do.
		const int w = rle ? 16 : W;
		std::string r = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y " + std::to_string(H) + " +X " + std::to_string(w) + "\n";
		for(int y = 0; y < H; ++y)
		{
			if(!rle)
			{
				// The fourth byte is the shared exponent; 128 scales the others by 1/256, so a red
				// of 100 means about 0.39.
				for(int x = 0; x < w; ++x) { r.push_back((char)(100 + x)); r.push_back((char)(50 + y)); r.push_back(20); r.push_back((char)128); }
				continue;
			}
			// Two bytes of 2 mark a run-length scanline, followed by its width, high byte first.
			// The four channels then come one after another instead of interleaved.
			r.push_back(2); r.push_back(2); r.push_back((char)(w >> 8)); r.push_back((char)(w & 0xFF));
			for(int c = 0; c < 4; ++c)
			{
				// A count above 128 means a run of count - 128, here 144 for 16 pixels. One byte
				// holds it, so w must stay below 128.
				r.push_back((char)(128 + w)); // one run of the row's width
				r.push_back((char)(c == 3 ? 128 : 60 + 20 * c + y));
			}
		}
		put("image_hdr", rle ? "rle.hdr" : "flat.hdr", r);
	}
}

// A unit cube's corners and a tetrahedron-like set of triangles, for the mesh formats.
const float corners[8][3] = { {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1} };
// Indices into corners. The sizes of both arrays, 8 and 4, are also written as literals in the
// PLY, STL and glTF seeds below, so a change here has to be carried over there.
const int tris[4][3] = { {0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {0, 4, 7} };

// Turns each 3 bytes into 4 characters of 6 bits and pads a short last group with '=': "M" gives
// "TQ==". The casts to uint8_t matter, since a negative char would otherwise set the upper bits of
// v. Empty input gives an empty string.
std::string base64(const std::string& in)
{
	static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	for(size_t i = 0; i < in.size(); i += 3)
	{
		uint32_t v = (uint8_t)in[i] << 16;
		if(i + 1 < in.size()) v |= (uint8_t)in[i + 1] << 8;
		if(i + 2 < in.size()) v |= (uint8_t)in[i + 2];
		out.push_back(table[(v >> 18) & 63]);
		out.push_back(table[(v >> 12) & 63]);
		out.push_back(i + 1 < in.size() ? table[(v >> 6) & 63] : '=');
		out.push_back(i + 2 < in.size() ? table[v & 63] : '=');
	}
	return out;
}

void meshSeeds()
{
	// .vlmesh, plain and compressed, with UVs, a quad and two materials.
	{
		Veltra::Mesh m;
		m.num_uv_mappings = 1;
		m.addMaterialUsed("a");
		m.addMaterialUsed("b");
		for(const auto& c : corners)
			m.addVertex(Veltra::Mesh::Vec3f{ c[0], c[1], c[2] }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		for(const Veltra::Mesh::Vec2f& uv : { Veltra::Mesh::Vec2f{ 0, 0 }, Veltra::Mesh::Vec2f{ 1, 0 }, Veltra::Mesh::Vec2f{ 1, 1 }, Veltra::Mesh::Vec2f{ 0, 1 } })
			m.addUVs(Veltra::Vector<Veltra::Mesh::Vec2f>{ uv }); // one pair per UV set
		// UV indices for all shapes: the triangles use the first three, the quad all four.
		const uint32_t uv[4] = { 0, 1, 2, 3 };
		for(const auto& t : tris)
		{
			const uint32_t v[3] = { (uint32_t)t[0], (uint32_t)t[1], (uint32_t)t[2] };
			m.addTriangle(v, uv, 0);
		}
		// The top face of the cube, with the second material, so that both materials are in use.
		const uint32_t q[4] = { 4, 5, 6, 7 };
		m.addQuad(q, uv, 1);
		Veltra::Mesh::writeToFile(dirOf("mesh_vlmesh") + "/plain.vlmesh", m, false);
		Veltra::Mesh::writeToFile(dirOf("mesh_vlmesh") + "/compressed.vlmesh", m, true);
	}

	// OBJ with normals, texture coordinates, a polygon, negative indices, groups and materials.
	{
		// This program writes no none.mtl, so the seed also leads a reader to a material library
		// that is not there.
		std::string o = "# seed\nmtllib none.mtl\no cube\n";
		for(const auto& c : corners) o += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
		o += "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\ng side\nusemtl red\n";
		// The faces cover the forms v/vt/vn, v//vn and v alone. Indices count from 1, and negative
		// ones count back from the latest vertex: -1 -2 -3 means 8 7 6.
		o += "f 1/1/1 2/2/1 3/3/1\nf 1//1 3//1 4//1\nusemtl blue\nf 5 6 7 8\nf -1 -2 -3\n";
		put("mesh_obj", "cube.obj", o);
	}

	// PLY, ASCII and both binary byte orders.
	for(const std::string format : { "ascii", "binary_little_endian", "binary_big_endian" })
	{
		std::string p = "ply\nformat " + format + " 1.0\ncomment seed\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
			"element face 4\nproperty list uchar int vertex_indices\nend_header\n";
		// Appends the float's bits in the byte order of the current format: 1.0f becomes 3F 80 00
		// 00 in big endian and 00 00 80 3F in little endian.
		auto f32 = [&](float f) {
			uint32_t v; std::memcpy(&v, &f, 4);
			for(int i = 0; i < 4; ++i) p.push_back((char)(format == "binary_big_endian" ? v >> (24 - 8 * i) : v >> (8 * i)));
		};
		// Passes the integer's bit pattern through f32 to reuse its byte ordering. It has to be
		// memcpy: a numeric conversion would turn 2 into 2.0f, whose bits are 0x40000000.
		auto i32 = [&](int x) { float f; uint32_t v = (uint32_t)x; std::memcpy(&f, &v, 4); f32(f); };
		for(const auto& c : corners)
		{
			if(format == "ascii") p += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
			else { f32(c[0]); f32(c[1]); f32(c[2]); }
		}
		for(const auto& t : tris)
		{
			if(format == "ascii") p += "3 " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
			else { p.push_back(3); i32(t[0]); i32(t[1]); i32(t[2]); }
		}
		put("mesh_ply", format + ".ply", p);
	}

	// STL, ASCII and binary.
	{
		std::string a = "solid seed\n";
		// The 80-byte header is blank so that the binary file does not begin with "solid", the
		// mark of the ASCII form. The triangle count follows, then 50 bytes for each: 284 bytes in
		// all.
		std::string b(80, ' ');
		putU32(b, 4);
		for(const auto& t : tris)
		{
			a += "facet normal 0 0 1\nouter loop\n";
			putF32(b, 0); putF32(b, 0); putF32(b, 1);
			for(int k = 0; k < 3; ++k)
			{
				const float* c = corners[t[k]];
				a += "vertex " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
				putF32(b, c[0]); putF32(b, c[1]); putF32(b, c[2]);
			}
			a += "endloop\nendfacet\n";
			// The two attribute bytes that end each binary triangle.
			putU16(b, 0);
		}
		a += "endsolid seed\n";
		put("mesh_stl", "ascii.stl", a);
		put("mesh_stl", "binary.stl", b);
	}

	// glTF with an embedded buffer, and the same as GLB: positions and 16-bit indices.
	{
		std::string bin;
		// 8 corners of 12 bytes fill 96 bytes, then 12 indices of 2 bytes fill 24, which makes
		// 120. The JSON below states these offsets, lengths and counts as literals.
		for(const auto& c : corners) { putF32(bin, c[0]); putF32(bin, c[1]); putF32(bin, c[2]); }
		for(const auto& t : tris) for(int k = 0; k < 3; ++k) putU16(bin, (uint16_t)t[k]);
		// The part shared by the .gltf, the .glb and the plain JSON seed, which differ only in how
		// the buffer is declared. Node 1 is a child of node 0, so the same mesh appears twice,
		// under a rotation and under a rotation with a translation.
		const std::string rest = "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":96},{\"buffer\":0,\"byteOffset\":96,\"byteLength\":24}],"
			"\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":8,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,1]},"
			"{\"bufferView\":1,\"componentType\":5123,\"count\":12,\"type\":\"SCALAR\"}],"
			"\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1,\"material\":0}]}],"
			"\"materials\":[{\"name\":\"m\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.5,0.25,1]}}],"
			"\"nodes\":[{\"mesh\":0,\"children\":[1],\"rotation\":[0,0,1,0]},{\"mesh\":0,\"translation\":[1,2,3]}],"
			"\"scenes\":[{\"nodes\":[0]}],\"scene\":0}";
		put("mesh_gltf", "embedded.gltf", "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":120,"
			"\"uri\":\"data:application/octet-stream;base64," + base64(bin) + "\"}]," + rest);
		put("json", "gltf.json", "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":120}]," + rest);

		// The buffer has no uri here, because in a GLB its data is the binary chunk. Chunks must
		// be multiples of 4 bytes long: the JSON is padded with spaces, while the 120 bytes of
		// data already fit.
		std::string json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":120}]," + rest;
		while(json.size() % 4) json += ' ';
		std::string glb = "glTF";
		// The total length counts the 12-byte file header and an 8-byte header for each of the two
		// chunks.
		putU32(glb, 2); putU32(glb, (uint32_t)(12 + 8 + json.size() + 8 + bin.size()));
		putU32(glb, (uint32_t)json.size()); glb += "JSON"; glb += json;
		// The explicit length keeps the zero byte of the chunk type; built from the literal alone,
		// the string would stop after "BIN".
		putU32(glb, (uint32_t)bin.size()); glb += std::string("BIN\0", 4); glb += bin;
		put("mesh_glb", "cube.glb", glb);
	}
	// The doubled backslashes leave the escapes for the JSON reader to decode, among them a
	// surrogate pair.
	put("json", "values.json", "[1, -2.5e3, \"a\\u00e9\\ud83d\\ude00\\n\", true, false, null, {\"k\": []}, {}]");
}

void zipSeeds()
{
	const std::string path = dirOf("zip_extract") + "/scene.zip";
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	if(!zf)
		throw Veltra::Exception("cannot create " + path);
	// Covers a deflated file, a stored one (method 0) in a sub-folder, and a folder entry, marked
	// by its trailing slash and its mode.
	const struct { const char* name; std::string data; uint32_t mode; int method; } entries[] = {
		{ "scene.vls", "<scene></scene>\n", 0100644, Z_DEFLATED },
		{ "meshes/a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 0100644, 0 },
		{ "textures/", "", 040755, 0 },
	};
	for(const auto& e : entries)
	{
		zip_fileinfo zi;
		std::memset(&zi, 0, sizeof(zi));
		// Unix modes live in the upper 16 bits of the external attributes: 0100644 is 0x81A4 and
		// becomes 0x81A40000. They count as Unix modes because the "made by" value passed below
		// has 3, Unix, in its high byte.
		zi.external_fa = (uLong)e.mode << 16;
		if(zipOpenNewFileInZip4_64(zf, e.name, &zi, nullptr, 0, nullptr, 0, nullptr, e.method, e.method ? Z_DEFAULT_COMPRESSION : 0, 0,
			-MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 20u, 0, 0) != ZIP_OK ||
			zipWriteInFileInZip(zf, e.data.data(), (unsigned)e.data.size()) != ZIP_OK || zipCloseFileInZip(zf) != ZIP_OK)
			throw Veltra::Exception("cannot write " + path);
	}
	// Closing writes the central directory, without which the archive cannot be listed, so a
	// failure here counts as a failed write.
	if(zipClose(zf, nullptr) != ZIP_OK)
		throw Veltra::Exception("cannot write " + path);
}

void sorvelSeeds()
{
	const char* programs[] = {
		"def f(real x) real : x * 2.0 + 1.0",
		"def g(int x, int y) int : if x < y then x else y\ndef main() int : g(1, 2)",
		"struct S { float a, vector<float, 4> v }\ndef h(S s) float : s.a + s.v[0]",
		"def k(array<int, 3> a) int : let b = a[1] c = 0x1F in b + c + 'a'",
		"def s() string : \"text \\u{263A} \\n\"\ndef l(float x) float : sin(x) * 1.5e3f - 0.25",
		"def m(map<int, float> x) bool : true && !false || (1 == 2)",
	};
	int i = 0;
	for(const char* program : programs)
	{
		put("sorvel_lexer", std::to_string(i) + ".sv", program);
		// The parser target takes the first byte as option bits and the rest as the program, so
		// each seed gets a prefix: program 5 has bits 0 and 2 set. The lexer target reads all
		// bytes as text and gets none.
		put("sorvel_parser", std::to_string(i) + ".sv", std::string(1, (char)(i % 8)) + program);
		++i;
	}
}

void sceneSeeds()
{
	// A complete small scene: the model refers to the mesh "tri" and the material "white" by name,
	// and both are defined before it.
	put("scene_parser", "small.vls", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<renderer_settings><width>64</width><height>48</height><halt_samples_per_pixel>4</halt_samples_per_pixel></renderer_settings>\n"
		"<camera><pos>0 -2 1</pos><forwards>0 1 0</forwards><up>0 0 1</up><aperture_radius>0.001</aperture_radius>"
		"<focus_distance>2</focus_distance><sensor_width>0.036</sensor_width><lens_sensor_dist>0.03</lens_sensor_dist></camera>\n"
		"<material><name>white</name><diffuse><albedo><constant><rgb><rgb>0.8 0.8 0.8</rgb><gamma>2.2</gamma></rgb></constant></albedo></diffuse></material>\n"
		"<mesh><name>tri</name><embedded_2><vertex pos=\"0 0 0\" normal=\"0 0 1\"/><vertex pos=\"1 0 0\" normal=\"0 0 1\"/>"
		"<vertex pos=\"0 1 0\" normal=\"0 0 1\"/><triangle_set><material_index>0</material_index><tri>0 1 2</tri></triangle_set></embedded_2></mesh>\n"
		"<model><mesh_name>tri</mesh_name><materials><material_name>white</material_name></materials><pos>0 0 0</pos></model>\n"
		"</scene>\n");
}

} // namespace

// Measured-BRDF tables: a small valid "brdf" file and a "binary" header of the right size that
// ends before its data.
void measuredBRDFSeeds()
{
	std::string brdf = "FDRB";
	for(uint32_t v : { 1u, 1u, 2u, 2u, 3u })
		putU32(brdf, v);
	putF32(brdf, 400.f);
	putF32(brdf, 700.f);
	putU32(brdf, 2);
	// 24 values, as many as the sizes 2, 2, 3 and 2 written above multiply to; they rise from 0 to
	// 1.15.
	for(int i = 0; i < 2 * 2 * 3 * 2; ++i)
		putF32(brdf, 0.05f * (float)i);
	put("measured_brdf", "small.brdf", brdf);
	std::string binary;
	for(uint32_t v : { 90u, 90u, 180u })
		putU32(binary, v);
	// 64 doubles, 512 bytes, where the sizes in the header call for more than a million. The
	// explicit length 8 is needed because the literal contains zero bytes.
	for(int i = 0; i < 64; ++i)
		binary.append("\0\0\0\0\0\0\xf0\x3f", 8); // 1.0
	put("measured_binary", "header.binary", binary);
}

// Returns 2 for wrong usage and 1 when a seed cannot be made. The first exception ends the run,
// and the seeds written up to then stay on disk.
int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::fprintf(stderr, "usage: make_fuzz_seeds <seed dir>\n");
		return 2;
	}
	seed_dir = argv[1];
	try
	{
		imageSeeds();
		meshSeeds();
		zipSeeds();
		sorvelSeeds();
		sceneSeeds();
		measuredBRDFSeeds();
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what().c_str());
		return 1;
	}
	catch(ImFormatExcep& e)
	{
		std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what().c_str());
		return 1;
	}
	return 0;
}
